/*
 * Drives the image operations against fake docker and linuxkit programs, checking the arguments
 * they get, the files present while they run and the error texts. The fixture tests start from a
 * small project folder named shop, which is also where the default image name comes from. A fake
 * prints fixed output with an exit code or runs a shell script, and its calls are read back
 * afterwards. Generated files are gone once a build returns, so the scripts copy them aside for
 * the test to read. Template filling is tested directly, without the fixture.
 */
#include "php/images.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "base/files.h"
#include "testing/kit.h"

namespace nolk::php {
namespace {

using ::testing::HasSubstr;
using Args = std::vector<std::string>;

// PATH set to the fake programs' folder (plus the system's for sh) for one test.
class ImagesTest : public ::testing::Test {
 protected:
  // PATH is replaced, not extended, so a docker or linuxkit installed elsewhere on the machine is
  // not picked up. The PHP constraint "^8.2" is what later shows up as php8.2 in the generated
  // Dockerfile.
  void SetUp() override {
    env_.Set("PATH", bin_.dir() + ":/usr/bin:/bin");
    project_ = tmp_.Sub("shop");
    tmp_.Write("shop/composer.json", R"({"require":{"php":"^8.2"}})");
  }

  nolk::testing::TempDir tmp_;
  // Its initializer calls tmp_.Sub, so tmp_ has to be declared first.
  nolk::testing::FakeBin bin_{tmp_.Sub("bin")};
  std::string project_;
  nolk::testing::ScopedEnv env_;
};

// The project's own Dockerfile is there to show that it is not picked up by itself: the build
// still generates one and passes that to -f.
TEST_F(ImagesTest, DockerBuildUsesAGeneratedDockerfileAndRemovesIt) {
  tmp_.Write("shop/Dockerfile", "FROM scratch\n");
  // The fake copies the Dockerfile it was given, to show what it saw.
  bin_.Add("docker", {.script = "cp \"$5\" " + tmp_.path() + "/seen"});
  std::ostringstream out;
  auto st = BuildDocker({}, {.ProjectDir = project_, .Output = &out});
  ASSERT_TRUE(st) << st.error().text();
  std::string generated = project_ + "/Dockerfile.nolk-generated";
  // The image name is the folder's base name and the tag falls back to "latest".
  EXPECT_EQ(bin_.Calls("docker"),
            (std::vector<Args>{{"build", "-t", "shop:latest", "-f", generated, project_}}));
  EXPECT_FALSE(base::Exists(generated));
  EXPECT_THAT(nolk::testing::ReadFile(tmp_.path() + "/seen"),
              HasSubstr("FROM dunglas/frankenphp:latest-php8.2-alpine AS app"));
}

// Sets each build option at once to pin their order. The named Dockerfile does not exist, which is
// fine here because nolk only passes the name on to the fake.
TEST_F(ImagesTest, DockerBuildFlagsAndFailure) {
  bin_.Add("docker", {.stdout_text = "step 1\n", .exit_code = 2});
  std::ostringstream out;
  auto st = BuildDocker({}, {.ProjectDir = project_,
                             .ImageName = "Img",
                             .Tag = "v1",
                             .Platform = "linux/arm64",
                             .Dockerfile = "custom.Dockerfile",
                             .NoBuildCache = true,
                             .BuildArgs = {{"A", "1"}},
                             .Output = &out});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "docker build failed: exit status 2");
  // What the tool printed before it failed still reaches Output; the error carries just the exit
  // status.
  EXPECT_EQ(out.str(), "step 1\n");
  EXPECT_EQ(bin_.Calls("docker"),
            (std::vector<Args>{{"build", "-t", "Img:v1", "-f", "custom.Dockerfile", "--platform",
                                "linux/arm64", "--no-cache", "--build-arg", "A=1", project_}}));
  EXPECT_FALSE(base::Exists(project_ + "/Dockerfile.nolk-generated"));
}

// Runs the same build twice, without and then with a .dockerignore in the project. The second run
// also depends on the first having removed its Dockerfile, since creating it again would otherwise
// fail.
TEST_F(ImagesTest, DockerBuildKeepsSecretsOutOfTheImage) {
  // The fake shows the ignore file docker finds beside the Dockerfile, if any.
  std::string seen = tmp_.path() + "/seen-ignore";
  bin_.Add("docker", {.script = "if [ -e \"$5.dockerignore\" ]; then cp \"$5.dockerignore\" " + seen +
                                "; else echo none >" + seen + "; fi"});
  tmp_.Write("shop/.env", "APP_KEY=secret\n");
  auto st = BuildDocker({}, {.ProjectDir = project_, .Output = &std::cerr});
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_EQ(nolk::testing::ReadFile(seen), ".env\n.git\nvendor\nnode_modules\n");
  EXPECT_FALSE(base::Exists(project_ + "/Dockerfile.nolk-generated.dockerignore"));

  // The project's own .dockerignore is used as it is.
  tmp_.Write("shop/.dockerignore", "storage\n");
  st = BuildDocker({}, {.ProjectDir = project_, .Output = &std::cerr});
  ASSERT_TRUE(st) << st.error().text();
  // "none" shows that no ignore file was placed beside the Dockerfile, which leaves docker to use
  // the project's own.
  EXPECT_EQ(nolk::testing::ReadFile(seen), "none\n");
  EXPECT_EQ(nolk::testing::ReadFile(project_ + "/.dockerignore"), "storage\n");
}

// Each case plants a link at one of the generated names. The build has to fail on it, leave both
// the link and its target as they were, and remove what it had made up to then.
TEST_F(ImagesTest, GeneratedFilesAreNeverWrittenThroughALink) {
  struct {
    const char* desc;
    const char* name;
    bool dangling;
    bool linuxkit;
    const char* error;
  } cases[] = {
      {"Dockerfile to a file", "Dockerfile.nolk-generated", false, false,
       "failed to write Dockerfile"},
      {"Dockerfile dangling", "Dockerfile.nolk-generated", true, false,
       "failed to write Dockerfile"},
      {"ignore file to a file", "Dockerfile.nolk-generated.dockerignore", false, false,
       "failed to write Dockerfile"},
      {"LinuxKit file dangling", ".nolk-linuxkit.yml", true, true, "failed to write template"},
  };
  bin_.Add("docker");
  bin_.Add("linuxkit");
  for (const auto& tc : cases) {
    std::string target = tmp_.path() + "/victim";
    ::unlink(target.c_str());
    // The target was unlinked just above, so in a dangling case the link points at nothing;
    // opening it with O_CREAT alone would create the target.
    if (!tc.dangling) tmp_.Write("victim", "keep\n");
    std::string link = project_ + "/" + tc.name;
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0) << tc.desc;
    // The ignore file case gets as far as creating the Dockerfile before it fails, which is what
    // the removal check at the end of the loop looks for.
    auto st = tc.linuxkit ? BuildLinuxKit({}, {.ProjectDir = project_, .Output = &std::cerr})
                          : BuildDocker({}, {.ProjectDir = project_, .Output = &std::cerr});
    ASSERT_FALSE(st) << tc.desc;
    EXPECT_EQ(st.error().text(),
              std::string(tc.error) + ": open " + link + ": file exists") << tc.desc;
    if (tc.dangling)
      EXPECT_FALSE(base::Exists(target)) << tc.desc;
    else
      EXPECT_EQ(nolk::testing::ReadFile(target), "keep\n") << tc.desc;
    struct stat st_link;
    // lstat is needed because a dangling link would look absent to a call that follows it.
    EXPECT_EQ(::lstat(link.c_str(), &st_link), 0) << tc.desc << ": a link nolk did not make is kept";
    ::unlink(link.c_str());
    // Files made before the failure are removed.
    for (const char* name :
         {"Dockerfile.nolk-generated", "Dockerfile.nolk-generated.dockerignore", ".nolk-linuxkit.yml"})
      EXPECT_NE(::lstat((project_ + "/" + name).c_str(), &st_link), 0) << tc.desc << ": " << name;
  }
  // The failure comes before the tool is started, in every case.
  EXPECT_TRUE(bin_.Calls("docker").empty());
  EXPECT_TRUE(bin_.Calls("linuxkit").empty());
}

