/*
 * Runs the GitHub publisher against a fake `gh` on the search path and compares the exact text it
 * writes and the exact arguments it passes. The fixture ties together a temporary folder, the
 * fake's folder, a project path and an output stream that the context points to. A test installs a
 * gh, sets PATH for its own scope, publishes, then reads the recorded calls or the stream.
 * Failures come from the GH_FAIL variable, a missing gh or one that is not logged in.
 */
#include "release/publishers/github.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "release/publishers/table.h"
#include "testing/kit.h"

namespace nolk::release::publishers {
namespace {

using nolk::testing::ScopedPath;

// Settings held in memory. A test hands its address to Publish, or nullptr to act as a project
// without release settings.
struct FixedConfig : ReleaseConfig {
  std::string repo = "acme/tool";
  std::string GetProjectName() const override { return ""; }
  std::string GetRepository() const override { return repo; }
};

// gh answering the probes; `release create` logs its working folder too.
constexpr const char* kGhScript = R"(case "$1" in
  auth) echo "github.com"; echo "  Logged in to github.com account tester" ;;
  release) [ "$2" = create ] && pwd > "$(dirname "$0")/gh.pwd"; [ -n "$GH_FAIL" ] && exit 1 ;;
esac)";

class GitHubTest : public ::testing::Test {
 protected:
  // Declaration order matters: bin and project are built from tmp, and ctx takes the address of
  // out, so each must come after what it uses.
  testing::TempDir tmp;
  testing::FakeBin bin{tmp.Sub("bin")};
  std::string project = tmp.Sub("project");
  FixedConfig cfg;
  std::ostringstream out;
  Context ctx{.out = &out};

  // The changelog is the part that varies: text leads to `--notes TEXT`, an empty string to
  // `--generate-notes`. The third artifact has no platform or checksum, as a checksum list would
  // not.
  Release release(std::string changelog) {
    return NewRelease("v1.2.0",
                      {{project + "/dist/tool_linux_amd64.tar.gz", "linux", "amd64", "aa"},
                       {project + "/dist/tool_windows_amd64.zip", "windows", "amd64", "bb"},
                       {project + "/dist/CHECKSUMS.txt", "", "", ""}},
                      std::move(changelog), project);
  }
};

TEST_F(GitHubTest, DryRunBlock) {
  bin.Add("gh", {.script = kGhScript});
  ScopedPath path(bin.PathEnv());
  auto pub = NewPublisher("github");
  ASSERT_TRUE(pub);
  EXPECT_EQ(pub->Name(), "github");
  // The two flags are prerelease, then draft: true, false here shows up as "Draft: false" and
  // "Prerelease: true".
  auto st = pub->Publish(ctx, release("## v1.2.0\n\n- a (abc)\n"),
                         NewPublisherConfig("github", true, false, Loose::object()), &cfg, true);
  ASSERT_TRUE(st) << st.error().text();
  // The command is shown without shell quoting, so the changelog's own line breaks appear in it
  // and " --prerelease" begins a new line.
  EXPECT_EQ(out.str(),
            "\n=== DRY RUN: GitHub Release ===\n\n"
            "Repository: acme/tool\n"
            "Version:    v1.2.0\n"
            "Draft:      false\n"
            "Prerelease: true\n"
            "\n"
            "Would create release with command:\n"
            "  gh release create v1.2.0 --repo acme/tool --title v1.2.0 --notes ## v1.2.0\n\n- a (abc)\n"
            " --prerelease\n"
            "\n"
            "Would upload artifacts:\n"
            "  - tool_linux_amd64.tar.gz\n"
            "  - tool_windows_amd64.zip\n"
            "  - CHECKSUMS.txt\n"
            "\n"
            "Changelog:\n---\n## v1.2.0\n\n- a (abc)\n\n---\n"
            "\n=== END DRY RUN ===\n");
  // Only the probes ran.
  EXPECT_EQ(bin.Calls("gh"),
            (std::vector<std::vector<std::string>>{{"--version"}, {"auth", "status"}}));
}

