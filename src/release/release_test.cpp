/*
 * Checks a release run from end to end with a git repository made for the test, a real Go build
 * and a fake gh that records its calls. The tests that build are skipped when go is not installed;
 * the rest cover errors raised before building and the small helpers for settings, publishers and
 * builders. A building test puts the fake gh on PATH, makes the project, loads and adjusts its
 * settings and calls Run, then judges the outcome by the returned release, the files in dist or
 * gh's arguments.
 */
#include "release/release.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "base/files.h"
#include "base/paths.h"
#include "proc/proc.h"
#include "testing/kit.h"

namespace nolk::release {
namespace {

using nolk::testing::ScopedPath;

// A word other than auth matches no branch and the script ends with status 0, so release create
// succeeds in silence.
constexpr const char* kGhScript = R"(case "$1" in
  auth) echo "  Logged in to github.com account tester" ;;
esac)";

constexpr const char* kMainGo = R"(package main

import "fmt"

func main() { fmt.Println("tool") }
)";

class RunTest : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  // Repositories are made below tmp, so tmp.Write with a path under tool/ reaches the project that
  // goProject builds.
  testing::GitFixture git{tmp.path()};
  testing::FakeBin bin{tmp.Sub("bin")};
  std::ostringstream out;
  Context ctx{.out = &out};

  // A tagged Go program that builds with the standard library only.
  std::string goProject(const std::string& tag = "v1.0.0") {
    // The feat commit supplies the Features section that the changelog check looks for. An empty
    // tag leaves the repository untagged.
    auto b = git.Repo("tool")
                 .Commit("go.mod", "module example.com/tool\n\ngo 1.19\n", "feat: module")
                 .Commit("main.go", kMainGo, "fix(main): print the name");
    if (!tag.empty()) b.Tag(tag);
    return b.Build();
  }
  Config settings(const std::string& dir) {
    auto cfg = LoadConfig(dir);
    // EXPECT is used because ASSERT needs a function returning void; on failure an empty Config
    // stands in for the missing one.
    EXPECT_TRUE(cfg) << cfg.error().text();
    Config c = cfg ? *cfg : Config{};
    c.Project.Repository = "acme/tool";
    return c;
  }
  bool haveGo() { return nolk::proc::LookPath("go").has_value(); }
};

TEST_F(RunTest, NoSettings) {
  auto r = release::Run(ctx, nullptr, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status.error().text(), "release.Run: config is nil");
  EXPECT_FALSE(r.release.has_value());
}

TEST_F(RunTest, UnbuildableProjectsFailBeforeBuilding) {
  struct Case {
    // The marker file decides the project type. Without one the type is empty, so the message ends
    // after the colon.
    const char* marker;
    const char* want;
  } cases[] = {
      {"composer.json", "release.Run: build failed: PHP builder not yet implemented"},
      {"package.json", "release.Run: build failed: Node.js builder not yet implemented"},
      {nullptr, "release.Run: build failed: unsupported project type: "},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string dir = tmp.Sub("p" + std::to_string(i++));
    if (c.marker) tmp.Write(base::BaseName(dir) + "/" + c.marker, "{}\n");
    Config cfg = settings(dir);
    auto r = release::Run(ctx, &cfg, true);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.status.error().text(), c.want);
    // The builder lookup fails before anything is written, so dist must not be there.
    EXPECT_FALSE(base::Exists(dir + "/dist"));
  }
}

