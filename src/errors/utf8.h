// UTF-8 as Go reads it: one rune at a time, an invalid or truncated sequence
// counting as one byte, and the Unicode classes that Go's %q and TrimSpace use.
//
//   for (size_t i = 0; i < s.size();) {
//     auto [r, width, valid] = nolk::utf8::Decode(s.substr(i));
//     i += width;
//   }
#pragma once

#include <cstddef>
#include <string_view>

namespace nolk::utf8 {

struct Rune {
  char32_t r = 0xFFFD;  // U+FFFD when not valid
  size_t width = 0;     // bytes taken; 1 for an invalid byte, 0 only for ""
  bool valid = false;
};

// The first rune of s. Overlong forms, surrogates and values above U+10FFFF
// are invalid.
Rune Decode(std::string_view s);
// The last rune of s (for trimming from the end).
Rune DecodeLast(std::string_view s);

// Letters, marks, numbers, punctuation, symbols and the ASCII blank.
bool IsPrint(char32_t r);
// Go's unicode.IsSpace: the ASCII blanks plus U+0085, U+00A0 and the
// space separators (U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool IsSpace(char32_t r);

}  // namespace nolk::utf8
