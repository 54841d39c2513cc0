/*
 * Pins the name rules and the folder rules with tables of inputs and wanted results, where a
 * failed case prints its input; the two functions that deal with gh and git are not called here.
 */
#include "cmd/pkg.h"

#include <gtest/gtest.h>

namespace nolk::cmd {
namespace {

// For "*-b" against "a-b-b" the first "-b" is taken at index 1, which leaves another "-b" over, so
// the match fails. The empty pattern matches a non-empty name too.
TEST(MatchGlobTest, GreedyLeftToRightWithoutBacktracking) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  } cases[] = {
      {"", "anything", true},
      {"*", "", true},
      {"nolk-*", "nolk-php", true},
      {"*-php", "nolk-php", true},
      {"*php*", "nolk-php-x", true},
      {"nolk-php", "nolk-php", true},
      {"nolk", "nolk-php", false},
      {"php*", "nolk-php", false},
      {"a*b", "ab-b", false},  // the first b is taken, and it does not end the name
      {"*-b", "a-b-b", false},
      {"a**b", "axb", true},
      {"n*k*p", "nolk-php", false},  // the first p after k, not the last
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchGlob(c.pattern, c.name), c.want) << c.pattern << " / " << c.name;
  }
}

// Parts between dashes count as a whole, whatever their letter case: "moduled" and "nolk-modules"
// stay packages. When "mod" and "plug" stand in one name, module wins.
TEST(DetectRepoTypeTest, ByNameParts) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"nolk-mod-auth", "module"},    {"Nolk-MOD", "module"},          {"x-plug", "plugin"},
      {"billing-services", "service"}, {"site-website-beta", "website"}, {"nolk-php", "package"},
      {"moduled", "package"},          {"a-mod-x-plug", "module"},       {"nolk-modules", "package"},
  };
  for (const auto& c : cases) EXPECT_EQ(detectRepoType(c.name), c.want) << c.name;
}

TEST(PlainNameTest, RefusesOptionsAndPaths) {
  for (const char* ok : {"nolk-php", "a.b_c-1", "X"}) EXPECT_TRUE(plainName(ok)) << ok;
  for (const char* bad : {"", ".", "..", "-x", "--upload-pack=x", "a/b", "a b", "a\nb", "~x"}) {
    EXPECT_FALSE(plainName(bad)) << bad;
  }
}

// An unset base path gives two answers: "packages" below the registry's folder for clones, and
// that folder itself for the listing. A bare "repos.yaml" has no folder to join, so the result
// stays relative.
TEST(PackageFolderTest, RelativeToTheRegistryFile) {
  repos::Registry reg;
  EXPECT_EQ(packageFolder(reg, "/w/repos.yaml", true), "/w/packages");
  EXPECT_EQ(listBaseFolder(reg, "/w/repos.yaml"), "/w");
  reg.BasePath = "src";
  EXPECT_EQ(packageFolder(reg, "/w/repos.yaml", true), "/w/src");
  EXPECT_EQ(listBaseFolder(reg, "/w/repos.yaml"), "/w/src");
  reg.BasePath = "/abs/x";
  EXPECT_EQ(packageFolder(reg, "/w/repos.yaml", true), "/abs/x");
  EXPECT_EQ(listBaseFolder(reg, "/w/repos.yaml"), "/abs/x");
  reg.BasePath = "";
  EXPECT_EQ(packageFolder(reg, "repos.yaml", true), "packages");
}

}  // namespace
}  // namespace nolk::cmd
