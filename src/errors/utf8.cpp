/*
 * Converts between UTF-8 bytes and code points and classifies code points as printing or space.
 * Decode is the strict core: it accepts a sequence only in its shortest form and within the
 * Unicode range, and DecodeLast finds a start from the end and leaves the judgement to it. Append
 * is the opposite direction and puts U+FFFD in place of what cannot be encoded.
 */
#include "errors/utf8.h"

#include <algorithm>
#include <iterator>

namespace nolk::utf8 {

namespace {

struct Range {
  char32_t lo, hi;
};

// IsPrint searches this by halves, so the ranges must stay in rising order and must not overlap.
constexpr Range kPrintable[] = {
#include "errors/printable.inc"
};

bool isCont(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

Rune Decode(std::string_view s) {
  // Width 0 marks empty input, while a bad byte has width 1, so a loop that advances by width
  // moves on only while there is input.
  if (s.empty()) return {0xFFFD, 0, false};
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1, true};
  Rune bad{0xFFFD, 1, false};
  size_t n;
  char32_t r;
  char32_t min;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms. A lone continuation
  // byte or anything above 0xF4 ends in the last branch.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    n = 2, r = c0 & 0x1F, min = 0x80;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    n = 3, r = c0 & 0x0F, min = 0x800;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    n = 4, r = c0 & 0x07, min = 0x10000;
  } else {
    return bad;
  }
  if (s.size() < n) return bad;
  for (size_t i = 1; i < n; ++i) {
    if (!isCont(b(i))) return bad;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    r = (r << 6) | (b(i) & 0x3F);
  }
  // Stops what the lead byte alone lets through: E0 80 AF yields 0x2F, below its minimum of 0x800;
  // ED A0 80 yields the surrogate 0xD800; F4 90 80 80 yields 0x110000.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return bad;
  return {r, n, true};
}

Rune DecodeLast(std::string_view s) {
  if (s.empty()) return {0xFFFD, 0, false};
  // A rune is at most 4 bytes: try the start of each candidate.
  size_t lim = s.size() > 4 ? s.size() - 4 : 0;
  // The test compares before the decrement, so the body sees size - 1 down to lim and the unsigned
  // index does not wrap in it.
  for (size_t start = s.size(); start-- > lim;) {
    if (isCont(static_cast<unsigned char>(s[start]))) continue;
    Rune r = Decode(s.substr(start));
    // The rune must end exactly at the end of the text. For "a" followed by 0x80, the "a" decodes
    // with width 1 of 2 bytes, so the last byte is reported as invalid.
    if (r.valid && start + r.width == s.size()) return r;
    break;
  }
  return {0xFFFD, 1, false};
}

void Append(std::string& out, char32_t r) {
  // Without this, surrogates and values past the range would be written as bytes that Decode
  // rejects.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

std::string Encode(char32_t r) {
  std::string out;
  Append(out, r);
  return out;
}

bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  // Finds the first range starting after r, so the one before it is the only range that can hold
  // r. If there is none before it, r lies below the whole table.
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), r,
                             [](char32_t v, const Range& g) { return v < g.lo; });
  if (it == std::begin(kPrintable)) return false;
  --it;
  return r <= it->hi;
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      // Ends at U+200A, so the zero-width space U+200B is not a space here.
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace nolk::utf8
