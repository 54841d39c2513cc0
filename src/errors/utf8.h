// UTF-8 as Go reads and writes it: one rune at a time, an invalid or
// truncated sequence counting as one byte, and the Unicode classes that Go's
// %q and TrimSpace use.
//
//   for (size_t i = 0; i < s.size();) {
//     auto [r, width, valid] = nolk::utf8::Decode(s.substr(i));
//     i += width;
//   }
//   nolk::utf8::Append(out, U'\u00e9');   // "\xc3\xa9"
#pragma once

#include <cstddef>
#include <string>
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

// r in UTF-8 appended to out, as Go's utf8.AppendRune: a surrogate or a value
// above U+10FFFF is written as U+FFFD.
void Append(std::string& out, char32_t r);
// r in UTF-8 (same rules as Append).
std::string Encode(char32_t r);

// Letters, marks, numbers, punctuation, symbols and the ASCII blank.
bool IsPrint(char32_t r);
// Go's unicode.IsSpace: the ASCII blanks plus U+0085, U+00A0 and the
// space separators (U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool IsSpace(char32_t r);

}  // namespace nolk::utf8