TEST_F(RunTest, DryRunBuildsArchivesAndChecksumsForReal) {
  if (!haveGo()) GTEST_SKIP() << "go missing";
  bin.Add("gh", {.script = kGhScript});
  // The fake gh shadows a real one until path goes out of scope, while go is still found further
  // along PATH.
  ScopedPath path(bin.PathEnv());
  std::string dir = goProject("v1.0.0");
  // Targets in the build settings do not apply: the release settings always have theirs.
  tmp.Write("tool/.nolk/build.yaml", "targets:\n  - os: linux\n    arch: amd64\n");
  // Publishers are left as loaded. GitHub's lines appear in the output checked below, so the
  // loaded settings include a github entry.
  Config cfg = settings(dir);
  auto r = release::Run(ctx, &cfg, true);
  ASSERT_TRUE(r.ok()) << r.status.error().text();
  ASSERT_TRUE(r.release.has_value());
  EXPECT_EQ(r.release->Version, "v1.0.0");
  EXPECT_EQ(r.release->ProjectDir, dir);
  const auto& arts = r.release->Artifacts;
  // Five archives, one for each default target, and the checksum file.
  ASSERT_EQ(arts.size(), 6u);
  std::vector<std::string> names;
  for (const auto& a : arts) names.push_back(base::BaseName(a.Path));
  EXPECT_EQ(names, (std::vector<std::string>{"tool_linux_amd64.tar.gz", "tool_linux_arm64.tar.gz",
                                             "tool_darwin_amd64.tar.gz", "tool_darwin_arm64.tar.gz",
                                             "tool_windows_amd64.zip", "CHECKSUMS.txt"}));
  // Stops at 5 because the last entry is the checksum file, which carries no checksum.
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(base::IsFile(arts[i].Path)) << arts[i].Path;
    EXPECT_EQ(arts[i].Checksum.size(), 64u);
  }
  EXPECT_EQ(arts[5], (build::Artifact{dir + "/dist/CHECKSUMS.txt", "", "", ""}));
  EXPECT_TRUE(base::IsFile(dir + "/dist/CHECKSUMS.txt"));
  // The tag exists, so the changelog covers the range up to it.
  EXPECT_EQ(r.release->Changelog.rfind("## v1.0.0\n\n### Features\n\n- module (", 0), 0u)
      << r.release->Changelog;
  // The publisher got the dry-run flag: only gh's probes ran.
  EXPECT_EQ(bin.Calls("gh"),
            (std::vector<std::vector<std::string>>{{"--version"}, {"auth", "status"}}));
  EXPECT_NE(out.str().find("=== DRY RUN: GitHub Release ==="), std::string::npos);
}

TEST_F(RunTest, VersionOverrideGetsNoVAndAMissingTagGivesTheFallbackNotes) {
  if (!haveGo()) GTEST_SKIP() << "go missing";
  bin.Add("gh", {.script = kGhScript});
  ScopedPath path(bin.PathEnv());
  std::string dir = goProject("");
  Config cfg = settings(dir);
  cfg.Build.Targets = {{"linux", "amd64"}};
  cfg.SetVersion("1.2.3");
  auto r = release::Run(ctx, &cfg, false);
  ASSERT_TRUE(r.ok()) << r.status.error().text();
  EXPECT_EQ(r.release->Version, "1.2.3");
  // No tag 1.2.3 exists, so making the changelog fails and the plain notes take over.
  EXPECT_EQ(r.release->Changelog, "Release 1.2.3");
  auto calls = bin.Calls("gh");
  ASSERT_EQ(calls.size(), 3u);
  // The version serves as tag and title alike, and the two artifacts follow as full paths, archive
  // first.
  EXPECT_EQ(calls[2], (std::vector<std::string>{"release", "create", "1.2.3", "--repo", "acme/tool",
                                                "--title", "1.2.3", "--notes", "Release 1.2.3",
                                                dir + "/dist/tool_linux_amd64.tar.gz",
                                                dir + "/dist/CHECKSUMS.txt"}));
}

TEST_F(RunTest, UnsupportedPublisherStopsAfterTheEarlierOnes) {
  if (!haveGo()) GTEST_SKIP() << "go missing";
  bin.Add("gh", {.script = kGhScript});
  ScopedPath path(bin.PathEnv());
  std::string dir = goProject();
  Config cfg = settings(dir);
  cfg.Build.Targets = {{"linux", "amd64"}};
  // The unknown type sits between two valid ones, to show that the first is published and the last
  // is never reached.
  cfg.Publishers = {PublisherConfig{.Type = "github"}, PublisherConfig{.Type = "ftp"},
                    PublisherConfig{.Type = "github"}};
  auto r = release::Run(ctx, &cfg, false);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status.error().text(), "release.Run: unsupported publisher type: ftp");
  ASSERT_TRUE(r.release.has_value());
  EXPECT_EQ(r.release->Artifacts.size(), 2u);
  auto calls = bin.Calls("gh");
  ASSERT_EQ(calls.size(), 3u);  // one release made, the third entry never ran
  EXPECT_EQ(calls[2][1], "create");
}

