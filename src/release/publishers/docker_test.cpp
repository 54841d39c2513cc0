/*
 * Runs the Docker publisher against a fake docker program and compares what it prints, which
 * commands it starts and which errors it returns. The fixture writes a project with a Dockerfile,
 * and each test installs a fake whose script decides which step fails. Tests then read the text in
 * out and the recorded argument lists in bin. The argument builders are also tested directly,
 * without a fixture or any process.
 */
#include "release/publishers/docker.h"

#include "release/publishers/table.h"
#include "release/publishers/test_support.h"

namespace nolk::release::publishers {
namespace {

using Calls = std::vector<std::vector<std::string>>;

class DockerTest : public test::PublisherTest {
 protected:
  // This override replaces the base SetUp, so the base one has to be called by hand before its
  // members are used. The Dockerfile must exist because Publish refuses a missing one, even in a
  // dry run.
  void SetUp() override {
    PublisherTest::SetUp();
    tmp.Write("project/Dockerfile", "FROM scratch\n");
  }
  // Gets the publisher through the table instead of constructing it, so every test here also
  // checks that "docker" is registered under that name. A null rel stands for having no release
  // settings.
  Status Publish(Loose ext, bool dryRun, const ReleaseConfig* rel) {
    auto pub = NewPublisher("docker");
    EXPECT_EQ(pub->Name(), "docker");
    return pub->Publish(ctx, test::FixtureRelease(project),
                        NewPublisherConfig("docker", false, false, std::move(ext)), rel, dryRun);
  }
  Status Publish(Loose ext, bool dryRun) { return Publish(std::move(ext), dryRun, &cfg); }
};

TEST_F(DockerTest, DryRunBlock) {
  bin.Add("docker");
  // N is a number, not a string, so it is dropped: it appears neither as a --build-arg nor in the
  // list of build arguments.
  ASSERT_TRUE(Publish({{"build_args", {{"GO", "1.22"}, {"REV", "{{.Version}}-x"}, {"N", 1}}}}, true));
  std::string df = project + "/Dockerfile";
  // REV shows the difference between the two places: the command holds the resolved "v1.2.3-x",
  // while the list at the end shows the configured "{{.Version}}-x". VERSION is added by the
  // publisher after the configured arguments, so it is in the command but not in the list.
  EXPECT_EQ(out.str(),
            "\n=== DRY RUN: Docker Build & Push ===\n\n"
            "Version:       v1.2.3\n"
            "Registry:      ghcr.io\n"
            "Image:         acme/tool\n"
            "Dockerfile:    " + df + "\n"
            "Platforms:     linux/amd64, linux/arm64\n"
            "\n"
            "Tags to be applied:\n"
            "  - ghcr.io/acme/tool:latest\n"
            "  - ghcr.io/acme/tool:v1.2.3\n"
            "\n"
            "Would execute command:\n"
            "  docker buildx build --platform linux/amd64,linux/arm64 -t ghcr.io/acme/tool:latest "
            "-t ghcr.io/acme/tool:v1.2.3 -f " + df +
                " --build-arg GO=1.22 --build-arg REV=v1.2.3-x --build-arg VERSION=v1.2.3 --push .\n"
                "\n"
                "Build arguments:\n"
                "  GO=1.22\n"
                "  REV={{.Version}}-x\n"
                "\n=== END DRY RUN ===\n");
  // Only the probe ran: no buildx check in a dry run.
  EXPECT_EQ(bin.Calls("docker"), (Calls{{"--version"}}));
}

TEST_F(DockerTest, WithoutImageOrRepositoryTheReferencesHaveAnEmptyImage) {
  bin.Add("docker");
  // An empty registry falls back to the default, but without settings there is nothing to fall
  // back to for the image. The reference is then "ghcr.io" + "/" + "" + ":latest".
  ASSERT_TRUE(Publish({{"registry", ""}}, true, nullptr));
  std::string s = out.str();
  EXPECT_NE(s.find("Registry:      ghcr.io\nImage:         \n"), std::string::npos) << s;
  EXPECT_NE(s.find("  - ghcr.io/:latest\n  - ghcr.io/:v1.2.3\n"), std::string::npos) << s;
  // The heading is left out when no build arguments are configured.
  EXPECT_EQ(s.find("Build arguments:"), std::string::npos);
}

TEST(DockerArgs, TagsPlatformsAndReferences) {
  // A tag without a placeholder passes through unchanged, and both spellings may occur in one tag:
  // "{{.Version}}-{{Version}}" gives "v2.0.0-v2.0.0".
  EXPECT_EQ(resolveTags({"{{Version}}-alpine", "{{.Version}}", "latest", "{{.Version}}-{{Version}}"}, "v2.0.0"),
            (std::vector<std::string>{"v2.0.0-alpine", "v2.0.0", "latest", "v2.0.0-v2.0.0"}));
  EXPECT_EQ(buildFullTag("", "acme/tool", "v1"), "acme/tool:v1");
  EXPECT_EQ(buildFullTag("docker.io", "acme/tool", "v1"), "docker.io/acme/tool:v1");

  // 1 and true are not strings, so the platform list ends up empty instead of falling back to the
  // defaults, and the command below has no --platform.
  DockerConfig cfg = parseDockerConfig({{"platforms", {1, true}}, {"registry", "r.example"}, {"image", "img"},
                                        {"dockerfile", "build/Dockerfile"}, {"tags", {"edge"}}},
                                       "/p", nullptr);
  EXPECT_TRUE(cfg.Platforms.empty());
  // The tags are passed separately from cfg because cfg.Tags still holds the unresolved
  // placeholders; the caller must run resolveTags first.
  EXPECT_EQ(buildBuildxArgs(cfg, resolveTags(cfg.Tags, "v1"), "v1"),
            (std::vector<std::string>{"buildx", "build", "-t", "r.example/img:edge", "-f", "/p/build/Dockerfile",
                                      "--build-arg", "VERSION=v1", "--push", "."}));
  EXPECT_EQ(parseDockerConfig({{"dockerfile", "/abs/Dockerfile"}}, "/p", nullptr).Dockerfile, "/abs/Dockerfile");
  // Not a map: every default.
  DockerConfig defaults = parseDockerConfig(Loose("x"), "/p", nullptr);
  EXPECT_EQ(defaults.Registry, "ghcr.io");
  EXPECT_EQ(defaults.Tags, (std::vector<std::string>{"latest", "{{.Version}}"}));
  EXPECT_EQ(defaults.Dockerfile, "/p/Dockerfile");
}

TEST_F(DockerTest, RealRunChecksBuildxThenBuildsInTheProjectFolder) {
  // On "buildx build" the fake writes its working folder to docker.pwd beside itself, which is
  // read back below.
  bin.Add("docker", {.script = "[ \"$1\" = buildx ] && [ \"$2\" = build ] && pwd > \"$0.pwd\""});
  ASSERT_TRUE(Publish({{"platforms", {"linux/amd64"}}}, false));
  std::string df = project + "/Dockerfile";
  // The order matters: docker itself is probed first, then the buildx plugin, then a builder is
  // started, and only then does the build run.
  EXPECT_EQ(bin.Calls("docker"),
            (Calls{{"--version"},
                   {"buildx", "version"},
                   {"buildx", "inspect", "--bootstrap"},
                   {"buildx", "build", "--platform", "linux/amd64", "-t", "ghcr.io/acme/tool:latest", "-t",
                    "ghcr.io/acme/tool:v1.2.3", "-f", df, "--build-arg", "VERSION=v1.2.3", "--push", "."}}));
  // The last build argument is ".", so the working folder decides which files docker gets as its
  // build context.
  EXPECT_EQ(testing::ReadFile(bin.dir() + "/docker.pwd"), project + "\n");
  EXPECT_EQ(out.str(), "Building and pushing Docker image: acme/tool\n");
}

TEST_F(DockerTest, CreatesABuilderWhenNoneAnswers) {
  // Only inspect fails, which stands for having no usable builder. The five calls are --version,
  // buildx version, inspect, create and build, so index 3 is the create.
  bin.Add("docker", {.script = "[ \"$2\" = inspect ] && exit 1"});
  ASSERT_TRUE(Publish(Loose::object(), false));
  auto calls = bin.Calls("docker");
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[3], (std::vector<std::string>{"buildx", "create", "--use", "--bootstrap"}));

