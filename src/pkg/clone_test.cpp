/*
 * Checks the helpers that turn names and paths into other strings, without starting gh or git or
 * needing a folder on disk.
 */
#include "pkg/clone.h"

#include <gtest/gtest.h>

namespace nolk::pkg {
namespace {

// "moduled" has no dash before the word and "nolk-modules" goes on after "-mod", so both stay
// packages. "Nolk-MOD" shows that case is ignored.
TEST(DetectRepoType, ByNameParts) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"nolk-mod-auth", "module"},     {"Nolk-MOD", "module"},          {"x-plug", "plugin"},
      {"billing-services", "service"}, {"site-website-beta", "website"}, {"nolk-php", "package"},
      {"moduled", "package"},          {"a-mod-x-plug", "module"},       {"nolk-modules", "package"},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectRepoType(c.name), c.want) << c.name;
}

TEST(PackageFolder, RelativeToTheRegistryFile) {
  repos::Registry reg;
  EXPECT_EQ(PackageFolder(reg, "/w/repos.yaml", true), "/w/packages");
  EXPECT_EQ(ListBaseFolder(reg, "/w/repos.yaml"), "/w");
  reg.BasePath = "src";
  EXPECT_EQ(PackageFolder(reg, "/w/repos.yaml", true), "/w/src");
  EXPECT_EQ(ListBaseFolder(reg, "/w/repos.yaml"), "/w/src");
  reg.BasePath = "/abs/x";
  EXPECT_EQ(PackageFolder(reg, "/w/repos.yaml", true), "/abs/x");
  EXPECT_EQ(ListBaseFolder(reg, "/w/repos.yaml"), "/abs/x");
  // A bare file name has no folder part, so the result stays relative to the working folder, and
  // the leading "./" of the default is gone.
  reg.BasePath = "";
  EXPECT_EQ(PackageFolder(reg, "repos.yaml", true), "packages");
}

TEST(PathArg, OptionsBecomePaths) {
  EXPECT_EQ(PathArg("-dash/x"), "./-dash/x");
  EXPECT_EQ(PathArg("pkgs/x"), "pkgs/x");
}

}  // namespace
}  // namespace nolk::pkg