// Sends a real signal to the test process while a build waits in another thread. Both cases expect
// "signal: terminated", because the tool is ended by SIGTERM whichever signal nolk received.
TEST_F(ImagesTest, AnInterruptStopsTheBuildAndRemovesTheGeneratedFiles) {
  struct {
    const char* desc;
    int sig;
    bool linuxkit;
    const char* error;
  } cases[] = {
      {"docker, SIGINT", SIGINT, false, "docker build failed: signal: terminated"},
      {"linuxkit, SIGTERM", SIGTERM, true, "linuxkit build failed: signal: terminated"},
  };
  std::string fifo = tmp_.path() + "/started";
  // Opening a fifo blocks until the other end is opened too, so it makes the test and the fake
  // wait for each other without sleeping or polling.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The fakes say they run, then wait to be stopped.
  for (const char* tool : {"docker", "linuxkit"})
    bin_.Add(tool, {.script = "echo up >" + fifo + "; exec sleep 60"});
  // In the fake, exec puts sleep in place of the shell, so the process that was started is the
  // very one that gets the signal.
  for (const auto& tc : cases) {
    Status result = Ok();
    std::thread build([&] {
      result = tc.linuxkit ? BuildLinuxKit({}, {.ProjectDir = project_, .Output = &std::cerr})
                           : BuildDocker({}, {.ProjectDir = project_, .Output = &std::cerr});
    });
    std::string line;
    std::ifstream(fifo) >> line;  // the tool runs: its files are there
    // The checks before the join are EXPECT, not ASSERT: returning early would destroy a thread
    // that is still joinable, and that ends the whole process.
    EXPECT_EQ(line, "up");
    if (tc.linuxkit) {
      EXPECT_TRUE(base::Exists(project_ + "/.nolk-linuxkit.yml")) << tc.desc;
    } else {
      EXPECT_TRUE(base::Exists(project_ + "/Dockerfile.nolk-generated")) << tc.desc;
      EXPECT_TRUE(base::Exists(project_ + "/Dockerfile.nolk-generated.dockerignore")) << tc.desc;
    }
    ::kill(::getpid(), tc.sig);
    // The build thread writes result, so it may be read only after this.
    build.join();
    ASSERT_FALSE(result) << tc.desc;
    EXPECT_EQ(result.error().text(), tc.error) << tc.desc;
    for (const char* name :
         {"Dockerfile.nolk-generated", "Dockerfile.nolk-generated.dockerignore", ".nolk-linuxkit.yml"})
      EXPECT_FALSE(base::Exists(project_ + "/" + name)) << tc.desc << ": " << name;
  }
}

