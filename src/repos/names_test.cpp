/*
 * Feeds CheckName a table of names and compares the whole error text, so the wording and the
 * quoting of odd bytes are fixed along with the verdict.
 */
#include "repos/names.h"

#include <gtest/gtest.h>

namespace nolk::repos {
namespace {

TEST(CheckName, RefusesWhatWouldBecomeAnotherPathOrAnOption) {
  // Where a name breaks more than one rule, the expected text shows which is tested first:
  // "-oProxyCommand=x" also holds "=", yet the leading dash is reported. "Ärger" starts with the
  // bytes 0xc3 0x84, which are no control character, so it gets the general reason.
  struct Case {
    std::string name;
    const char* want;  // "" for a usable name, else the error's text
  } cases[] = {
      {"nolk-php", ""},
      {"a.b_c-1", ""},
      {"x+y", "invalid repository name \"x+y\": use letters, digits, \".\", \"_\" and \"-\" only"},
      {"ac;me", "invalid repository name \"ac;me\": use letters, digits, \".\", \"_\" and \"-\" only"},
      {"Ärger", "invalid repository name \"Ärger\": use letters, digits, \".\", \"_\" and \"-\" only"},
      {"", "invalid repository name \"\": is empty"},
      {".", "invalid repository name \".\": names a folder of its own"},
      {"..", "invalid repository name \"..\": names a folder of its own"},
      {"-oProxyCommand=x", "invalid repository name \"-oProxyCommand=x\": begins with \"-\""},
      {"a/b", "invalid repository name \"a/b\": holds \"/\""},
      {"..\\up", "invalid repository name \"..\\\\up\": holds \"\\\""},
      {"a b", "invalid repository name \"a b\": holds a blank"},
      {"a\tb", "invalid repository name \"a\\tb\": holds a control character"},
      {std::string("a\0b", 3), "invalid repository name \"a\\x00b\": holds a control character"},
      {"x\x7f", "invalid repository name \"x\\x7f\": holds a control character"},
      {"x\xc2\x9b", "invalid repository name \"x\\u009b\": holds a control character"},
  };
  for (const auto& c : cases) {
    auto st = CheckName("repository", c.name);
    if (*c.want == '\0') {
      EXPECT_TRUE(st) << c.name << ": " << st.error().text();
    } else {
      ASSERT_FALSE(st) << c.name;
      EXPECT_EQ(st.error().text(), c.want);
    }
  }
  // The first argument is only put into the message; it does not change the rules.
  EXPECT_EQ(CheckName("organization", "-x").error().text(),
            "invalid organization name \"-x\": begins with \"-\"");
}

}  // namespace
}  // namespace nolk::repos
