/*
 * Runs the whole project build against a small Go project in a temporary folder, with a shell
 * script standing in for the go tool, so no real compiler takes part. Each test sets up its own
 * GoProject, calls Run with the flags under test and compares the outcome: the artifact list or
 * error returned, the calls the fake go recorded, the files left in dist, and the report text.
 * That text gathers in the project's string stream, so a project serves one run; a second would
 * append to the same report.
 */
#include "build/pipeline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "build/test_support.h"
#include "testing/kit.h"

namespace nolk::build {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testsupport::PathExists;
using testsupport::ScopedEnv;

// A Go project in a temporary folder with a fake go that writes each -o
// file (or fails with exit status 2), and no signing identity or key.
struct GoProject {
  // The order of these members matters, because they are initialised from top to bottom: bin and
  // dir are made inside tmp, and dist is built from dir.
  nolk::testing::TempDir tmp;
  nolk::testing::FakeBin bin{tmp.Sub("bin")};
  std::string dir = tmp.Sub("app");
  std::string dist = dir + "/dist";
  ScopedEnv env;
  std::ostringstream out;

  explicit GoProject(bool goFails = false) {
    tmp.Write("app/go.mod", "module example.com/app\n\ngo 1.19\n");
    // The working script looks at one argument at a time. On "-o" the next argument is the output
    // path, so it makes the parent folder and writes "bin <path>" there. The contents thus differ
    // between targets, and the later steps have real files to pack. The failing script writes to
    // stderr and exits with 2, which the error text must repeat.
    std::string script = goFails ? "echo 'compile error' >&2; exit 2\n"
                                 : "while [ $# -gt 0 ]; do\n"
                                   "  if [ \"$1\" = -o ]; then mkdir -p \"$(dirname \"$2\")\"; "
                                   "printf 'bin %s' \"$2\" >\"$2\"; fi\n"
                                   "  shift\n"
                                   "done\n";
    bin.Add("go", {.script = script});
    env.Set("PATH", bin.PathEnv());
    // With these variables cleared, a key or identity set on the developer's machine cannot turn
    // signing on and change the report.
    for (const char* name :
         {"GPG_KEY_ID", "CODESIGN_IDENTITY", "APPLE_ID", "APPLE_TEAM_ID", "APPLE_APP_PASSWORD"}) {
      env.Set(name, nullptr);
    }
  }

