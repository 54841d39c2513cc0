/*
 * Implements the shared text helpers as free functions without common state. Those that return
 * text build a new string, so the result doesn't depend on the lifetime of the view passed in.
 * TrimSpace and Fields decode UTF-8 to recognise white space; the other helpers work on single
 * bytes or on whole substrings.
 */
#include "base/strings.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>

#include "errors/utf8.h"

namespace nolk::base {

// Trims the front first, then the back of what is left. Decoding whole characters keeps a stray
// byte 0xA0 from being taken for U+00A0.
std::string TrimSpace(std::string_view s) {
  for (;;) {
    utf8::Rune r = utf8::Decode(s);
    if (!r.valid || !utf8::IsSpace(r.r)) break;
    s.remove_prefix(r.width);
  }
  for (;;) {
    utf8::Rune r = utf8::DecodeLast(s);
    if (!r.valid || !utf8::IsSpace(r.r)) break;
    s.remove_suffix(r.width);
  }
  return std::string(s);
}

// chars is a set of bytes, not a suffix: trimming "a/\n/" with "/\n" leaves "a".
std::string TrimRight(std::string_view s, std::string_view chars) {
  size_t e = s.size();
  while (e > 0 && chars.find(s[e - 1]) != std::string_view::npos) --e;
  return std::string(s.substr(0, e));
}

std::string TrimLeft(std::string_view s, std::string_view chars) {
  size_t b = 0;
  while (b < s.size() && chars.find(s[b]) != std::string_view::npos) ++b;
  return std::string(s.substr(b));
}

std::vector<std::string> Split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // Without a separator the text falls into single bytes, and an empty text gives an empty list.
  if (sep.empty()) {
    for (char c : s) out.emplace_back(1, c);
    return out;
  }
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      // The rest after the last separator is added even when empty, so "a," gives "a" and "".
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
}

std::vector<std::string> Fields(std::string_view s) {
  std::vector<std::string> out;
  // start is npos while between fields, otherwise the offset where the current field began.
  size_t i = 0, start = std::string_view::npos;
  while (i < s.size()) {
    utf8::Rune r = utf8::Decode(s.substr(i));
    bool space = r.valid && utf8::IsSpace(r.r);
    if (space && start != std::string_view::npos) {
      out.emplace_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += r.width;
  }
  // A field that runs to the end of the text has no white space after it to close it.
  if (start != std::string_view::npos) out.emplace_back(s.substr(start));
  return out;
}

std::string JoinStrings(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

std::string ToLower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for negative values, which a plain char can hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty from would match at the same place for ever, as start would not move on.
  if (from.empty()) return std::string(s);
  std::string out;
  size_t start = 0;
  for (;;) {
    size_t pos = s.find(from, start);
    if (pos == std::string_view::npos) break;
    out.append(s.substr(start, pos - start));
    out.append(to);
    // Goes on behind the match in s, so inserted text is not searched again: "aaa" with "aa" to
    // "b" gives "ba".
    start = pos + from.size();
  }
  out.append(s.substr(start));
  return out;
}

std::string Title(std::string_view s) {
  std::string out(s);
  bool cased = false;  // the current word has had its upper-case letter
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    // Letters, digits, "_" and "'" keep a word going (as English word breaks do).
    if (std::isalnum(u) || u >= 0x80 || c == '_' || c == '\'') {
      // A digit keeps the word going but leaves cased unset, which is why "2fa" becomes "2Fa".
      if (std::isalpha(u)) {
        c = static_cast<char>(cased ? std::tolower(u) : std::toupper(u));
        cased = true;
      }
    } else {
      cased = false;
    }
  }
  return out;
}

std::string FormatDuration(double seconds) {
  if (seconds == 0) return "0s";
  std::string sign = seconds < 0 ? "-" : "";
  double a = std::fabs(seconds);
  if (a < 1.0) {
    double ms = a * 1000.0;
    if (ms >= 1.0) {
      return sign + fmt::format("{}ms", std::round(ms * 1000.0) / 1000.0);
    }
    double us = a * 1e6;
    if (us >= 1.0) return sign + fmt::format("{}µs", std::round(us * 1000.0) / 1000.0);
    return sign + fmt::format("{}ns", std::llround(a * 1e9));
  }
  // 3723 gives h = 1 and leaves 123, then m = 2 and leaves 3: "1h2m3s".
  long long h = static_cast<long long>(a / 3600);
  a -= static_cast<double>(h) * 3600;
  long long m = static_cast<long long>(a / 60);
  a -= static_cast<double>(m) * 60;
  // Rounding to nanoseconds removes the binary noise left by the subtractions.
  std::string secs = fmt::format("{}", std::round(a * 1e9) / 1e9);
  std::string out = sign;
  if (h > 0) out += fmt::format("{}h", h);
  // Zero minutes are still printed after hours: 3605 is "1h0m5s".
  if (h > 0 || m > 0) out += fmt::format("{}m", m);
  out += secs + "s";
  return out;
}

std::string Truncate(std::string_view s, size_t width) {
  if (s.size() <= width) return std::string(s);
  // Too narrow for the three dots, so the text is simply cut.
  if (width < 3) return std::string(s.substr(0, width));
  return std::string(s.substr(0, width - 3)) + "...";
}

// Inside single quotes a shell takes everything literally, even a backslash. A quote therefore has
// to close the string, follow as \' and open it again. Empty text gives '', which still counts as
// a word.
std::string ShellQuote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

}  // namespace nolk::base