// No fake is added, since both builds have to give up on the folder before they look for a tool.
TEST_F(ImagesTest, NotAPHPProject) {
  std::string empty = tmp_.Sub("empty");
  auto st = BuildDocker({}, {.ProjectDir = empty});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "not a PHP project: " + empty + " (missing composer.json)");
  auto lk = BuildLinuxKit({}, {.ProjectDir = empty});
  ASSERT_FALSE(lk);
  EXPECT_EQ(lk.error().text(), st.error().text());
}

TEST_F(ImagesTest, LinuxKitBuildFillsTheTemplate) {
  // The template path is the last argument, after "build", "-format", "qcow2", "-name" and the
  // output path, which makes it $6.
  bin_.Add("linuxkit", {.script = "cp \"$6\" " + tmp_.path() + "/seen.yml"});
  std::ostringstream out;
  auto st = BuildLinuxKit({}, {.ProjectDir = project_, .Output = &out});
  ASSERT_TRUE(st) << st.error().text();
  std::string file = project_ + "/.nolk-linuxkit.yml";
  EXPECT_EQ(
      bin_.Calls("linuxkit"),
      (std::vector<Args>{{"build", "-format", "qcow2", "-name", project_ + "/dist/shop", file}}));
  EXPECT_FALSE(base::Exists(file));
  // The fake creates no folder, so dist can only come from BuildLinuxKit.
  EXPECT_TRUE(base::IsDir(project_ + "/dist"));
  std::string yml = nolk::testing::ReadFile(tmp_.path() + "/seen.yml");
  EXPECT_THAT(
      yml, ::testing::StartsWith("# LinuxKit configuration for PHP/FrankenPHP server\nkernel:\n"));
  // SSH_KEY is not set, so its empty default leaves just the six spaces of indent on the last
  // line.
  EXPECT_THAT(yml,
              ::testing::EndsWith("  - path: etc/ssh/authorized_keys\n    contents: |\n      \n"));

  auto withKey = BuildLinuxKit({}, {.ProjectDir = project_,
                                    .OutputPath = tmp_.path() + "/out/img",
                                    .Format = "iso",
                                    .Variables = {{"SSH_KEY", "ssh-ed25519 AAA"}},
                                    .Output = &out});
  ASSERT_TRUE(withKey);
  EXPECT_THAT(nolk::testing::ReadFile(tmp_.path() + "/seen.yml"),
              HasSubstr("      ssh-ed25519 AAA\n"));
  // The second recorded call, third argument: the value after "-format".
  EXPECT_EQ(bin_.Calls("linuxkit").at(1).at(2), "iso");
}

