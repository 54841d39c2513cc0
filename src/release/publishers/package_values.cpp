/*
 * Escapes values for JSON and XML and checks values that are placed in package files. The escapers
 * change a text so that it fits its format, while the checks leave it alone and return an error
 * that quotes it. The name, version and repository checks accept listed characters only; CheckText
 * instead refuses listed ones.
 */
#include "release/publishers/package_values.h"

#include "base/json.h"

namespace nolk::release::publishers {

namespace {

// Compares ranges directly, so the locale has no say and bytes of non-ASCII letters fail.
bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "." and ".." consist of allowed characters but are path steps, so they are refused by name.
bool isRepoPart(std::string_view part) {
  if (part.empty() || part == "." || part == "..") return false;
  for (char c : part) {
    if (!isAsciiAlnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// True for an empty text; callers test for that themselves.
bool onlyChars(std::string_view s, std::string_view extra) {
  for (char c : s) {
    if (!isAsciiAlnum(c) && extra.find(c) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace

std::string JsonEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  base::AppendJsonString(out, s, base::kScriptJsonString);
  return out;
}

// Works in one pass, so the "&" of an inserted entity is not escaped again: a<b & c becomes a&lt;b
// &amp; c.
std::string XmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// Names without a text in data are skipped. A name listed twice would be escaped twice.
void EscapeFields(base::TemplateData& data, std::initializer_list<std::string_view> names,
                  std::string (*escape)(std::string_view)) {
  for (auto name : names) {
    if (const std::string* text = data.Text(name)) data.Set(name, escape(*text));
  }
}

// Splits at the first slash: "acme/tool/x" fails because "tool/x" still holds one, and "acme/"
// fails on its empty second part.
Status CheckRepository(std::string_view op, std::string_view repository) {
  auto slash = repository.find('/');
  if (slash == std::string_view::npos || !isRepoPart(repository.substr(0, slash)) ||
      !isRepoPart(repository.substr(slash + 1))) {
    return Errorf("{}: invalid repository {}: must be owner/name of letters, digits, \".\", \"_\" and \"-\"",
                  op, Quote(repository));
  }
  return Ok();
}

// The slash is not allowed, so a scoped name such as "@acme/tool" fails.
Status CheckName(std::string_view op, std::string_view field, std::string_view value) {
  if (value.empty() || !onlyChars(value, "@._+-")) {
    return Errorf("{}: invalid {} {}: use only letters, digits, \"@\", \".\", \"_\", \"+\" and \"-\"",
                  op, field, Quote(value));
  }
  return Ok();
}

Status CheckVersion(std::string_view op, std::string_view version) {
  if (version.empty() || !onlyChars(version, "._+-")) {
    return Errorf("{}: invalid version {}: use only letters, digits, \".\", \"_\", \"+\" and \"-\"",
                  op, Quote(version));
  }
  return Ok();
}

Status CheckText(std::string_view op, std::string_view field, std::string_view value) {
  for (char c : value) {
    // Where char is signed, UTF-8 bytes are negative and would pass for control characters; as
    // unsigned they are 0x80 or more and are accepted.
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\'' || c == '\\' || c == '$' || c == '`' || u < 0x20 || u == 0x7f) {
      return Errorf(
          "{}: invalid {} {}: must not contain quotes, backslashes, \"$\", backticks or control characters",
          op, field, Quote(value));
    }
  }
  return Ok();
}

// Looks at the first character only: "v1.2.3" gives "v", "1.2.3" and an empty tag give "".
std::string TagPrefix(std::string_view tag) {
  return !tag.empty() && tag[0] == 'v' ? "v" : "";
}

}  // namespace nolk::release::publishers
