/*
 * Downloads a web app's page, finds its manifest link with a small HTML scanner, and saves the
 * page and the assets the manifest names below one folder. The page's address is the base for the
 * manifest link, and the manifest's own address is the base for its assets. Each asset address is
 * turned into a checked local path before it is fetched. A failed page, manifest or index.html
 * ends the download, while a failed asset becomes a warning line.
 */
#include "webapp/pwa.h"

#include <fmt/format.h>

#include <ostream>

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "errors/utf8.h"
#include "webapp/http.h"

namespace nolk::webapp {
namespace {

// These helpers work on ASCII alone and ignore the locale, so bytes of UTF-8 text are neither
// blanks nor letters and lower leaves them as they are.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAlnum(char c) { return isAlpha(c) || (c >= '0' && c <= '9'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Character references in an attribute value: numeric ones, and the few
// named ones an address or a rel value may hold.
std::string decodeEntities(std::string_view v) {
  static const struct {
    std::string_view name, text;
  } kNamed[] = {{"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
  std::string out;
  for (size_t i = 0; i < v.size(); i++) {
    if (v[i] != '&') {
      out += v[i];
      continue;
    }
    size_t j = i + 1;
    if (j < v.size() && v[j] == '#') {
      j++;
      bool hexForm = j < v.size() && (v[j] == 'x' || v[j] == 'X');
      if (hexForm) j++;
      size_t start = j;
      uint32_t cp = 0;
      while (j < v.size()) {
        char c = v[j];
        int d = (c >= '0' && c <= '9') ? c - '0'
                : hexForm && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : hexForm && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                    : -1;
        if (d < 0) break;
        // Once past the largest code point the value stays put, so a long run of digits cannot
        // wrap around to a valid character. The largest product, 0x10FFFF * 16 + 15, still fits 32
        // bits.
        cp = cp > 0x10FFFF ? cp : cp * (hexForm ? 16 : 10) + static_cast<uint32_t>(d);
        j++;
      }
      // "&#" or "&#x" without a digit is plain text: the "&" is copied and the next round goes on
      // with the "#".
      if (j == start) {
        out += v[i];
        continue;
      }
      if (j < v.size() && v[j] == ';') j++;
      // A reference to NUL stands for U+FFFD, as for any rune with no UTF-8 form.
      utf8::Append(out, cp == 0 ? 0xFFFD : cp);
      // The loop adds one, so i is left on the last character of the reference. "&#x41;" gives 4 *
      // 16 + 1 = 65, "A", and the scan resumes behind the ";".
      i = j - 1;
      continue;
    }
    size_t start = j;
    while (j < v.size() && isAlnum(v[j])) j++;
    // The whole run of letters and digits is taken as the name, so "&ampx" is looked up as "ampx",
    // is not found, and stays as written.
    std::string_view name = v.substr(start, j - start);
    bool semicolon = j < v.size() && v[j] == ';';
    bool decoded = false;
    for (const auto& e : kNamed) {
      // In "?a=1&lt=2" the name is followed by "=", so it is a query parameter and not a "<".
      if (e.name != name) continue;
      // Without ";" a reference before "=" or a letter stays literal in an attribute.
      if (!semicolon && j < v.size() && (v[j] == '=' || isAlnum(v[j]))) break;
      out += e.text;
      i = semicolon ? j : j - 1;
      decoded = true;
      break;
    }
    // Just the "&" is copied here; the name after it is copied by the following rounds.
    if (!decoded) out += v[i];
  }
  return out;
}

struct Attr {
  std::string name, value;
};

// Reads a tag's attributes from i up to and past its ">". False at the end
// of the text, where an unfinished tag is dropped.
bool readAttributes(std::string_view s, size_t& i, std::vector<Attr>* attrs) {
  const size_t n = s.size();
  for (;;) {
    while (i < n && (isSpace(s[i]) || s[i] == '/')) i++;
    if (i >= n) return false;
    if (s[i] == '>') {
      i++;
      return true;
    }
    Attr a;
    // A name may begin with "="; it ends at a blank, "/", ">" or "=".
    a.name += lower(s[i++]);
    while (i < n && !isSpace(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=') a.name += lower(s[i++]);
    // Blanks may stand between a name and its "=". When no "=" follows, i returns here, the
    // attribute keeps an empty value, and the next word starts an attribute of its own.
    size_t after = i;
    while (i < n && isSpace(s[i])) i++;
    if (i < n && s[i] == '=') {
      i++;
      while (i < n && isSpace(s[i])) i++;
      if (i >= n) return false;
      if (s[i] == '"' || s[i] == '\'') {
        // A quoted value runs to the same kind of quote and may hold ">" or the other quote.
        // Without a closing quote the rest of the text belongs to the unfinished tag.
        size_t close = s.find(s[i], i + 1);
        if (close == std::string_view::npos) return false;
        a.value = decodeEntities(s.substr(i + 1, close - i - 1));
        i = close + 1;
      } else {
        // "/" does not end an unquoted value: "href=/m.json>" gives "/m.json", and "href=a/>"
        // gives "a/".
        size_t start = i;
        while (i < n && !isSpace(s[i]) && s[i] != '>') i++;
        a.value = decodeEntities(s.substr(start, i - start));
      }
    } else {
      i = after;
    }
    // End tags pass null: their attributes are read all the same, so that a ">" inside a quoted
    // value does not end the tag early.
    if (attrs) attrs->push_back(std::move(a));
  }
}

// Expects the tag in lower case, as the scanner stores it.
bool isRawText(std::string_view tag) {
  static constexpr std::string_view kRaw[] = {"script", "style",  "textarea", "title",   "xmp",
                                              "iframe", "noembed", "noframes", "noscript"};
  for (auto r : kRaw) {
    if (r == tag) return true;
  }
  return false;
}

// Where the end tag of a raw-text element begins ("</script", any case, then
// a blank, "/" or ">"), or npos.
size_t findEndTag(std::string_view s, size_t from, std::string_view tag) {
  for (size_t p = s.find("</", from); p != std::string_view::npos; p = s.find("</", p + 2)) {
    size_t q = p + 2;
    // Later matches would leave even less text for the name, so the search can stop.
    if (q + tag.size() > s.size()) return std::string_view::npos;
    bool same = true;
    for (size_t k = 0; k < tag.size(); k++) {
      if (lower(s[q + k]) != tag[k]) {
        same = false;
        break;
      }
    }
    if (!same) continue;
    size_t e = q + tag.size();
    // The character behind the name decides: "</scripty>" does not close a script, but a name that
    // ends the text does.
    if (e == s.size() || isSpace(s[e]) || s[e] == '/' || s[e] == '>') return p;
  }
  return std::string_view::npos;
}

}  // namespace

std::optional<std::string> findManifestHref(std::string_view s) {
  std::optional<std::string> found;
  const size_t n = s.size();
  size_t i = 0;
  // i is the next unread position. Each round either moves it forward or leaves the loop, so the
  // scan ends on broken markup too, with the link found so far.
  while (i < n) {
    size_t lt = s.find('<', i);
    if (lt == std::string_view::npos || lt + 1 >= n) break;
    i = lt + 1;
    if (s.substr(lt, 4) == "<!--") {
      size_t body = lt + 4;
      // "<!-->" and, below, "<!--->" are complete empty comments. Searching on for "-->" would
      // swallow the markup behind them.
      if (s.substr(body, 1) == ">") {
        i = body + 1;
        continue;
      }
      if (s.substr(body, 2) == "->") {
        i = body + 2;
        continue;
      }
      size_t end = s.find("-->", body), bang = s.find("--!>", body);
      if (end == std::string_view::npos && bang == std::string_view::npos) break;
      // npos is the largest value, so the comparison also picks the right end when just one of the
      // two is present. The steps of 4 and 3 are the lengths of "--!>" and "-->".
      i = (bang < end) ? bang + 4 : end + 3;
      continue;
    }
    char c = s[i];
    if (c == '!' || c == '?') {  // doctype and bogus comments end at the next ">"
      size_t gt = s.find('>', i);
      if (gt == std::string_view::npos) break;
      i = gt + 1;
      continue;
    }
    if (c == '/') {
      // Three forms of "</": before a letter it is an end tag, "</>" is dropped, and anything else
      // is a comment up to the next ">".
      if (i + 1 < n && isAlpha(s[i + 1])) {
        while (i < n && !isSpace(s[i]) && s[i] != '>') i++;
        if (!readAttributes(s, i, nullptr)) break;
      } else if (i + 1 < n && s[i + 1] == '>') {
        i += 2;
      } else {
        size_t gt = s.find('>', i);
        if (gt == std::string_view::npos) break;
        i = gt + 1;
      }
      continue;
    }
    // i already stands behind the "<", so in "a < b" the scan goes on with the blank.
    if (!isAlpha(c)) continue;  // a literal "<"

    std::string tag;
    while (i < n && !isSpace(s[i]) && s[i] != '/' && s[i] != '>') tag += lower(s[i++]);
    std::vector<Attr> attrs;
    if (!readAttributes(s, i, &attrs)) break;
    if (tag == "link") {
      std::string rel, href;
      for (const auto& a : attrs) {
        if (a.name == "rel") rel = a.value;
        if (a.name == "href") href = a.value;
      }
      if (rel == "manifest" && !href.empty()) found = href;
    } else if (tag == "plaintext") {
      // Everything after this tag is text, so no later link can count.
      break;
    } else if (isRawText(tag)) {
      size_t end = findEndTag(s, i, tag);
      if (end == std::string_view::npos) break;
      // Stops at the end tag and not behind it, so the next round reads it like any other end tag.
      i = end;
    }
  }
  return found;
}

Result<std::string> findManifestURL(std::string_view html, const std::string& baseURL) {
  auto href = findManifestHref(html);
  if (!href) return Errorf("no <link rel=\"manifest\"> tag found");
  return resolveURL(baseURL, *href);
}

namespace {

// Keeps the SAX parser's message instead of throwing it.
struct ManifestSax : nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
  using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
  // The false turns exceptions off in the base parser, which then reports an error through its
  // return value.
  explicit ManifestSax(nlohmann::json& root) : Base(root, false) {}
  // Hides the base's function of this name. sax_parse is a template over the handler type, so it
  // calls this one without a virtual function.
  template <class Exception>
  bool parse_error(std::size_t pos, const std::string& token, const Exception& e) {
    // The text is copied because the exception object belongs to the parser and need not outlive
    // the call.
    message = e.what();
    return Base::parse_error(pos, token, e);
  }
  std::string message;
};

std::string withoutExceptionTag(std::string m) {
  if (m.starts_with("[json.exception.")) {
    size_t close = m.find("] ");
    if (close != std::string::npos) m = m.substr(close + 2);
  }
  return m;
}

}  // namespace

Result<nlohmann::json> fetchManifest(const std::string& url) {
  auto body = httpGet(url);
  if (!body) return body.error();
  // A body of blanks alone is answered here, before the parser can word its own error.
  if (base::TrimSpace(*body).empty()) return Errorf("EOF");
  nlohmann::json doc;
  ManifestSax sax(doc);
  bool ok = nlohmann::json::sax_parse(body->begin(), body->end(), &sax,
                                      nlohmann::json::input_format_t::json, /*strict=*/false);
  if (!ok) return Error(withoutExceptionTag(sax.message));
  // Valid JSON of another kind also gets this far: "[]" fails with "cannot unmarshal array".
  if (!doc.is_object()) {
    return Errorf("json: cannot unmarshal {} into a manifest object", doc.type_name());
  }
  return doc;
}

std::vector<std::string> collectAssets(const nlohmann::json& manifest, const std::string& manifestURL) {
  std::vector<std::string> assets;
  auto add = [&](const nlohmann::json& v) {
    auto resolved = resolveURL(manifestURL, v.get<std::string>());
    if (resolved) assets.push_back(std::move(*resolved));
  };
  if (!manifest.is_object()) return assets;
  if (auto it = manifest.find("start_url"); it != manifest.end() && it->is_string()) add(*it);
  if (auto icons = manifest.find("icons"); icons != manifest.end() && icons->is_array()) {
    for (const auto& icon : *icons) {
      if (!icon.is_object()) continue;
      auto src = icon.find("src");
      if (src != icon.end() && src->is_string()) add(*src);
    }
  }
  return assets;
}

Result<std::string> assetPath(const std::string& url, const std::string& destDir) {
  auto path = decodedPath(url);
  if (!path) return path.error();
  // System calls take the name as a C string and would cut it at the NUL, so the file written
  // would differ from the path checked.
  if (path->find('\0') != std::string::npos) {
    return Errorf("asset path {} holds a NUL byte", Quote(*path));
  }
  // Tested on the decoded path, so "%2e%2e" is caught too, and before Clean, which would fold ".."
  // away. "/a/../b" is refused even though it would end up inside; "/a..b" is a plain name and
  // passes.
  for (const auto& part : base::Split(*path, "/")) {
    if (part == "..") return Errorf("asset path {} climbs out of {}", Quote(*path), destDir);
  }
  // The leading "/" makes Clean work on a rooted path: "/static//a b.png" is saved as static/a
  // b.png below destDir, and an empty path names destDir itself.
  std::string target = base::Join({destDir, base::Clean("/" + *path)});
  if (!base::IsWithin(base::Abs(target), base::Abs(destDir))) {
    return Errorf("asset path {} lies outside {}", Quote(*path), destDir);
  }
  return target;
}

Status downloadAsset(const std::string& url, const std::string& destDir) {
  auto target = assetPath(url, destDir);
  if (!target) return target.error();
  // The site root names the folder itself; it cannot be written as a file.
  if (base::IsDir(*target)) return base::SysError("open", *target, EISDIR);
  // The parent has to exist first, because httpGetToFile creates its temporary file beside the
  // target.
  if (auto st = base::MkdirAll(base::DirName(*target), 0777); !st) return st;
  return httpGetToFile(url, *target);
}

Status downloadPWA(const std::string& baseURL, const std::string& destDir, std::ostream& out) {
  bool inBody = false;
  auto page = httpGet(baseURL, &inBody);
  if (!page) {
    if (inBody) return Wrap(page.error(), "failed to read response body");
    return Wrapf(page.error(), "failed to fetch URL {}", baseURL);
  }
  std::string index = base::Join({destDir, "index.html"});

  auto manifestURL = findManifestURL(*page, baseURL);
  // A manifest link whose address does not resolve also takes this way: the page is saved alone
  // and the result is a success.
  if (!manifestURL) {
    out << "Warning: no manifest file found. Proceeding with basic site download.\n";
    if (auto st = base::WriteFileAtomic(index, *page, 0644); !st) {
      return Wrap(st.error(), "failed to write index.html");
    }
    return Ok();
  }
  out << fmt::format("Found manifest: {}\n", *manifestURL);
  auto manifest = fetchManifest(*manifestURL);
  // Returns before anything is written, so a page that names an unreadable manifest leaves no
  // index.html.
  if (!manifest) return Wrap(manifest.error(), "failed to fetch or parse manifest");

  for (const auto& asset : collectAssets(*manifest, *manifestURL)) {
    if (auto st = downloadAsset(asset, destDir); !st) {
      out << fmt::format("Warning: failed to download asset {}: {}\n", asset, st.error());
    }
  }
  // Written after the assets, so when start_url also maps to index.html, the page fetched from
  // baseURL is what remains.
  if (auto st = base::WriteFileAtomic(index, *page, 0644); !st) {
    return Wrap(st.error(), "failed to write index.html");
  }
  out << "PWA download complete.\n";
  return Ok();
}

}  // namespace nolk::webapp
