/*
 * Pins the text helpers to exact results, mostly through tables of input and expected output.
 * White space gets the widest cases, because TrimSpace and Fields have to agree on which
 * characters count. Failure messages carry the input or a short name, so a failing row can be
 * found.
 */
#include "base/strings.h"

#include <gtest/gtest.h>

namespace nolk::base {
namespace {

TEST(Strings, SplitFields) {
  EXPECT_EQ(Split("a,b,,c", ","), (std::vector<std::string>{"a", "b", "", "c"}));
  EXPECT_EQ(Split("", ","), (std::vector<std::string>{""}));
  EXPECT_EQ(Fields("  a \t b\n"), (std::vector<std::string>{"a", "b"}));
}

TEST(Strings, DurationsAsGoPrintsThem) {
  // The value 600 keeps its zero seconds ("10m0s"), while 0.25 drops to milliseconds and shows no
  // minutes or seconds.
  struct Case { double secs; const char* want; } cases[] = {
      {600, "10m0s"}, {84, "1m24s"}, {5, "5s"}, {0.25, "250ms"}, {3723, "1h2m3s"},
      {0, "0s"}, {1.5, "1.5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.secs), c.want) << c.secs;
}

TEST(Strings, TruncateAndTitle) {
  EXPECT_EQ(Truncate("hello world", 8), "hello...");
  EXPECT_EQ(Truncate("short", 8), "short");
  EXPECT_EQ(Title("bug fixes and more"), "Bug Fixes And More");
  EXPECT_EQ(ReplaceAll("a-b-c", "-", "_"), "a_b_c");
}

TEST(Truncate, CountsBytes) {
  std::string s60(60, 'a');
  EXPECT_EQ(Truncate(s60, 60), s60);
  // 61 bytes at width 60: 57 are kept and the dots bring the result to exactly 60.
  EXPECT_EQ(Truncate(s60 + "b", 60), std::string(57, 'a') + "...");
  EXPECT_EQ(Truncate(std::string(41, 'x'), 40), std::string(37, 'x') + "...");
  EXPECT_EQ(Truncate(std::string(40, 'x'), 40), std::string(40, 'x'));
}

TEST(Strings, WhiteSpaceIsUnicodeWhiteSpace) {
  // TrimSpace touches only the ends, so the em space between x and y stays, while Fields splits
  // there. In the last row, \xe3\x80 is the start of a three-byte character cut short: the blank
  // after it goes, the two bytes stay.
  struct Case { const char* desc; const char* in; const char* trimmed; std::vector<std::string> fields; } cases[] = {
      {"ascii", "  x y \n", "x y", {"x", "y"}},
      {"no-break, ideographic, em space, next line",
       "\u00a0\u3000x\u2003y\u0085", "x\u2003y", {"x", "y"}},
      {"a lone no-break space", "\u00a0", "", {}},
      {"zero-width space is not white space", "\u200bx\u200b", "\u200bx\u200b", {"\u200bx\u200b"}},
      {"bytes that are not UTF-8 stay", "\xa0x\xc2", "\xa0x\xc2", {"\xa0x\xc2"}},
      {"a space after a cut sequence", "x\xe3\x80 ", "x\xe3\x80", {"x\xe3\x80"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimSpace(c.in), c.trimmed) << c.desc;
    EXPECT_EQ(Fields(c.in), c.fields) << c.desc;
  }
}

TEST(Strings, ShellQuote) {
  // The expected texts are raw literals where quotes and backslashes mix, so they read just as the
  // shell would see them.
  struct Case {
    const char* name;
    std::string in, want;
  } cases[] = {
      {"empty", "", "''"},
      {"plain", "abc", "'abc'"},
      {"blank and specials", "a b$HOME`x`\"\\*", "'a b$HOME`x`\"\\*'"},
      {"one quote", "it's", R"('it'\''s')"},
      {"quotes only", "''", R"(''\'''\''')"},
      {"line end", "a\nb", "'a\nb'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellQuote(c.in), c.want) << c.name;
}

}  // namespace
}  // namespace nolk::base
