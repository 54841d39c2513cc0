// Shared by the publishers' tests: a fixture release, fixed release
// settings, environment overrides, golden files and local package
// repositories standing in for the tap, bucket and AUR remotes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "release/publisher.h"
#include "testing/kit.h"

namespace nolk::release::publishers::test {

using nolk::testing::ScopedEnv;

struct FixedConfig : ReleaseConfig {
  std::string name;
  std::string repo = "acme/tool";
  std::string GetProjectName() const override { return name; }
  std::string GetRepository() const override { return repo; }
};

inline std::string Hex(char c) { return std::string(64, c); }

// The release of tool 1.2.3 with the five default targets: archives named
// as the build step names them, each with a checksum of one repeated digit.
inline Release FixtureRelease(const std::string& project, std::string version = "v1.2.3") {
  std::string dist = base::Join({project, "dist"});
  return NewRelease(std::move(version),
                    {{dist + "/tool_linux_amd64.tar.gz", "linux", "amd64", Hex('1')},
                     {dist + "/tool_linux_arm64.tar.gz", "linux", "arm64", Hex('2')},
                     {dist + "/tool_darwin_amd64.tar.gz", "darwin", "amd64", Hex('3')},
                     {dist + "/tool_darwin_arm64.tar.gz", "darwin", "arm64", Hex('4')},
                     {dist + "/tool_windows_amd64.zip", "windows", "amd64", Hex('5')},
                     {dist + "/CHECKSUMS.txt", "", "", ""}},
                    "## v1.2.3\n", project);
}

// testdata/publish/NAME beside this file: the expected bytes.
inline std::string Golden(const std::string& name) {
  return testing::ReadFile(base::Join({base::DirName(__FILE__), "testdata", "publish", name}));
}

// The files of the newest commit of a bare repository's branch.
inline std::string Show(const testing::GitFixture& git, const std::string& bare,
                        const std::string& spec) {
  return git.Git(bare, {"show", spec});
}

// A publisher test with its own temporary folder, fake programs first on
// PATH, git settings of its own (HOME), a private TMPDIR to check that
// temporary clones go away, and its output captured.
class PublisherTest : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  testing::GitFixture git{tmp.Sub("git")};
  testing::FakeBin bin{tmp.Sub("bin")};
  std::string project = tmp.Sub("project");
  std::string remotes = tmp.Sub("remotes");
  std::string tmpdir = tmp.Sub("tmp");
  FixedConfig cfg;
  std::ostringstream out;
  Context ctx{.stop = {}, .out = &out};
  ScopedEnv env;

  void SetUp() override {
    env.Set("PATH", bin.PathEnv());
    env.Set("TMPDIR", tmpdir);
    for (const auto& [k, v] : git.Env()) env.Set(k, v);
    // The source host and the AUR resolve to local bare repositories.
    git.Git("", {"config", "--global", "url.file://" + remotes + "/.insteadOf", "https://github.com/"});
    git.Git("", {"config", "--global", "url.file://" + remotes + "/aur/.insteadOf",
                 "ssh://aur@aur.archlinux.org/"});
  }

  // gh whose `repo clone` clones from the source host, as the real one does.
  void AddGh() {
    bin.Add("gh", {.script = R"(if [ "$1" = repo ] && [ "$2" = clone ]; then
  repo=$3; dir=$4; shift 5
  exec git clone -q "$@" "https://github.com/$repo.git" "$dir"
fi)"});
  }

  // A bare repository remotes/NAME.git on main holding the given files.
  std::string BareRepo(const std::string& name,
                       const std::vector<std::pair<std::string, std::string>>& files) {
    std::string bare = base::Join({remotes, name + ".git"});
    git.Git("", {"init", "-q", "--bare", "-b", "main", bare});
    if (files.empty()) return bare;
    std::string work = base::Join({tmp.path(), "seed", name});
    git.Git("", {"clone", "-q", bare, work});
    for (const auto& [path, content] : files) testing::WriteFile(base::Join({work, path}), content);
    git.Git(work, {"add", "."});
    git.Git(work, {"commit", "-q", "-m", "seed"});
    git.Git(work, {"push", "-q", "origin", "HEAD:main"});
    return bare;
  }

  // Nothing left in TMPDIR: every temporary clone or package folder went.
  void ExpectTempGone() {
    auto left = testing::Sh({"ls", "-A", tmpdir});
    EXPECT_EQ(left, "") << "left in TMPDIR: " << left;
  }
};

}  // namespace nolk::release::publishers::test