TEST_F(GitHubTest, DryRunWithoutArtifactsHasTwoBlankLinesBeforeTheChangelog) {
  bin.Add("gh", {.script = kGhScript});
  ScopedPath path(bin.PathEnv());
  GitHubPublisher pub;
  Release rel = NewRelease("v1.0.0", {}, "", project);
  ASSERT_TRUE(pub.Publish(ctx, rel, NewPublisherConfig("github", false, false, {}), &cfg, true));
  // With no artifacts their heading and list vanish, but the blank line before that section and
  // the one before the changelog both remain, hence three "\n" in a row.
  EXPECT_NE(out.str().find("--title v1.0.0 --generate-notes\n\n\nChangelog:\n---\n\n---\n"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(out.str().find("Would upload"), std::string::npos);
}

TEST_F(GitHubTest, ProbeFailuresStopEvenADryRun) {
  {
    // The inner block ends this PATH before the fake gh is added and a second PATH is set below.
    ScopedPath path(bin.OnlyPathEnv());  // no gh at all
    GitHubPublisher pub;
    auto st = pub.Publish(ctx, release("x"), NewPublisherConfig("github", false, false, {}), &cfg, true);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "github: gh CLI not found. Install it from https://cli.github.com");
  }
  // This gh gives the same answer to both probes, so `--version` passes and the login check is
  // what stops the run.
  bin.Add("gh", {.stdout_text = "You are not logged into any GitHub hosts.\n"});
  ScopedPath path(bin.PathEnv());
  GitHubPublisher pub;
  auto st = pub.Publish(ctx, release("x"), NewPublisherConfig("github", false, false, {}), &cfg, true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "github: not authenticated with gh CLI. Run 'gh auth login' first");
  // Empty because the probes come before the dry-run block is begun.
  EXPECT_EQ(out.str(), "");
}

TEST_F(GitHubTest, CreatesTheReleaseWithEveryArtifactInTheProjectFolder) {
  bin.Add("gh", {.script = kGhScript});
  ScopedPath path(bin.PathEnv());
  GitHubPublisher pub;
  auto st = pub.Publish(ctx, release(""), NewPublisherConfig("github", true, true, {}), &cfg, false);
  ASSERT_TRUE(st) << st.error().text();
  auto calls = bin.Calls("gh");
  // Two probes, then the creation, so the call of interest is at index 2. The size is asserted
  // first because indexing past the end would be undefined.
  ASSERT_EQ(calls.size(), 3u);
  // Options come first and the artifact paths last, in the order the release lists them.
  EXPECT_EQ(calls[2], (std::vector<std::string>{
                          "release", "create", "v1.2.0", "--repo", "acme/tool", "--title", "v1.2.0",
                          "--generate-notes", "--draft", "--prerelease",
                          project + "/dist/tool_linux_amd64.tar.gz",
                          project + "/dist/tool_windows_amd64.zip", project + "/dist/CHECKSUMS.txt"}));
  // The script's `pwd` wrote this file beside the fake gh; the newline is the one pwd prints.
  EXPECT_EQ(testing::ReadFile(bin.dir() + "/gh.pwd"), project + "\n");
  EXPECT_EQ(out.str(), "");  // gh speaks for itself
}

TEST_F(GitHubTest, CreationFailure) {
  bin.Add("gh", {.script = kGhScript});
  ScopedPath path(bin.PathEnv());
  // The script looks at GH_FAIL only under `release`, so both probes still pass and the creation
  // itself fails.
  setenv("GH_FAIL", "1", 1);
  GitHubPublisher pub;
  auto st = pub.Publish(ctx, release("notes"), NewPublisherConfig("github", false, false, {}), &cfg, false);
  // Cleared before the asserts: a failed ASSERT returns from the test and would leave the variable
  // set for later tests in the process.
  unsetenv("GH_FAIL");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "github.Publish: gh release create failed: exit status 1");
}

TEST_F(GitHubTest, RepositoryFromTheCheckoutWhenTheSettingsHaveNone) {
  bin.Add("gh", {.script = kGhScript});
  ScopedPath path(bin.PathEnv());
  testing::GitFixture git(tmp.path());
  auto dir = git.Repo("tool").Commit("a.txt").Build();
  git.Git(dir, {"remote", "add", "origin", "ssh://git@github.com/acme/tool.git"});
  GitHubPublisher pub;
  Release rel = NewRelease("v1.0.0", {}, "", dir);
  auto st = pub.Publish(ctx, rel, NewPublisherConfig("github", false, false, {}), nullptr, true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            "github.Publish: could not determine repository: not a GitHub URL: "
            "ssh://git@github.com/acme/tool.git");
}

TEST_F(GitHubTest, UploadArtifact) {
  bin.Add("gh", {.script = kGhScript});
  ScopedPath path(bin.PathEnv());
  ASSERT_TRUE(UploadArtifact(ctx, "acme/tool", "v1.0.0", "dist/linuxkit/x.iso"));
  // Only the last recorded call is compared. The relative path must reach gh unchanged.
  EXPECT_EQ(bin.Calls("gh").back(), (std::vector<std::string>{"release", "upload", "v1.0.0",
                                                              "dist/linuxkit/x.iso", "--repo",
                                                              "acme/tool"}));
  setenv("GH_FAIL", "1", 1);
  auto st = UploadArtifact(ctx, "acme/tool", "v1.0.0", "dist/linuxkit/x.iso");
  unsetenv("GH_FAIL");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            "github.UploadArtifact: failed to upload dist/linuxkit/x.iso: exit status 1");
}

// The lookup is exact and case-sensitive, and an unknown type yields a null pointer rather than an
// error, so callers have to test the result.
TEST(PublisherTable, UnknownTypesHaveNoPublisher) {
  EXPECT_EQ(NewPublisher("ftp"), nullptr);
  EXPECT_EQ(NewPublisher("GitHub"), nullptr);
  EXPECT_NE(NewPublisher("github"), nullptr);
}

}  // namespace
}  // namespace nolk::release::publishers
