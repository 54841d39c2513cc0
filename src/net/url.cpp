#include "net/url.h"

#include <fmt/format.h>

#include <cctype>

namespace nolk::net {
namespace {

bool unreservedByte(unsigned char c) {
  return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
}

std::string percent(unsigned char c) { return fmt::format("%{:02X}", c); }

}  // namespace

std::string PathEscape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    bool keep =
        unreservedByte(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@';
    out += keep ? std::string(1, static_cast<char>(c)) : percent(c);
  }
  return out;
}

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
  auto hostEnd = url.find_first_of("/?#", scheme + 3);
  auto at = url.rfind('@', hostEnd == std::string_view::npos ? url.size() : hostEnd);
  if (at == std::string_view::npos || at < scheme + 3) return std::string(url);
  auto colon = url.find(':', scheme + 3);
  if (colon == std::string_view::npos || colon > at) return std::string(url);
  return std::string(url.substr(0, colon + 1)) + "xxxxx" + std::string(url.substr(at));
}

}  // namespace nolk::net
