/*
 * Drives TaskfileBuilder against a fake task program, so no real go-task is needed. FakeTask
 * plants a script that logs the variables it sees and then runs shell lines chosen by the test to
 * leave files behind. The cases compare three views of one build: the arguments recorded by the
 * fake, the environment log, and the artifacts picked up from the output folder. The later cases
 * cover a failing run, a missing tool and the file names that mark a Taskfile project.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build/builders/builder_fixture.h"
#include "build/builders/builders.h"
#include "build/test_support.h"
#include "testing/kit.h"

namespace nolk::build::builders {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testsupport::ScopedEnv;

struct FakeTask : testsupport::BuilderFixture {
  // task records the variables it got through its environment, then runs make.
  explicit FakeTask(const std::string& make = "") : BuilderFixture("proj", "proj/dist") {
    // The form ${GOOS-unset} prints "unset" for a variable that does not exist but nothing for an
    // empty one, so the log tells "not passed" from "passed empty". The line is appended with >>,
    // which leaves one line per run in call order.
    bin.Add("task", {.script = "echo \"GOOS=${GOOS-unset} GOARCH=${GOARCH-unset} "
                               "OUTPUT_DIR=${OUTPUT_DIR-unset} NAME=${NAME-unset} "
                               "VERSION=${VERSION-unset} in $(basename \"$PWD\")\" >>" +
                               bin.dir() + "/task.env\n" + make});
  }
  std::string env() const { return nolk::testing::ReadFile(bin.dir() + "/task.env"); }
  ArtifactsResult build(Config cfg, std::vector<Target> targets) {
    return Build(TaskfileBuilder(), std::move(cfg), targets);
  }
};

TEST(TaskfileBuilderTest, WithoutTargetsTakesThePlainFilesOfTheOutputFolder) {
  // Of these five entries just app and b-tool may come back: the hidden file, the checksum list
  // and the sub folder are there to be left out.
  FakeTask f("cd dist && touch app .hidden CHECKSUMS.txt b-tool && mkdir -p sub");
  auto got = f.build({}, {});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  EXPECT_THAT(f.bin.Calls("task"), ElementsAre(ElementsAre("build")));
  // With an empty config and no targets none of the five variables may reach the tool, and "in
  // proj" shows it ran in the project folder.
  EXPECT_EQ(f.env(), "GOOS=unset GOARCH=unset OUTPUT_DIR=unset NAME=unset VERSION=unset in proj\n");
  EXPECT_EQ(f.out.str(), "Running task build\n");
  EXPECT_THAT(got.artifacts, ElementsAre(Artifact{f.dist + "/app", "", "", ""},
                                         Artifact{f.dist + "/b-tool", "", "", ""}));
}

TEST(TaskfileBuilderTest, PerTargetVariablesAndPatternOrder) {
  FakeTask f(
      "mkdir -p \"$OUTPUT_DIR\" && cd \"$OUTPUT_DIR\" && "
      "touch \"app-$GOOS-$GOARCH\" \"app_${GOOS}_$GOARCH\" \"other-$GOARCH.txt\"");
  // This folder lies outside proj/dist, so the test also shows that a configured OutputDir is used
  // and that the artifacts are looked up there.
  const std::string out = f.tmp.path() + "/out";
  auto got = f.build({.OutputDir = out, .Name = "app", .Version = "1.0.0"},
                     {{"linux", "amd64"}, {"darwin", "arm64"}});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  EXPECT_THAT(f.bin.Calls("task"),
              ElementsAre(ElementsAre("build", "GOOS=linux", "GOARCH=amd64", "OUTPUT_DIR=" + out,
                                      "NAME=app", "VERSION=1.0.0"),
                          ElementsAre("build", "GOOS=darwin", "GOARCH=arm64", "OUTPUT_DIR=" + out,
                                      "NAME=app", "VERSION=1.0.0")));
  // The variables must arrive through the environment as well as in the arguments checked above.
  EXPECT_EQ(f.env(), "GOOS=linux GOARCH=amd64 OUTPUT_DIR=" + out +
                         " NAME=app VERSION=1.0.0 in proj\n"
                         "GOOS=darwin GOARCH=arm64 OUTPUT_DIR=" +
                         out + " NAME=app VERSION=1.0.0 in proj\n");
  EXPECT_EQ(f.out.str(),
            "Running task build for linux/amd64\nRunning task build for darwin/arm64\n");
  // The "-" pattern wins over "_"; the arch-only pattern matches other-amd64.txt
  // too but is never reached.
  EXPECT_THAT(got.artifacts,
              ElementsAre(Artifact{out + "/app-linux-amd64", "linux", "amd64", ""},
                          Artifact{out + "/app-darwin-arm64", "darwin", "arm64", ""}));
}

TEST(TaskfileBuilderTest, LaterPatternsAndTargetsWithoutOutputs) {
  // For amd64 two files share one pattern and both are taken. For arm64 the folder q-linux-arm64
  // fits an earlier pattern but is no file, so the search goes on to z-arm64. For riscv64 the case
  // statement matches nothing and exits 0, which adds no artifact and no error.
  FakeTask f(
      "cd dist && case $GOARCH in amd64) touch x_linux_amd64 y_linux_amd64;; "
      "arm64) touch z-arm64 && mkdir -p q-linux-arm64;; esac");
  auto got = f.build({}, {{"linux", "amd64"}, {"linux", "arm64"}, {"linux", "riscv64"}});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  EXPECT_THAT(got.artifacts, ElementsAre(Artifact{f.dist + "/x_linux_amd64", "linux", "amd64", ""},
                                         Artifact{f.dist + "/y_linux_amd64", "linux", "amd64", ""},
                                         Artifact{f.dist + "/z-arm64", "linux", "arm64", ""}));
}

TEST(TaskfileBuilderTest, FailureGivesNoArtifacts) {
  // The first target leaves a file and the second exits with 5, yet the result must be empty. The
  // final "exit 0" is needed: for amd64 the failed [ ] test would otherwise be the script's last
  // status, and the first target would fail with 1.
  FakeTask f("touch dist/app-linux-amd64; [ \"$GOARCH\" = arm64 ] && exit 5; exit 0");
  auto got = f.build({}, {{"linux", "amd64"}, {"linux", "arm64"}});
  EXPECT_EQ(got.status.error().text(), "taskfile.Build: task build failed: exit status 5");
  EXPECT_THAT(got.artifacts, IsEmpty());
}

TEST(TaskfileBuilderTest, MissingTool) {
  nolk::testing::TempDir tmp;
  ScopedEnv path("PATH", tmp.Sub("empty"));
  // An empty PATH folder does not hide a tool that LookupTool finds elsewhere, and the expected
  // error could not occur then.
  if (!LookupTool("task").empty()) GTEST_SKIP() << "task installed in a fixed folder";
  EXPECT_EQ(
      TaskfileBuilder().Build({}, {.ProjectDir = tmp.path()}, {}).status.error().text(),
      "taskfile: task CLI not found. Install with: brew install go-task (macOS), go install "
      "github.com/go-task/task/v3/cmd/task@latest, or see https://taskfile.dev/installation/");
}

TEST(TaskfileBuilderTest, Detect) {
  for (const char* name :
       {"Taskfile.yml", "Taskfile.yaml", "Taskfile", "taskfile.yml", "taskfile.yaml"}) {
    nolk::testing::TempDir tmp;
    tmp.Write(name, "version: '3'\n");
    EXPECT_TRUE(*TaskfileBuilder().Detect(tmp.path())) << name;
  }
  // The match is on exact spelling: an all-capitals name must not count.
  nolk::testing::TempDir none;
  none.Write("TASKFILE.YML", "");
  EXPECT_FALSE(*TaskfileBuilder().Detect(none.path()));
  EXPECT_EQ(TaskfileBuilder().Name(), "taskfile");
}

}  // namespace
}  // namespace nolk::build::builders