  ArtifactsResult Run(ProjectBuildOptions opts) {
    opts.WorkDir = dir;
    // The default is the absolute dist path, not the relative "dist" an empty Output would mean,
    // so expected artifact paths can be written as p.dist plus a name.
    if (opts.Output.empty()) opts.Output = dist;
    return RunProjectBuild(opts, out);
  }
};

// The part of the report before the build starts. {dist} is a placeholder, as the temporary
// folder's name is known only at run time.
const std::string kHeader =
    "Build: Building project\n"
    "  Type:    go\n"
    "  Output:  {dist}\n"
    "  Binary:  app\n"
    "  Targets: linux/amd64, windows/amd64\n"
    "\n";

std::string withDist(std::string text, const std::string& dist) {
  // Replaces the six characters of "{dist}" until none is left. The search starts from the
  // beginning each time, so dist itself must not contain "{dist}" or the loop would not end.
  for (size_t at; (at = text.find("{dist}")) != std::string::npos;) text.replace(at, 6, dist);
  return text;
}

TEST(RunProjectBuildTest, BuildsSignsArchivesAndChecksumsEveryTarget) {
  GoProject p;
  // The stray blanks and the doubled comma are deliberate: the text splits into " linux/amd64 ",
  // "" and " windows/amd64", and the header must still show "linux/amd64, windows/amd64".
  auto got = p.Run({.Targets = " linux/amd64 ,, windows/amd64"});
  ASSERT_TRUE(got.ok()) << got.status.error().text();

  ASSERT_EQ(got.artifacts.size(), 2u);
  EXPECT_EQ(got.artifacts[0].Path, p.dist + "/app_linux_amd64.tar.gz");
  EXPECT_EQ(got.artifacts[1].Path, p.dist + "/app_windows_amd64.zip");
  EXPECT_EQ(got.artifacts[1].OS, "windows");
  // The checksum depends on the archive's bytes, so only its length is fixed here; the values
  // returned are then used to build the expected list and report.
  for (const auto& a : got.artifacts) EXPECT_EQ(a.Checksum.size(), 64u) << a.Path;
  EXPECT_THAT(p.bin.Calls("go"),
              ElementsAre(ElementsAre("build", "-trimpath", "-ldflags", "-s -w", "-o",
                                      p.dist + "/linux_amd64/app", "."),
                          ElementsAre("build", "-trimpath", "-ldflags", "-s -w", "-o",
                                      p.dist + "/windows_amd64/app.exe", ".")));
  // The list's lines are sorted as whole texts.
  std::vector<std::string> lines = {got.artifacts[0].Checksum + "  app_linux_amd64.tar.gz",
                                    got.artifacts[1].Checksum + "  app_windows_amd64.zip"};
  // Each line begins with its checksum, so the file's order follows the checksums and may differ
  // from the order of the targets.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(nolk::testing::ReadFile(p.dist + "/CHECKSUMS.txt"), lines[0] + "\n" + lines[1] + "\n");

  // Paths below the project folder are shown relative to it.
  EXPECT_EQ(p.out.str(), withDist(kHeader, p.dist) +
                             "Success: Built 2 artifact(s)\n"
                             "\n"
                             "  ✓ dist/linux_amd64/app (linux/amd64)\n"
                             "  ✓ dist/windows_amd64/app.exe (windows/amd64)\n"
                             "\n"
                             "Sign: Signing binaries...\n"
                             "\n"
                             "Archive: Creating archives...\n"
                             "  ✓ dist/app_linux_amd64.tar.gz (linux/amd64)\n"
                             "  ✓ dist/app_windows_amd64.zip (windows/amd64)\n"
                             "\n"
                             "Checksum: Computing checksums...\n"
                             "  ✓ dist/app_linux_amd64.tar.gz\n"
                             "    " +
                             got.artifacts[0].Checksum +
                             "\n"
                             "  ✓ dist/app_windows_amd64.zip\n"
                             "    " +
                             got.artifacts[1].Checksum +
                             "\n"
                             "  ✓ dist/CHECKSUMS.txt\n");
}

TEST(RunProjectBuildTest, CIModePrintsNoReportAndReturnsTheSameList) {
  GoProject p;
  auto got = p.Run({.CI = true, .Targets = "linux/amd64,windows/amd64"});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  // The builder's progress lines would go to this stream too, so an empty text shows that the fake
  // build added nothing either.
  EXPECT_EQ(p.out.str(), "");
  ASSERT_EQ(got.artifacts.size(), 2u);
  EXPECT_EQ(got.artifacts[1].Path, p.dist + "/app_windows_amd64.zip");
  EXPECT_FALSE(got.artifacts[1].Checksum.empty());
}

// A failing step ends the run with its own error; only the normal mode
// prints the step's "Error:" line, as the end of the report.
TEST(RunProjectBuildTest, FailingStepPrintsItsErrorLineOnlyOutsideCI) {
  // step is the text expected between "Error: " and the error itself. wantErrorPrefix holds just
  // the start of the error, since the rest may vary with the temporary path.
  struct Case {
    const char* step;
    bool goFails;
    bool archive;
    std::string wantErrorPrefix;
  };
  const Case cases[] = {
      {"Build failed", true, true,
       "builders.GoBuilder.Build: failed to build linux/amd64: go build failed: exit status 2\n"
       "Output: compile error\n"},
      // The checksum list's place is taken by a folder, after a build without archives.
      {"Failed to write CHECKSUMS.txt", false, false, "build.WriteChecksumFile"},
  };
  for (const auto& c : cases) {
    for (bool ci : {false, true}) {
      SCOPED_TRACE(std::string(c.step) + (ci ? " --ci" : ""));
      // A new project for each of the four runs keeps the report of one run out of the next.
      GoProject p(c.goFails);
      // Makes CHECKSUMS.txt a folder with something in it, so it cannot be written as a file. The
      // "Build failed" case has the folder as well, but stops before the checksum step gets there.
      p.tmp.Sub("app/dist/CHECKSUMS.txt/blocker");
      auto got = p.Run({.CI = ci, .Targets = "linux/amd64", .Archive = c.archive});
      ASSERT_FALSE(got.ok());
      // In the checksum case the binary has already been built, yet a failed run must not hand out
      // a partial list.
      EXPECT_TRUE(got.artifacts.empty());
      const std::string text = got.status.error().text();
      EXPECT_THAT(text, ::testing::StartsWith(c.wantErrorPrefix));
      if (ci) {
        EXPECT_EQ(p.out.str(), "");
      } else {
        // The newline before "Error:" proves that the message starts on a line of its own, and
        // EndsWith that nothing is printed after it.
        EXPECT_THAT(p.out.str(),
                    ::testing::EndsWith("\nError: " + std::string(c.step) + ": " + text + "\n"));
      }
    }
  }
}

TEST(RunProjectBuildTest, NoArchiveNoChecksumEndsWithTheRawBinaries) {
  GoProject p;
  auto got = p.Run({.Targets = "linux/arm64", .Archive = false, .Checksum = false, .NoSign = true});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  // The empty last field is the checksum: with that step off, the builder's own entry comes back
  // unchanged.
  EXPECT_THAT(got.artifacts,
              ElementsAre(Artifact{p.dist + "/linux_arm64/app", "linux", "arm64", ""}));
  EXPECT_FALSE(PathExists(p.dist + "/CHECKSUMS.txt"));
  // --no-sign leaves out the signing heading; the report ends with the build.
  EXPECT_THAT(p.out.str(), ::testing::EndsWith("\n  ✓ dist/linux_arm64/app (linux/arm64)\n"));
}

// Failures before the builder runs print nothing in either mode, and a
// missing project type wins over a bad target text.
TEST(RunProjectBuildTest, FolderWithoutMarkersFailsBeforeTheHeader) {
  // The constructor writes go.mod, the folder's only marker file, so deleting it leaves nothing to
  // detect a type from.
  GoProject p;
  ::unlink((p.dir + "/go.mod").c_str());
  // "linux" has no "/arch" part and would fail target parsing too, so the error below shows which
  // check comes first.
  auto got = p.Run({.Targets = "linux"});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.status.error().text(), "no supported project type detected in " + p.dir +
                                           "\nSupported types: go (go.mod), wails (wails.json), "
                                           "node (package.json), php (composer.json)");
  EXPECT_EQ(p.out.str(), "");
  EXPECT_TRUE(p.bin.Calls("go").empty());
}

}  // namespace
}  // namespace nolk::build
