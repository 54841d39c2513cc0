/*
 * Runs the doctor probes against fake programs and temporary folders, so results do not depend on
 * the tools or keys of the machine. The program tests fill a FakeBin, point the search path at it
 * with ScopedPath, and afterwards read back the recorded calls to check the exact arguments. The
 * file tests build a home or workspace folder and look at what is counted as present. The tool
 * table itself is compared row by row, without running anything.
 */
#include "doctor/doctor.h"

#include <gtest/gtest.h>

#include <memory>

#include "base/paths.h"
#include "testing/kit.h"

namespace nolk::doctor {
namespace {

using nolk::testing::FakeProgram;

TEST(RunCheck, FoundAndVersionLine) {
  nolk::testing::TempDir tmp;
  nolk::testing::FakeBin bin(tmp.Sub("bin"));
  // The blank first line and the padding around the version make both trims in RunCheck necessary.
  bin.Add("php", {.stdout_text = "\n  PHP 8.3.1 (cli)  \nCopyright (c) The PHP Group\n"});
  bin.Add("quiet");
  bin.Add("stderr-only", {.stderr_text = "tool 2.0\n"});
  bin.Add("broken", {.stdout_text = "tool 1.0\n", .exit_code = 1});
  // Must stay in scope while the checks run, since the fakes are found through the changed search
  // path.
  nolk::testing::ScopedPath path(bin.OnlyPathEnv());
  struct Case {
    const char* desc;
    std::string command;
    bool found;
    std::string version;
  } cases[] = {
      {"first line, trimmed twice", "php", true, "PHP 8.3.1 (cli)"},
      {"silent success is present", "quiet", true, ""},
      {"stderr counts as output", "stderr-only", true, "tool 2.0"},
      {"a non-zero exit is missing", "broken", false, ""},
      {"not on the search path", "absent", false, ""},
  };
  for (const auto& c : cases) {
    // versionFlag is left empty here because RunCheck passes args and does not read it.
    auto p = RunCheck({.name = c.command, .command = c.command, .args = {"-v"}});
    EXPECT_EQ(p.found, c.found) << c.desc;
    EXPECT_EQ(p.version, c.version) << c.desc;
  }
  // One entry holding one argument: the tool was started once, with nothing added to the flag.
  EXPECT_EQ(bin.Calls("php"), (std::vector<std::vector<std::string>>{{"-v"}}));
}

TEST(Checks, TableOrderAndFlags) {
  std::vector<std::string> got;
  for (const auto& c : Checks()) {
    got.push_back(c.command + " " + c.versionFlag + (c.required ? " required" : ""));
    EXPECT_EQ(c.args, std::vector<std::string>{c.versionFlag}) << c.name;
  }
  // Order is part of the expectation: the five required rows come first, then the three optional
  // ones.
  EXPECT_EQ(got, (std::vector<std::string>{"git --version required", "gh --version required",
                                           "php -v required", "composer --version required",
                                           "node --version required", "pnpm --version",
                                           "claude --version", "docker --version"}));
}

TEST(CheckGitHubSSH, AnyEntryOfTheFourNames) {
  nolk::testing::TempDir tmp;
  struct Case {
    const char* desc;
    std::string entry;  // below the home folder; a trailing "/" makes a folder
    bool want;
  } cases[] = {
      {"no .ssh folder", "", false},
      {"only a public key", ".ssh/id_rsa.pub", false},
      {"another name", ".ssh/id_work", false},
      {"an empty id_rsa", ".ssh/id_rsa", true},
      {"id_ed25519", ".ssh/id_ed25519", true},
      {"a folder named id_dsa", ".ssh/id_dsa/", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new home for each case keeps a key made by an earlier case from satisfying a later one.
    std::string home = tmp.Sub("home" + std::to_string(n++));
    if (c.entry.ends_with("/")) {
      // Sub and Write take paths relative to the temporary folder, so the absolute home is cut
      // back to its last part first.
      tmp.Sub(base::BaseName(home) + "/" + c.entry);
    } else if (!c.entry.empty()) {
      tmp.Write(base::BaseName(home) + "/" + c.entry, "");
    }
    EXPECT_EQ(CheckGitHubSSH(home), c.want) << c.desc;
  }
  EXPECT_FALSE(CheckGitHubSSH("")) << "home unknown";
}

TEST(CheckGitHubCLI, OnlyTheLoggedInToText) {
  nolk::testing::TempDir tmp;
  struct Case {
    const char* desc;
    std::optional<FakeProgram> gh;
    bool want;
  } cases[] = {
      {"logged in, on stderr, exit 1", FakeProgram{.stderr_text = "  ✓ Logged in to github.com account t\n",
                                                   .exit_code = 1},
       true},
      {"other words", FakeProgram{.stdout_text = "Logged in as t\n"}, false},
      {"no gh", std::nullopt, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    nolk::testing::FakeBin bin(tmp.Sub("bin" + std::to_string(n++)));
    if (c.gh) bin.Add("gh", *c.gh);
    // Declared after bin, so it is destroyed first and the search path is restored before the
    // fakes go away.
    nolk::testing::ScopedPath path(bin.OnlyPathEnv());
    EXPECT_EQ(CheckGitHubCLI(), c.want) << c.desc;
    if (c.gh) {
      EXPECT_EQ(bin.Calls("gh"), (std::vector<std::vector<std::string>>{{"auth", "status"}})) << c.desc;
    }
  }
}

// Entries are keyed by name, so a name given twice would leave one entry. Only the name is set on
// each repository, which is what CountCloned uses.
repos::Registry registry(const std::string& basePath, const std::vector<std::string>& names) {
  repos::Registry reg;
  reg.BasePath = basePath;
  for (const auto& n : names) {
    auto r = std::make_shared<repos::Repo>();
    r->Name = n;
    reg.Repos[n] = r;
  }
  return reg;
}

TEST(CountCloned, InThePackageFolder) {
  nolk::testing::TempDir tmp;
  std::string regPath = tmp.Write("ws/repos.yaml", "");
  tmp.Sub("ws/packages/a/.git");
  tmp.Write("ws/packages/b/.git", "gitdir: elsewhere\n");  // a worktree's file counts
  tmp.Sub("ws/packages/c");
  tmp.Sub("ws/src/d/.git");
  // With no base path the clones are looked for in "packages" beside the registry file. There a
  // and b count, c has no .git, d lies under src and e does not exist, which makes 2 of 5.
  auto five = registry("", {"a", "b", "c", "d", "e"});
  auto c = CountCloned(five, regPath);
  EXPECT_EQ(c.cloned, 2);
  EXPECT_EQ(c.total, 5);

  // A relative base path starts at the registry's folder, so ws/src is searched and d is found.
  // The absolute path below leads to the same folder.
  auto relative = registry("src", {"d", "e"});
  EXPECT_EQ(CountCloned(relative, regPath).cloned, 1);
  EXPECT_EQ(CountCloned(registry(tmp.path() + "/ws/src", {"d"}), regPath).cloned, 1);
}

}  // namespace
}  // namespace nolk::doctor
