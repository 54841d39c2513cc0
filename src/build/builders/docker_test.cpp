/*
 * Runs DockerBuilder against a scripted docker program and checks the argument lists it receives,
 * the printed text, the artifacts and the error texts. FakeDocker installs the script through the
 * fixture's bin, which records the calls, and its two exit statuses decide how the inspect and
 * build steps end. A build test sets up the fake, calls build, then reads the recorded calls back,
 * either whole to check the order of the probes or through buildCall for the build step alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include "build/builders/builder_fixture.h"
#include "build/builders/builders.h"
#include "build/test_support.h"
#include "testing/kit.h"

namespace nolk::build::builders {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testsupport::ScopedEnv;

// docker answers the probes; the exit status of "buildx inspect" is set per test.
struct FakeDocker : testsupport::BuilderFixture {
  // The script looks at the first two arguments joined by a space. A call that matches neither
  // case, such as "--version" or "buildx create", falls through and exits 0.
  explicit FakeDocker(int inspectStatus = 0, int buildStatus = 0) : BuilderFixture("app", "dist") {
    bin.Add("docker", {.script = "case \"$1 $2\" in\n"
                                 "  'buildx inspect') exit " +
                                 std::to_string(inspectStatus) +
                                 ";;\n"
                                 "  'buildx build') exit " +
                                 std::to_string(buildStatus) +
                                 ";;\n"
                                 "esac"});
    tmp.Write("app/Dockerfile", "FROM scratch\n");
  }
  ArtifactsResult build(Config cfg, std::vector<Target> targets) {
    if (cfg.OutputDir.empty()) cfg.OutputDir = dist;
    return Build(DockerBuilder(), std::move(cfg), targets);
  }
  // Returns the arguments of the first "buildx build" call, without the program name. An empty
  // vector means the build step was never reached.
  std::vector<std::string> buildCall() {
    for (const auto& call : bin.Calls("docker")) {
      // The size check comes first because "docker --version" is recorded with a single argument,
      // so call[1] would be out of range.
      if (call.size() > 1 && call[0] == "buildx" && call[1] == "build") return call;
    }
    return {};
  }
};

TEST(DockerBuilderTest, OnePlatformLoadsWithVersionTags) {
  FakeDocker f;
  auto got = f.build({.Version = "1.2.0"}, {{"linux", "arm64"}});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  // Comparing the whole list fixes the order: CLI probe, buildx probe, builder probe, then the
  // build. No create call appears because inspect exits 0.
  EXPECT_THAT(
      f.bin.Calls("docker"),
      ElementsAre(ElementsAre("--version"), ElementsAre("buildx", "version"),
                  ElementsAre("buildx", "inspect", "--bootstrap"),
                  ElementsAreArray(std::vector<std::string>{
                      "buildx", "build", "--platform", "linux/arm64", "-t", "ghcr.io/app:latest",
                      "-t", "ghcr.io/app:1.2.0", "-f", f.project + "/Dockerfile", "--build-arg",
                      "VERSION=1.2.0", "--load", f.project})));
  // Path holds the first tag, an image reference and not a file; the version tag adds no second
  // artifact.
  EXPECT_THAT(got.artifacts, ElementsAre(Artifact{"ghcr.io/app:latest", "linux", "arm64", ""}));
  EXPECT_EQ(f.out.str(),
            "Building Docker image: app\n  Platforms: linux/arm64\n"
            "  Tags: ghcr.io/app:latest, ghcr.io/app:1.2.0\n");
}

TEST(DockerBuilderTest, TwoPlatformsExportOciUnlessPushed) {
  FakeDocker f;
  auto got = f.build({.Image = "brennik/tool"}, {{"linux", "amd64"}, {"linux", "arm64"}});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  // Both platforms go into one build call, joined by a comma. With no Version there is just the
  // latest tag and no VERSION build argument, and the slash in the image name carries over into
  // the tar path.
  EXPECT_EQ(f.buildCall(),
            (std::vector<std::string>{"buildx", "build", "--platform", "linux/amd64,linux/arm64",
                                      "-t", "ghcr.io/brennik/tool:latest", "-f",
                                      f.project + "/Dockerfile", "--output",
                                      "type=oci,dest=" + f.dist + "/brennik/tool.tar", f.project}));
  EXPECT_EQ(got.artifacts.size(), 2u);

  FakeDocker p;
  ASSERT_TRUE(p.build({.Push = true}, {{"linux", "amd64"}, {"linux", "arm64"}}).ok());
  auto call = p.buildCall();
  // The project folder is the last argument, so end()[-2] is the output option just before it.
  EXPECT_EQ(call.end()[-2], "--push");
  // Counts cannot be negative, so a sum of 0 proves that both options are absent.
  EXPECT_EQ(std::count(call.begin(), call.end(), "--load") +
                std::count(call.begin(), call.end(), "--output"),
            0);

  // A single platform would otherwise get --load; Push takes precedence over it.
  FakeDocker q;
  ASSERT_TRUE(q.build({.Push = true}, {{"linux", "amd64"}}).ok());
  EXPECT_EQ(q.buildCall().end()[-2], "--push");
}

TEST(DockerBuilderTest, TagsRegistryAndBuildArgsTakeTheVersion) {
  FakeDocker f;
  // Both spellings of the placeholder are replaced: with Version "2", "v{{.Version}}" gives v2 and
  // "{{Version}}-x" gives 2-x. Tags given here take the place of latest and the plain version tag,
  // while VERSION=2 is still passed next to the configured APP argument.
  auto got = f.build({.Name = "svc",
                      .Version = "2",
                      .Dockerfile = f.project + "/Dockerfile",
                      .Registry = "registry.example.com",
                      .Tags = {"v{{.Version}}", "{{Version}}-x"},
                      .BuildArgs = {{"APP", "a-{{.Version}}"}}},
                     {{"linux", "amd64"}});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  EXPECT_EQ(f.buildCall(),
            (std::vector<std::string>{
                "buildx", "build", "--platform", "linux/amd64", "-t", "registry.example.com/svc:v2",
                "-t", "registry.example.com/svc:2-x", "-f", f.project + "/Dockerfile",
                "--build-arg", "APP=a-2", "--build-arg", "VERSION=2", "--load", f.project}));
  EXPECT_EQ(got.artifacts[0].Path, "registry.example.com/svc:v2");
}

TEST(DockerBuilderTest, NoTargetsBuildsAmd64AndReturnsNoArtifacts) {
  FakeDocker f;
  // Without targets the build falls back to linux/amd64, but the artifact list follows the
  // requested targets and stays empty.
  auto got = f.build({}, {});
  ASSERT_TRUE(got.ok()) << got.status.error().text();
  EXPECT_THAT(got.artifacts, IsEmpty());
  auto call = f.buildCall();
  // Ends the test on a short or empty call before the indexing below can run past its end.
  ASSERT_GE(call.size(), 4u);
  EXPECT_EQ(call[3], "linux/amd64");
  EXPECT_EQ(call.end()[-2], "--load");
}

TEST(DockerBuilderTest, CreatesABuilderWhenInspectFails) {
  FakeDocker f(1);
  ASSERT_TRUE(f.build({}, {{"linux", "amd64"}}).ok());
  auto calls = f.bin.Calls("docker");
  // The five calls are --version, buildx version, inspect, create and build, which puts create at
  // index 3.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_THAT(calls[3], ElementsAre("buildx", "create", "--use", "--bootstrap"));
}

TEST(DockerBuilderTest, Failures) {
  {
    nolk::testing::TempDir tmp;
    ScopedEnv path("PATH", tmp.Sub("empty"));
    EXPECT_EQ(DockerBuilder()
                  .Build({}, {.ProjectDir = tmp.path(), .OutputDir = "d"}, {})
                  .status.error()
                  .text(),
              "docker: docker CLI not found. Install it from https://docs.docker.com/get-docker/");
  }
  {
    FakeDocker f;
    // Passes "--version" but fails each buildx call, so the error must come from the second probe
    // and not the first.
    f.bin.Add("docker", {.script = "[ \"$1\" = buildx ] && exit 1; exit 0"});
    EXPECT_EQ(f.build({}, {}).status.error().text(),
              "docker: buildx is not available. Install it from https://github.com/docker/buildx");
  }
  {
    FakeDocker f;
    // Matching on $2 alone lets "buildx version" through, while inspect and create both exit 4. A
    // failed inspect merely leads to create, whose status ends up in the message.
    f.bin.Add("docker", {.script = "case \"$2\" in inspect|create) exit 4;; esac"});
    EXPECT_EQ(f.build({}, {}).status.error().text(),
              "docker: failed to create buildx builder: exit status 4");
  }
  {
    FakeDocker f;
    EXPECT_EQ(f.build({.Dockerfile = "missing/Dockerfile"}, {}).status.error().text(),
              "docker.Build: Dockerfile not found: missing/Dockerfile");
    // The Dockerfile is checked before the output folder is made, so a wrong path leaves nothing
    // behind.
    EXPECT_TRUE(f.buildCall().empty());
    EXPECT_FALSE(testsupport::PathExists(f.dist));
  }
  {
    FakeDocker f(0, 1);
    auto got = f.build({}, {{"linux", "amd64"}});
    EXPECT_EQ(got.status.error().text(), "docker.Build: buildx build failed: exit status 1");
    EXPECT_THAT(got.artifacts, IsEmpty());
  }
}

TEST(DockerBuilderTest, Detect) {
  nolk::testing::TempDir with, without;
  with.Write("Dockerfile", "FROM scratch\n");
  EXPECT_TRUE(*DockerBuilder().Detect(with.path()));
  EXPECT_FALSE(*DockerBuilder().Detect(without.path()));
  EXPECT_EQ(DockerBuilder().Name(), "docker");
}

}  // namespace
}  // namespace nolk::build::builders
