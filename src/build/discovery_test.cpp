/*
 * Runs marker detection on real temporary folders. It checks that the order of types is fixed by
 * the markers, that a folder bearing a marker's name is ignored, and that a missing folder gives
 * an empty type instead of an error.
 */
#include "build/discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/kit.h"

namespace nolk::build {
namespace {

using ::testing::ElementsAreArray;

// Where several markers are present, the files are listed in another order than the expected
// types, so a result that followed creation order would fail.
TEST(DiscoverTest, MarkersInTableOrder) {
  struct Case {
    const char* desc;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    std::vector<std::string> want;
  } cases[] = {
      {"wails project also has go.mod", {"go.mod", "wails.json"}, {}, {"wails", "go"}},
      {"node before php", {"composer.json", "package.json"}, {}, {"node", "php"}},
      {"all four",
       {"composer.json", "package.json", "go.mod", "wails.json"},
       {},
       {"wails", "go", "node", "php"}},
      {"a folder named go.mod does not count", {}, {"go.mod"}, {}},
      {"nothing", {"README.md"}, {}, {}},
  };
  for (const auto& c : cases) {
    // A new folder for each case keeps the markers of one case out of the next.
    nolk::testing::TempDir tmp;
    for (const auto& f : c.files) tmp.Write(f, "{}\n");
    for (const auto& d : c.dirs) tmp.Sub(d);
    auto types = Discover(tmp.path());
    ASSERT_TRUE(types) << c.desc;
    EXPECT_THAT(*types, ElementsAreArray(c.want)) << c.desc;
    auto primary = PrimaryType(tmp.path());
    ASSERT_TRUE(primary) << c.desc;
    EXPECT_EQ(*primary, c.want.empty() ? "" : c.want.front()) << c.desc;
  }
}

TEST(DiscoverTest, MissingFolderHasNoTypeAndNoError) {
  auto primary = PrimaryType("/nonexistent/nolk/project");
  ASSERT_TRUE(primary);
  EXPECT_EQ(*primary, "");
}

TEST(ProjectPredicatesTest, GoAndWails) {
  nolk::testing::TempDir wails, go, folder;
  wails.Write("wails.json", "{}");
  go.Write("go.mod", "module x\n");
  folder.Sub("go.mod");
  // wails.json alone satisfies both predicates; no go.mod is written to this folder.
  EXPECT_TRUE(IsGoProject(wails.path()));
  EXPECT_TRUE(IsWailsProject(wails.path()));
  EXPECT_TRUE(IsGoProject(go.path()));
  EXPECT_FALSE(IsWailsProject(go.path()));
  EXPECT_FALSE(IsGoProject(folder.path()));
}

}  // namespace
}  // namespace nolk::build
