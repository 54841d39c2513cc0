/*
 * Holds the encoder to a table with both edges of each UTF-8 length and of the surrogate range,
 * then feeds the expected bytes to Decode, so writer and reader answer to the same rows.
 */
#include "errors/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace nolk::utf8 {
namespace {

TEST(Encode, WritesEachRuneAsGoDoes) {
  struct Case {
    const char* name;
    char32_t r;
    // A std::string, so the nul row can hold one zero byte; as a C string it would be empty.
    std::string want;
  } cases[] = {
      {"nul", 0, std::string(1, '\0')},
      {"last one-byte", 0x7F, "\x7F"},
      {"first two-byte", 0x80, "\xC2\x80"},
      {"e acute", 0xE9, "\xC3\xA9"},
      {"last two-byte", 0x7FF, "\xDF\xBF"},
      {"first three-byte", 0x800, "\xE0\xA0\x80"},
      {"euro", 0x20AC, "\xE2\x82\xAC"},
      {"before the surrogates", 0xD7FF, "\xED\x9F\xBF"},
      {"first surrogate", 0xD800, "\xEF\xBF\xBD"},
      {"last surrogate", 0xDFFF, "\xEF\xBF\xBD"},
      {"after the surrogates", 0xE000, "\xEE\x80\x80"},
      {"last three-byte", 0xFFFF, "\xEF\xBF\xBF"},
      {"first four-byte", 0x10000, "\xF0\x90\x80\x80"},
      {"last rune", 0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {"above the last rune", 0x110000, "\xEF\xBF\xBD"},
      {"far above", 0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.r), c.want) << c.name;
    // The leading x shows that Append keeps what the string already holds.
    std::string out = "x";
    Append(out, c.r);
    EXPECT_EQ(out, "x" + c.want) << c.name;
    // What is written reads back as the rune, or as U+FFFD for one that has no form.
    Rune back = Decode(c.want);
    // This holds for replaced runes too: 0xD800 is written as EF BF BD, itself a well-formed
    // three-byte sequence.
    EXPECT_TRUE(back.valid) << c.name;
    EXPECT_EQ(back.width, c.want.size()) << c.name;
    bool encodable = c.r <= 0x10FFFF && (c.r < 0xD800 || c.r > 0xDFFF);
    EXPECT_EQ(back.r, encodable ? c.r : char32_t(0xFFFD)) << c.name;
  }
}

}  // namespace
}  // namespace nolk::utf8