TEST_F(RunTest, PublisherFailureIsWrappedAndKeepsTheRelease) {
  if (!haveGo()) GTEST_SKIP() << "go missing";
  bin.Add("gh", {.script = R"([ "$1" = auth ] && { echo "not logged in"; exit 1; })"});
  ScopedPath path(bin.PathEnv());
  std::string dir = goProject();
  Config cfg = settings(dir);
  cfg.Build.Targets = {{"linux", "amd64"}};
  // The login is checked in a dry run as well, so the failure shows without a real publish.
  auto r = release::Run(ctx, &cfg, true);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.status.error().text(),
            "release.Run: publish to github failed: github: not authenticated with gh CLI. Run 'gh "
            "auth login' first");
  ASSERT_TRUE(r.release.has_value());
  // The built files stay on disk after the failure.
  EXPECT_TRUE(base::IsFile(dir + "/dist/CHECKSUMS.txt"));
}

TEST(BuildExtendedConfig, KeysOnlyWhenSet) {
  // Type, Prerelease and Draft have no keys of their own, so the map stays empty even with them
  // set.
  PublisherConfig empty{.Type = "github", .Prerelease = true, .Draft = true};
  EXPECT_EQ(buildExtendedConfig(empty), publishers::Loose::object());

  PublisherConfig full;
  full.Type = "docker";
  full.Config = "c.yml";
  full.Formats = {"iso"};
  full.Platforms = {"linux/amd64", "linux/arm64"};
  full.Registry = "ghcr.io";
  full.Image = "acme/tool";
  full.Dockerfile = "Dockerfile";
  full.Tags = {"latest"};
  full.BuildArgs = {{"A", "1"}};
  full.Package = "tool";
  full.Access = "public";
  full.Tap = "acme/tap";
  full.Formula = "tool";
  full.Bucket = "acme/bucket";
  full.Maintainer = "Me <me@example.com>";
  full.Push = true;
  // A disabled entry with no output still gives an official key, holding enabled alone.
  full.Official = release::OfficialConfig{false, ""};
  EXPECT_EQ(buildExtendedConfig(full), publishers::Loose::parse(R"({
    "config": "c.yml", "formats": ["iso"], "platforms": ["linux/amd64", "linux/arm64"],
    "registry": "ghcr.io", "image": "acme/tool", "dockerfile": "Dockerfile", "tags": ["latest"],
    "build_args": {"A": "1"}, "package": "tool", "access": "public", "tap": "acme/tap",
    "formula": "tool", "bucket": "acme/bucket", "maintainer": "Me <me@example.com>",
    "push": true, "official": {"enabled": false}})"));
  full.Official = release::OfficialConfig{true, "out"};
  EXPECT_EQ(buildExtendedConfig(full)["official"],
            publishers::Loose::parse(R"({"enabled": true, "output": "out"})"));
}

TEST(GetPublisher, ExactNamesOnly) {
  auto gh = getPublisher("github");
  ASSERT_TRUE(gh);
  EXPECT_EQ((*gh)->Name(), "github");
  // The lookup compares the type exactly, so a change of case is enough to fail.
  auto bad = getPublisher("GitHub");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "unsupported publisher type: GitHub");
}

TEST(GetBuilder, GoAndWailsOnly) {
  EXPECT_EQ((*getBuilder("go"))->Name(), "go");
  EXPECT_EQ((*getBuilder("wails"))->Name(), "wails");
  // docker names a publisher, not a kind of project, so it has no builder.
  EXPECT_EQ(getBuilder("docker").error().text(), "unsupported project type: docker");
  EXPECT_EQ(getBuilder("").error().text(), "unsupported project type: ");
}

}  // namespace
}  // namespace nolk::release