  // Now create fails as well, with a status of its own, so that the 4 in the message can only come
  // from that step.
  bin.Add("docker", {.script = "[ \"$2\" = inspect ] && exit 1; [ \"$2\" = create ] && exit 4"});
  auto st = Publish(Loose::object(), false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "docker: failed to create buildx builder: exit status 4");
}

TEST_F(DockerTest, Failures) {
  // docker missing: even a dry run stops before the block.
  {
    test::ScopedEnv only;
    only.Set("PATH", bin.OnlyPathEnv());
    auto st = Publish(Loose::object(), true);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "docker: docker CLI not found. Install it from https://docs.docker.com/get-docker/");
  }
  // The --version probe still passes because its first argument is not buildx, so this reaches the
  // separate check for the plugin.
  bin.Add("docker", {.script = "[ \"$1\" = buildx ] && [ \"$2\" = version ] && exit 1"});
  auto st = Publish(Loose::object(), false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "docker: buildx is not available. Install it from https://github.com/docker/buildx");
  // All checks pass and only the build fails, which gives the error the "docker.Publish" prefix
  // instead of "docker".
  bin.Add("docker", {.script = "[ \"$2\" = build ] && exit 1"});
  st = Publish(Loose::object(), false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "docker.Publish: buildx build failed: exit status 1");
  st = Publish({{"dockerfile", "missing/Dockerfile"}}, true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "docker.Publish: Dockerfile not found: " + project + "/missing/Dockerfile");
  // One line for the whole test: it is printed just for the run that got as far as the build. The
  // failed checks and the missing Dockerfile print nothing.
  EXPECT_EQ(out.str(), "Building and pushing Docker image: acme/tool\n");
}

}  // namespace
}  // namespace nolk::release::publishers
