/*
 * Runs WailsBuilder against fake wails3, npm, pnpm, yarn and bun programs. The fakes write to one
 * shared order log, which lets a case check which package manager was chosen, which steps ran and
 * that they came before the wails3 calls. The shell lines given to FakeWails decide what appears
 * in a target's output folder, and the cases then check which entry is reported as the artifact.
 * Failures of the tools are checked by their full error text.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/paths.h"
#include "build/builders/builder_fixture.h"
#include "build/builders/builders.h"
#include "build/test_support.h"
#include "testing/kit.h"

namespace nolk::build::builders {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::ScopedEnv;

// wails3 and the package managers append their name to one order file, so
// the order of calls across programs can be checked. The wails3 fake runs
// the given shell lines with $OUT set to its -o folder.
struct FakeWails : testsupport::BuilderFixture {
  // The default leaves one executable named after the project folder, which is enough for a linux
  // target to succeed.
  explicit FakeWails(
      const std::string& makeOutputs = "touch \"$OUT/myapp\"; chmod +x \"$OUT/myapp\"")
      : BuilderFixture("myapp", "dist") {
    const std::string order = bin.dir() + "/order";
    // The builder calls "wails3 build -o <folder>", so $3 is the output folder. The log line comes
    // first in the script, so a run that then fails is still recorded.
    bin.Add("wails3",
            {.script = "echo \"wails3 $GOOS/$GOARCH\" >>" + order + "\nOUT=$3\n" + makeOutputs});
    for (const char* pm : {"npm", "pnpm", "yarn", "bun"}) {
      bin.Add(pm,
              {.script = std::string("echo \"") + pm + " $* in $(basename \"$PWD\")\" >>" + order});
    }
  }
  // The log does not exist until a fake has run, so a missing file reads as "no calls".
  std::string order() const {
    std::string p = bin.dir() + "/order";
    return testsupport::PathExists(p) ? nolk::testing::ReadFile(p) : "";
  }
  // No Name is given here, so buildTarget takes it from the project folder, and the expected files
  // are called myapp.
  ArtifactsResult build(std::vector<Target> targets) {
    return Build(WailsBuilder(), {.OutputDir = dist}, targets);
  }
};

TEST(WailsBuilderTest, PnpmInstallsThenBuildsOnceBeforeAnyTarget) {
  FakeWails f;
  f.tmp.Write("myapp/frontend/pnpm-lock.yaml", "");
  f.tmp.Write("myapp/frontend/yarn.lock", "");  // pnpm comes first in the table
  auto got = f.build({{"linux", "amd64"}, {"linux", "arm64"}});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  // Two targets but one install and one frontend build: both must be finished before the first
  // wails3 run.
  EXPECT_EQ(f.order(),
            "pnpm install in frontend\npnpm run build in frontend\n"
            "wails3 linux/amd64\nwails3 linux/arm64\n");
  EXPECT_THAT(f.bin.Calls("wails3"),
              ElementsAre(ElementsAre("build", "-o", f.dist + "/linux_amd64"),
                          ElementsAre("build", "-o", f.dist + "/linux_arm64")));
  EXPECT_THAT(got.artifacts,
              ElementsAre(Artifact{f.dist + "/linux_amd64/myapp", "linux", "amd64", ""},
                          Artifact{f.dist + "/linux_arm64/myapp", "linux", "arm64", ""}));
}

TEST(WailsBuilderTest, FrontendStepsFollowWhatIsThere) {
  struct Case {
    const char* desc;
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    std::string want;
  } cases[] = {
      {"node_modules present: only the build",
       {"frontend/pnpm-lock.yaml"},
       {"frontend/node_modules"},
       "pnpm run build in frontend\nwails3 linux/amd64\n"},
      {"no frontend: neither", {}, {}, "wails3 linux/amd64\n"},
      {"no lock file: npm",
       {},
       {"frontend"},
       "npm install in frontend\nnpm run build in frontend\nwails3 linux/amd64\n"},
      {"bun first",
       {"frontend/bun.lockb", "frontend/package-lock.json"},
       {},
       "bun install in frontend\nbun run build in frontend\nwails3 linux/amd64\n"},
      {"a folder named like a lock file does not count",
       {"frontend/yarn.lock"},
       {"frontend/pnpm-lock.yaml"},
       "yarn install in frontend\nyarn run build in frontend\nwails3 linux/amd64\n"},
  };
  for (const auto& c : cases) {
    // A new fixture per case keeps the order log and the project folder free of the previous
    // case's entries.
    FakeWails f;
    for (const auto& file : c.files) f.tmp.Write("myapp/" + file, "");
    for (const auto& dir : c.dirs) f.tmp.Sub("myapp/" + dir);
    auto got = f.build({{"linux", "amd64"}});
    ASSERT_TRUE(got.ok()) << c.desc << ": " << got.status.error().text();
    EXPECT_EQ(f.order(), c.want) << c.desc;
  }
}

TEST(WailsBuilderTest, FrontendFailuresCarryTheOutput) {
  FakeWails f;
  // Replaces the npm fake set up by the constructor with one that fails.
  f.bin.Add("npm", {.stdout_text = "npm ERR! missing script\n", .exit_code = 1});
  // With node_modules in place the install is skipped, so the failing step is the frontend build.
  // The second half has no such folder and fails in the install instead.
  f.tmp.Sub("myapp/frontend/node_modules");
  auto got = f.build({{"linux", "amd64"}});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(
      got.status.error().text(),
      "builders.WailsBuilder.Build: failed to build frontend: npm run build failed: exit status "
      "1\nOutput: npm ERR! missing script\n");
  EXPECT_THAT(got.artifacts, IsEmpty());
  // A broken frontend must stop the run before wails3 is started at all.
  EXPECT_TRUE(f.bin.Calls("wails3").empty());

  FakeWails g;
  g.bin.Add("yarn", {.stdout_text = "offline", .exit_code = 3});
  g.tmp.Write("myapp/frontend/yarn.lock", "");
  // The tool's output is carried over as it was written: "offline" has no final line break, so the
  // error text has none either.
  EXPECT_EQ(g.build({{"linux", "amd64"}}).status.error().text(),
            "builders.WailsBuilder.Build: failed to install frontend dependencies: yarn install "
            "failed: exit status 3\nOutput: offline");
}

TEST(WailsBuilderTest, OutputCandidates) {
  struct Case {
    const char* desc;
    Target target;
    std::string make;  // shell lines run by the wails3 fake in $OUT
    std::string want;  // relative to the per-target folder
  } cases[] = {
      {"darwin dmg before app",
       {"darwin", "arm64"},
       "mkdir -p \"$OUT/myapp.app\"; touch \"$OUT/myapp.dmg\"",
       "myapp.dmg"},
      {"darwin app folder only", {"darwin", "arm64"}, "mkdir -p \"$OUT/myapp.app\"", "myapp.app"},
      {"windows installer first",
       {"windows", "amd64"},
       "touch \"$OUT/myapp.exe\" \"$OUT/myapp-installer.exe\"",
       "myapp-installer.exe"},
      {"windows plain exe",
       {"windows", "amd64"},
       "touch \"$OUT/myapp.exe\" \"$OUT/a.exe\"",
       "myapp.exe"},
      {"windows any exe in name order",
       {"windows", "amd64"},
       "touch \"$OUT/a.json\" \"$OUT/b.txt\" \"$OUT/c.exe\" \"$OUT/d.exe\"",
       "c.exe"},
      {"linux other name: first executable, .go and .json skipped",
       {"linux", "amd64"},
       "touch \"$OUT/a.go\" \"$OUT/b.json\" \"$OUT/c.txt\" \"$OUT/e\" \"$OUT/d\";"
       " chmod +x \"$OUT/a.go\" \"$OUT/b.json\" \"$OUT/e\" \"$OUT/d\"",
       "d"},
      {"linux folder counts",
       {"linux", "amd64"},
       "touch \"$OUT/z\"; chmod +x \"$OUT/z\"; mkdir \"$OUT/m\"",
       "m"},
  };
  for (const auto& c : cases) {
    FakeWails f(c.make);
    auto got = f.build({c.target});
    ASSERT_TRUE(got.ok()) << c.desc << ": " << got.status.error().text();
    // Several suitable files may lie in the folder, but a target gives exactly one artifact.
    ASSERT_EQ(got.artifacts.size(), 1u) << c.desc;
    EXPECT_EQ(got.artifacts[0].Path,
              base::Join({f.dist, c.target.OS + "_" + c.target.Arch, c.want}))
        << c.desc;
  }
}

TEST(WailsBuilderTest, NoArtifactAndWailsFailure) {
  // Neither file qualifies: readme.txt has no execute bit and main.go is skipped by suffix, so a
  // wails3 run that exits 0 still ends in an error.
  FakeWails f("touch \"$OUT/readme.txt\" \"$OUT/main.go\"");
  auto got = f.build({{"linux", "amd64"}});
  EXPECT_EQ(got.status.error().text(),
            "builders.WailsBuilder.Build: failed to build linux/amd64: failed to find build "
            "artifact: no artifact found in " +
                f.dist + "/linux_amd64");

  FakeWails g("echo 'wails: no wails.json' ; exit 1");
  auto bad = g.build({{"darwin", "amd64"}, {"linux", "amd64"}});
  EXPECT_EQ(bad.status.error().text(),
            "builders.WailsBuilder.Build: failed to build darwin/amd64: wails3 build failed: exit "
            "status 1\nOutput: wails: no wails.json\n");
  // The second target is not tried after the first has failed.
  EXPECT_EQ(g.bin.Calls("wails3").size(), 1u);
}

TEST(WailsBuilderTest, GuardsAndDetect) {
  FakeWails f;
  EXPECT_EQ(f.build({}).status.error().text(), "builders.WailsBuilder.Build: no targets specified");
  // Calls the builder directly, because the build helper sets OutputDir and this check needs it
  // empty. The empty path shows in the message as "mkdir :" followed by the system's error.
  EXPECT_EQ(WailsBuilder()
                .Build({}, {.ProjectDir = f.project}, {{"linux", "amd64"}})
                .status.error()
                .text(),
            "builders.WailsBuilder.Build: failed to create output directory: mkdir : no such file "
            "or directory");
  f.tmp.Write("myapp/wails.json", "{}");
  EXPECT_TRUE(*WailsBuilder().Detect(f.project));
  // The parent folder holds the project but no wails.json itself, so detection must not look into
  // subfolders.
  EXPECT_FALSE(*WailsBuilder().Detect(f.tmp.path()));
  EXPECT_EQ(WailsBuilder().Name(), "wails");
}

}  // namespace
}  // namespace nolk::build::builders
