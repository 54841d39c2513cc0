/*
 * Wraps nlohmann's throwing parser so that failures come back as values, words the getters' type
 * errors, and escapes text for JSON string literals. Both public parsers share one template, which
 * passes caught exceptions to a single function for wording. The escaper stands apart and appends
 * to the caller's string one code point at a time.
 */
#include "base/json.h"

#include <fmt/format.h>

#include "errors/utf8.h"

namespace nolk::base {
namespace {

// "[json.exception.parse_error.101] parse error at ..." -> "json: parse error at ...".
Error jsonError(const nlohmann::json::exception& e, size_t byte) {
  std::string what = e.what();
  if (what.rfind("[json.exception.", 0) == 0) {
    if (auto end = what.find("] "); end != std::string::npos) what = what.substr(end + 2);
  }
  // Clamped before the narrowing, so an offset beyond INT32_MAX can't come out negative.
  return Error("json: " + what, ErrorKind::kGeneric, static_cast<int>(std::min<size_t>(byte, INT32_MAX)));
}

template <class Json>
Result<Json> parse(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::parse_error& e) {
    // parse_error derives from exception, so its handler must come first or the byte offset would
    // be lost.
    return jsonError(e, e.byte);
  } catch (const nlohmann::json::exception& e) {
    return jsonError(e, 0);
  }
}

}  // namespace

namespace json_detail {
Error TypeError(const char* kind, std::string_view key, std::string_view want) {
  return Errorf("json: cannot unmarshal {} into field {} of type {}", kind, Quote(key), want);
}
}  // namespace json_detail

Result<nlohmann::json> ParseJson(std::string_view text) { return parse<nlohmann::json>(text); }

Result<nlohmann::ordered_json> ParseOrderedJson(std::string_view text) {
  return parse<nlohmann::ordered_json>(text);
}

void AppendJsonString(std::string& out, std::string_view s, const JsonStringStyle& style) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto unicode = [&](char32_t r) {
    // Writes exactly four digits, highest first (0x2028 gives 2, 0, 2, 8), so r must not exceed
    // 0xFFFF; the values sent here all fit.
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
  };
  for (size_t i = 0; i < s.size();) {
    utf8::Rune u = utf8::Decode(s.substr(i));
    if (!u.valid) {
      if (style.replaceInvalid) {
        unicode(0xFFFD);
      } else {
        out += s[i];
      }
      // One byte at a time: a cut-off "\xe2\x80" gives two replacements, not one.
      ++i;
      continue;
    }
    char32_t r = u.r;
    const char* named = nullptr;  // a two-character escape
    bool hex = r < 0x20 || r == 0x2028 || r == 0x2029;
    switch (r) {
      case '"': named = "\\\""; break;
      case '\\': named = "\\\\"; break;
      case '\n': named = "\\n"; break;
      case '\r': named = "\\r"; break;
      case '\t': named = "\\t"; break;
      case '\b': named = style.shortBackspace ? "\\b" : nullptr; break;
      case '\f': named = style.shortBackspace ? "\\f" : nullptr; break;
      case '<': case '>': case '&': hex = style.html; break;
      case 0x7F: hex = style.escapeDelete; break;
      default: break;
    }
    if (named != nullptr) {
      out += named;
    } else if (hex) {
      unicode(r);
    } else {
      out.append(s.substr(i, u.width));
    }
    i += u.width;
  }
}

}  // namespace nolk::base