TEST_F(ImagesTest, LinuxKitUnknownTemplateWritesNothing) {
  // The tool is looked up before the template, so without this fake the error would be about
  // linuxkit instead.
  bin_.Add("linuxkit");
  auto st = BuildLinuxKit({}, {.ProjectDir = project_, .Template = "web"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "failed to get template: template not found: web");
  EXPECT_FALSE(base::Exists(project_ + "/.nolk-linuxkit.yml"));
  EXPECT_TRUE(bin_.Calls("linuxkit").empty());
}

TEST_F(ImagesTest, LinuxKitNotFound) {
  // These two places are tried whatever PATH says, so a real install there would make the lookup
  // succeed.
  if (base::Exists("/usr/local/bin/linuxkit") || base::Exists("/opt/homebrew/bin/linuxkit"))
    GTEST_SKIP() << "linuxkit installed";
  auto st = BuildLinuxKit({}, {.ProjectDir = project_});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            "linuxkit not found. Install with: brew install linuxkit (macOS) or see "
            "https://github.com/linuxkit/linuxkit");
}

TEST(ApplyTemplateVariablesTest, Forms) {
  std::map<std::string, std::string> vars = {{"A", "1"}, {"EMPTY", ""}};
  // The first pass gives "${A} 1 dflt ${B}  |", as EMPTY is set and C has an empty default; the
  // second fills A and leaves the unknown B as it stands.
  EXPECT_EQ(
      internal::applyTemplateVariables("${A} ${A:-x} ${B:-dflt} ${B} ${EMPTY:-no} ${C:-}|", vars),
      "1 1 dflt ${B}  |");
  // None of the last three is a placeholder: one has no brace, one has a space where the name
  // should start, and one is never closed.
  EXPECT_EQ(internal::applyTemplateVariables("# ${A}\n$A ${ A} ${A", vars), "# 1\n$A ${ A} ${A");
}

TEST_F(ImagesTest, ServeArguments) {
  bin_.Add("docker", {.stdout_text = "0123456789abcdef0123\n"});
  std::ostringstream out;
  ASSERT_TRUE(ServeProduction({}, {.ImageName = "app",
                                   .ContainerName = "web",
                                   .Port = 8080,
                                   .Detach = true,
                                   .EnvFile = ".env.prod",
                                   .Volumes = {{"/h", "/c"}},
                                   .Output = &out}));
  // The fake prints 20 characters and the message keeps the first 12.
  EXPECT_EQ(out.str(), "Container started: 0123456789ab\n");
  // Attached and with no ports given: the list below shows --rm in place of -d, and both default
  // ports.
  ASSERT_TRUE(ServeProduction({}, {.ImageName = "app", .Tag = "v2", .Output = &out}));
  EXPECT_EQ(bin_.Calls("docker"),
            (std::vector<Args>{{"run", "-d", "--name", "web", "-p", "8080:80", "-p", "443:443",
                                "--env-file", ".env.prod", "-v", "/h:/c", "app:latest"},
                               {"run", "--rm", "-p", "80:80", "-p", "443:443", "app:v2"}}));
  auto none = ServeProduction({}, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "image name is required");
}

// The message on stderr has to reach Output even though no container id follows it.
TEST_F(ImagesTest, DetachedStartFailure) {
  bin_.Add("docker", {.stderr_text = "no such image\n", .exit_code = 125});
  std::ostringstream out;
  auto st = ServeProduction({}, {.ImageName = "app", .Detach = true, .Output = &out});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "failed to start container: exit status 125");
  EXPECT_EQ(out.str(), "no such image\n");
}

TEST_F(ImagesTest, ResolveContainerID) {
  // The fake prints these lines for every docker call, so the same output serves each lookup
  // below.
  bin_.Add("docker", {.stdout_text = "abc111\nabc222\ndef333\n"});
  auto one = internal::resolveDockerContainerID({}, "def");
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, "def333");
  auto many = internal::resolveDockerContainerID({}, "abc");
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().text(), "multiple containers match 'abc', be more specific");
  auto none = internal::resolveDockerContainerID({}, "zzz");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "no container found matching: zzz");
  EXPECT_EQ(bin_.Calls("docker").at(0), (Args{"ps", "-a", "--no-trunc", "--format", "{{.ID}}"}));

  // Shell makes two calls, the listing and then the exec, so the last one recorded holds the full
  // id that "abc2" stands for.
  ASSERT_TRUE(Shell({}, "abc2"));
  EXPECT_EQ(bin_.Calls("docker").back(), (Args{"exec", "-it", "abc222", "/bin/sh"}));
  auto empty = Shell({}, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "container ID is required");
}

// A failed listing has to be told apart from a listing without a match.
TEST_F(ImagesTest, ListingFailure) {
  bin_.Add("docker", {.exit_code = 1});
  auto r = internal::resolveDockerContainerID({}, "a");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "failed to list containers: exit status 1");
}

}  // namespace
}  // namespace nolk::php
