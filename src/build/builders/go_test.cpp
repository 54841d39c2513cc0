#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/paths.h"
#include "build/builders/builders.h"
#include "build/test_support.h"
#include "proc/proc.h"
#include "testing/kit.h"

namespace nolk::build::builders {
namespace {

using ::testing::ElementsAre;
using testsupport::ScopedEnv;

// Reads the whole file and keeps at most n bytes. A shorter file gives a shorter string, so the
// comparison fails instead of throwing.
std::string magic(const std::string& path, size_t n) {
  return nolk::testing::ReadFile(path).substr(0, n);
}

// Real Go toolchain: a stdlib-only program cross-compiled for three OSes.
// The compiled standard library is kept in a cache shared by the test runs.
TEST(GoBuilderTest, CrossCompilesEveryTargetInOrder) {
  if (!proc::LookPath("go")) GTEST_SKIP() << "go missing";
  nolk::testing::TempDir tmp;
  const std::string shared = testsupport::SharedGoDir();
  ScopedEnv cache("GOCACHE", base::Join({shared, "cache"}));
  ScopedEnv path("GOPATH", base::Join({shared, "path"}));
  // Go makes its module cache read-only by default, which gets in the way of deleting it; this
  // flag keeps the files writable.
  ScopedEnv goflags("GOFLAGS", "-modcacherw");
  ScopedEnv goos("GOOS", "plan9");  // the target's own values must win
  const std::string project = tmp.Sub("tool");
  tmp.Write("tool/go.mod", "module example.com/tool\n\ngo 1.19\n");
  tmp.Write("tool/main.go",
            "package main\n\nimport \"fmt\"\n\nfunc main() { fmt.Println(\"tool\") }\n");
  // Name stays empty, so the expected file names come from the last element of the project folder,
  // tool.
  Config cfg{.ProjectDir = project,
             .OutputDir = base::Join({tmp.path(), "dist"}),
             .LDFlags = {"-s", "-w"}};
  auto got =
      GoBuilder().Build({}, cfg, {{"windows", "amd64"}, {"linux", "arm64"}, {"darwin", "arm64"}});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  const std::string dist = tmp.path() + "/dist";
  EXPECT_THAT(got.artifacts,
              ElementsAre(Artifact{dist + "/windows_amd64/tool.exe", "windows", "amd64", ""},
                          Artifact{dist + "/linux_arm64/tool", "linux", "arm64", ""},
                          Artifact{dist + "/darwin_arm64/tool", "darwin", "arm64", ""}));
  EXPECT_EQ(magic(got.artifacts[0].Path, 2), "MZ");
  // The literal is split because a hex escape takes in every hex digit that follows, and the E of
  // ELF is one.
  EXPECT_EQ(magic(got.artifacts[1].Path, 4),
            "\x7f"
            "ELF");
  EXPECT_EQ(magic(got.artifacts[2].Path, 4), std::string("\xcf\xfa\xed\xfe", 4));
}

// Members are initialised in the order they are declared: tmp has to exist before bin, project and
// dist are derived from it, and bin before PATH is built from it. Destruction runs the other way
// round.
struct FakeGo {
  nolk::testing::TempDir tmp;
  nolk::testing::FakeBin bin{tmp.Sub("bin")};
  std::string project = tmp.Sub("app");
  std::string dist = tmp.path() + "/dist";
  ScopedEnv path{"PATH", bin.PathEnv()};

