#include "term/printable.h"

#include <unistd.h>

namespace nolk::term {
namespace {

// The length of the valid UTF-8 sequence at s[i], and its code point; 0 when
// the bytes there are no valid sequence (overlong, surrogate, cut short).
size_t sequence(std::string_view s, size_t i, char32_t* cp) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  auto cont = [&](size_t k) { return i + k < s.size() && (b(k) & 0xc0) == 0x80; };
  unsigned char c = b(0);
  if (c >= 0xc2 && c <= 0xdf && cont(1)) {
    *cp = (char32_t(c & 0x1f) << 6) | (b(1) & 0x3f);
    return 2;
  }
  if (c >= 0xe0 && c <= 0xef && cont(1) && cont(2)) {
    *cp = (char32_t(c & 0x0f) << 12) | (char32_t(b(1) & 0x3f) << 6) | (b(2) & 0x3f);
    if (*cp < 0x800 || (*cp >= 0xd800 && *cp <= 0xdfff)) return 0;
    return 3;
  }
  if (c >= 0xf0 && c <= 0xf4 && cont(1) && cont(2) && cont(3)) {
    *cp = (char32_t(c & 0x07) << 18) | (char32_t(b(1) & 0x3f) << 12) |
          (char32_t(b(2) & 0x3f) << 6) | (b(3) & 0x3f);
    if (*cp < 0x10000 || *cp > 0x10ffff) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

std::string Printable(std::string_view s, bool keepLineBreaks) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      bool control = c < 0x20 || c == 0x7f;
      if (control && !(keepLineBreaks && (c == '\n' || c == '\t'))) {
        out += '?';
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    char32_t cp = 0;
    size_t n = sequence(s, i, &cp);
    if (n == 0) {
      out += "\xef\xbf\xbd";
      ++i;
    } else {
      if (cp >= 0x80 && cp <= 0x9f) {
        out += '?';
      } else {
        out.append(s.substr(i, n));
      }
      i += n;
    }
  }
  return out;
}

bool StdoutIsTerminal() {
  static const bool tty = ::isatty(STDOUT_FILENO) == 1;
  return tty;
}

}  // namespace nolk::term
