/*
 * Escapes, redacts, parses and resolves addresses, and tells whether a host is the local machine.
 * Parsing and resolving go through libcurl's URL handle, so both run GlobalInit first and return
 * LibraryMissing when no handle comes back. The other functions work on the text alone and never
 * need libcurl. ParseURL strips the brackets of an IPv6 host, which leaves it in the form
 * IsLoopbackHost can read.
 */
#include "net/url.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "net/curl_init.h"

namespace nolk::net {
namespace {

bool unreservedByte(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

// Two upper-case hex digits for each byte: '/' gives "%2F".
std::string percent(unsigned char c) { return fmt::format("%{:02X}", c); }

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Returns an empty string for a part the address lacks, such as a port that isn't written. libcurl
// allocates the text, so it is copied and then released with curl_free.
std::string urlPart(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK) return "";
  std::string out = text ? text : "";
  curl_free(text);
  return out;
}

}  // namespace

// For a single path segment, since '/' is escaped too: "a/b c" gives "a%2Fb%20c".
std::string PathEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    bool keep =
        unreservedByte(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@';
    out += keep ? std::string(1, static_cast<char>(c)) : percent(c);
  }
  return out;
}

// A space becomes '+', so a real '+' has to be escaped: "a b+c" gives "a+b%2Bc".
std::string QueryEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (unreservedByte(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += percent(c);
    }
  }
  return out;
}

std::string RedactURL(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  // Limits the search to the host part, so an '@' in the path or query isn't taken for the end of
  // a password.
  auto hostEnd = url.find_first_of("/?#", scheme + 3);
  auto at = url.rfind('@', hostEnd == std::string_view::npos ? url.size() : hostEnd);
  if (at == std::string_view::npos || at < scheme + 3) return std::string(url);
  auto colon = url.find(':', scheme + 3);
  if (colon == std::string_view::npos || colon > at) return std::string(url);
  return std::string(url.substr(0, colon + 1)) + "xxxxx" + std::string(url.substr(at));
}

Result<URL> ParseURL(const std::string& url, const ParseOptions& opts) {
  internal::GlobalInit();
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return internal::LibraryMissing();
  // Lets schemes that libcurl doesn't speak parse as well; callers see the scheme in the result.
  unsigned int flags = CURLU_NON_SUPPORT_SCHEME;
  if (opts.allow_space) flags |= CURLU_ALLOW_SPACE;
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, url.c_str(), flags); rc != CURLUE_OK)
    return Error(curl_url_strerror(rc));
  URL out;
  out.scheme = urlPart(u.get(), CURLUPART_SCHEME);
  for (char& c : out.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  out.host = urlPart(u.get(), CURLUPART_HOST);
  if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']')
    out.host = out.host.substr(1, out.host.size() - 2);
  out.port = urlPart(u.get(), CURLUPART_PORT);
  out.path = urlPart(u.get(), CURLUPART_PATH);
  if (out.path.empty()) out.path = "/";
  return out;
}

Result<std::string> ResolveURL(const std::string& base, const std::string& ref) {
  internal::GlobalInit();
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  if (!u) return internal::LibraryMissing();
  const unsigned int flags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;
  if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, base.c_str(), flags); rc != CURLUE_OK)
    return Errorf("parse {}: {}", Quote(base), curl_url_strerror(rc));
  if (ref.empty()) {
    // An empty reference means the base itself without its fragment.
    curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0);
  } else if (CURLUcode rc = curl_url_set(u.get(), CURLUPART_URL, ref.c_str(), flags);
             rc != CURLUE_OK) {
    return Errorf("parse {}: {}", Quote(ref), curl_url_strerror(rc));
  }
  char* out = nullptr;
  if (CURLUcode rc = curl_url_get(u.get(), CURLUPART_URL, &out, 0); rc != CURLUE_OK)
    return Errorf("parse {}: {}", Quote(ref), curl_url_strerror(rc));
  std::string text = out ? out : "";
  curl_free(out);
  return text;
}

bool IsLoopbackHost(std::string_view host) {
  std::string h(host);
  for (char& c : h) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A fully qualified name may end in a dot: "localhost." counts as "localhost".
  if (!h.empty() && h.back() == '.') h.pop_back();
  if (h == "localhost") return true;
  unsigned char v4[4];
  if (inet_pton(AF_INET, h.c_str(), v4) == 1) return v4[0] == 127;
  unsigned char v6[16];
  // inet_pton refuses a zone, so "::1%lo" is cut to "::1".
  if (auto zone = h.find('%'); zone != std::string::npos) h.resize(zone);
  if (inet_pton(AF_INET6, h.c_str(), v6) != 1) return false;
  static const unsigned char loop[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(v6, loop, 16) == 0) return true;
  return std::memcmp(v6, mapped, 12) == 0 && v6[12] == 127;
}

}  // namespace nolk::net