  // go records its environment's target and fails for the architectures named.
  explicit FakeGo(const std::string& failArch = "") {
    // Appending gives one line per call, in call order. The line is written before the failure
    // check below, so a failing call is logged as well. The script creates no binary, so the tests
    // that use it check the reported paths and not files.
    std::string script = "echo \"$GOOS $GOARCH $CGO_ENABLED\" >>" + bin.dir() + "/go.env\n";
    if (!failArch.empty()) {
      // The message on stderr and the status 2 both reappear in the error text that the failure
      // test expects.
      script +=
          "if [ \"$GOARCH\" = " + failArch + " ]; then echo 'compile error' >&2; exit 2; fi\n";
    }
    bin.Add("go", {.script = script});
  }
  std::string envLog() const { return nolk::testing::ReadFile(bin.dir() + "/go.env"); }
};

TEST(GoBuilderTest, CommandLineLinkerFlagsAndEnvironment) {
  FakeGo f;
  // Set to 1 here while the log must show 0 for both targets, which proves that the builder's
  // value overrides an inherited one.
  ScopedEnv cgo("CGO_ENABLED", "1");
  Config cfg{
      .ProjectDir = f.project, .OutputDir = f.dist, .Name = "app.exe", .LDFlags = {"-s", "-w"}};
  auto got = GoBuilder().Build({}, cfg, {{"windows", "amd64"}, {"linux", "amd64"}});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  // A name that already ends in .exe gets no second suffix.
  EXPECT_THAT(f.bin.Calls("go"),
              ElementsAre(ElementsAre("build", "-trimpath", "-ldflags", "-s -w", "-o",
                                      f.dist + "/windows_amd64/app.exe", "."),
                          ElementsAre("build", "-trimpath", "-ldflags", "-s -w", "-o",
                                      f.dist + "/linux_amd64/app.exe", ".")));
  EXPECT_EQ(f.envLog(), "windows amd64 0\nlinux amd64 0\n");
}

// With no linker flags both -ldflags and its value must be absent, rather than an empty value
// being passed.
TEST(GoBuilderTest, EmptyLinkerFlagsPassNoLdflags) {
  FakeGo f;
  Config cfg{.ProjectDir = f.project, .OutputDir = f.dist};
  auto got = GoBuilder().Build({}, cfg, {{"linux", "arm64"}});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  EXPECT_THAT(f.bin.Calls("go"), ElementsAre(ElementsAre("build", "-trimpath", "-o",
                                                         f.dist + "/linux_arm64/app", ".")));
  EXPECT_EQ(got.artifacts[0].Path, f.dist + "/linux_arm64/app");
}

// linux/amd64 succeeds, linux/arm64 exits with 2, and darwin/amd64 would succeed if it were tried,
// so a count of two calls proves that the loop stops at the failure. The artifact finished before
// it stays in the result next to the error.
TEST(GoBuilderTest, FailureOnTheSecondTargetKeepsTheFirst) {
  FakeGo f("arm64");
  Config cfg{.ProjectDir = f.project, .OutputDir = f.dist};
  auto got =
      GoBuilder().Build({}, cfg, {{"linux", "amd64"}, {"linux", "arm64"}, {"darwin", "amd64"}});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(
      got.status.error().text(),
      "builders.GoBuilder.Build: failed to build linux/arm64: go build failed: exit status 2\n"
      "Output: compile error\n");
  EXPECT_THAT(got.artifacts,
              ElementsAre(Artifact{f.dist + "/linux_amd64/app", "linux", "amd64", ""}));
  EXPECT_EQ(f.bin.Calls("go").size(), 2u);  // the third target is not built
}

// Each case has to fail before go is started, which the empty call list at the end confirms.
TEST(GoBuilderTest, Guards) {
  FakeGo f;
  EXPECT_EQ(GoBuilder()
                .Build({}, {.ProjectDir = f.project, .OutputDir = f.dist}, {})
                .status.error()
                .text(),
            "builders.GoBuilder.Build: no targets specified");
  EXPECT_EQ(
      GoBuilder().Build({}, {.ProjectDir = f.project}, {{"linux", "amd64"}}).status.error().text(),
      "builders.GoBuilder.Build: failed to create output directory: mkdir : no such file or "
      "directory");
  // A regular file now occupies the place of the platform folder linux_amd64, so creating that
  // folder fails although dist itself is fine.
  std::string file = f.tmp.Write("dist/linux_amd64", "not a folder");
  auto got =
      GoBuilder().Build({}, {.ProjectDir = f.project, .OutputDir = f.dist}, {{"linux", "amd64"}});
  EXPECT_EQ(got.status.error().text(),
            "builders.GoBuilder.Build: failed to build linux/amd64: failed to create platform "
            "directory: mkdir " +
                file + ": not a directory");
  EXPECT_TRUE(f.bin.Calls("go").empty());
}

// PATH names a single folder without go in it. As nothing ran, the text after "Output: " is empty.
TEST(GoBuilderTest, MissingGoIsReported) {
  nolk::testing::TempDir tmp;
  ScopedEnv path("PATH", tmp.Sub("empty"));
  auto got = GoBuilder().Build({}, {.ProjectDir = tmp.path(), .OutputDir = tmp.path() + "/dist"},
                               {{"linux", "amd64"}});
  EXPECT_EQ(got.status.error().text(),
            "builders.GoBuilder.Build: failed to build linux/amd64: go build failed: exec: \"go\": "
            "executable file not found in $PATH\nOutput: ");
}

// Either go.mod or wails.json is enough for detection; a folder with neither gives false, not an
// error.
TEST(GoBuilderTest, DetectAndName) {
  nolk::testing::TempDir go, wails, none;
  go.Write("go.mod", "module x\n");
  wails.Write("wails.json", "{}");
  EXPECT_TRUE(*GoBuilder().Detect(go.path()));
  EXPECT_TRUE(*GoBuilder().Detect(wails.path()));
  EXPECT_FALSE(*GoBuilder().Detect(none.path()));
  EXPECT_EQ(GoBuilder().Name(), "go");
}

}  // namespace
}  // namespace nolk::build::builders
