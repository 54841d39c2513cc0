/*
 * Feeds tables of accepted and refused values through the escapers and checks, with no fixture or
 * shared state. Most refused values break a single rule, so a failure points to that rule. The
 * stream text after an expectation names the value that failed, which a loop would otherwise hide.
 */
#include "release/publishers/package_values.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace nolk::release::publishers {
namespace {

TEST(JsonEscape, GivesTheInsideOfAStringLiteral) {
  // The entry with a NUL byte gives its length, 5, because a string made from the bare literal
  // would stop at the NUL. The last entry shows that other non-ASCII text stays as it is.
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "plain"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"line\nbreak\ttab\r", "line\\nbreak\\ttab\\r"},
      {std::string("nul\0x", 5), "nul\\u0000x"},
      {"\x7f", "\\u007f"},
      {"\xe2\x80\xa8 \xe2\x80\xa9", "\\u2028 \\u2029"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonEscape(c.in), c.want);
    // The result between quotes reads back as the original.
    EXPECT_EQ(nlohmann::json::parse("\"" + JsonEscape(c.in) + "\"").get<std::string>(), c.in);
  }
}

TEST(XmlEscape, EscapesTheFiveSpecialCharacters) {
  // The input has each of the five characters, and the ampersands of the entities must not be
  // escaped a second time.
  EXPECT_EQ(XmlEscape(R"(<a href="x">Tom & Jerry's</a>)"),
            "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&apos;s&lt;/a&gt;");
  EXPECT_EQ(XmlEscape("plain-text 1.2"), "plain-text 1.2");
}

TEST(CheckRepository, AcceptsOnlyOwnerSlashName) {
  for (const char* ok : {"acme/tool", "a-b.c_d/x.y-z", "A1/B2"}) EXPECT_TRUE(CheckRepository("x", ok)) << ok;
  // The values cover a missing slash, an empty part on either side, a third part, the parts "."
  // and "..", and characters outside the set.
  for (const char* bad : {"", "acme", "acme/", "/tool", "acme/tool/extra", "acme/to ol", "acme/tool\"",
                          "acme/..", "./tool", "acme/t$x", "acme/t\nx"}) {
    auto st = CheckRepository("op", bad);
    ASSERT_FALSE(st) << bad;
    // Only the start is compared: the caller's op comes first, then the kind of value that was
    // refused.
    EXPECT_EQ(st.error().text().rfind("op: invalid repository ", 0), 0u);
  }
}

TEST(CheckName, AllowsPackageNameCharactersOnly) {
  for (const char* ok : {"tool", "my-tool", "my_tool", "tool.cli", "g++", "@scope"}) {
    EXPECT_TRUE(CheckName("op", "package", ok)) << ok;
  }
  // The slash is refused even though it occurs in scoped npm names, and so is the non-ASCII letter
  // at the end.
  for (const char* bad : {"", "a b", "a'b", "a\"b", "a\\b", "a$b", "a`b", "a#b", "a;b", "a/b", "a\tb", "caf\xc3\xa9"}) {
    EXPECT_FALSE(CheckName("op", "package", bad)) << bad;
  }
  EXPECT_EQ(CheckName("op", "package", "a b").error().text(),
            R"(op: invalid package "a b": use only letters, digits, "@", ".", "_", "+" and "-")");
}

TEST(CheckText, RefusesQuotesBackslashesExpansionsAndControlCharacters) {
  // Angle brackets, parentheses, "@" and "#" are allowed, as this text stands in a comment line.
  EXPECT_TRUE(CheckText("op", "maintainer", "Jane Doe <jane@example.com> (#1)"));
  for (const char* bad : {"a'b", "a\"b", "a\\b", "$HOME", "`id`", "a\nb", "a\x7f"}) {
    auto st = CheckText("op", "maintainer", bad);
    ASSERT_FALSE(st) << bad;
  }
  EXPECT_EQ(CheckText("op", "maintainer", "$x").error().text(),
            R"(op: invalid maintainer "$x": must not contain quotes, backslashes, "$", backticks or control characters)");
}

TEST(CheckVersion, AllowsSemanticVersionCharacters) {
  // Only the characters are checked, not the form, so "release-7.1" and "1_2" pass too.
  for (const char* ok : {"1.2.3", "2.0.0-rc.1+build.5", "release-7.1", "1_2"}) EXPECT_TRUE(CheckVersion("op", ok)) << ok;
  for (const char* bad : {"", "1.2 3", "1.$(id)", "1'2", "v1;2"}) EXPECT_FALSE(CheckVersion("op", bad)) << bad;
}

TEST(TagPrefix, IsTheVOfTheTag) {
  EXPECT_EQ(TagPrefix("v1.2.3"), "v");
  EXPECT_EQ(TagPrefix("1.2.3"), "");
  EXPECT_EQ(TagPrefix("vv1"), "v");
  // An empty tag has no first character to look at and must give an empty prefix.
  EXPECT_EQ(TagPrefix(""), "");
}

}  // namespace
}  // namespace nolk::release::publishers
