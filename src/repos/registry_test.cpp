/*
 * Tests how a registry of repositories is loaded from YAML, found by scanning a folder, and
 * queried. The file-system tests build their fixtures in a TempDir, call the function and compare
 * fields or error text; table-driven ones reuse one file name, so a case overwrites the fixture of
 * the case before it. The ordering and type tests skip the disk and build a Registry in memory
 * with graph(). Most error texts are compared in full, so rewording a message means changing the
 * expectations here as well.
 */
#include "repos/registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "testing/kit.h"

namespace nolk::repos {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Building a std::string from a null pointer is undefined, hence the check before the conversion.
// With HOME unset this gives "", and the tilde case below then expects "/Code/ws/r".
std::string home() { return std::getenv("HOME") ? std::getenv("HOME") : ""; }

// Covers the entry shapes side by side: core-php takes `ci` from the defaults, core-api overrides
// it, bare sets only a type, and `empty:` has a null value yet still yields a repo with a name and
// a path.
TEST(LoadRegistry, ReadsEveryFieldAndComputesPaths) {
  nolk::testing::TempDir tmp;
  auto path = tmp.Write("repos.yaml", R"(version: 2
org: acme
base_path: /srv/code
defaults:
  ci: github
  license: EUPL-1.2
  branch: main
repos:
  core-php:
    type: foundation
    description: The core
    docs: true
    domain: core.example
    clone: false
  core-api:
    type: module
    depends_on: [core-php]
    ci: gitlab
    clone: true
  bare:
    type: module
  empty:
)");
  auto reg = LoadRegistry(path);
  ASSERT_TRUE(reg) << reg.error().text();
  EXPECT_EQ(reg->Version, 2);
  EXPECT_EQ(reg->Org, "acme");
  EXPECT_EQ(reg->Defaults.License, "EUPL-1.2");
  EXPECT_EQ(reg->Defaults.Branch, "main");
  // The null entry counts too, which is why four are expected. ASSERT rather than EXPECT stops the
  // test before the lookups below rest on a wrong registry.
  ASSERT_EQ(reg->Repos.size(), 4u);

  Repo* core = reg->Get("core-php");
  ASSERT_NE(core, nullptr);
  EXPECT_EQ(core->Name, "core-php");
  EXPECT_EQ(core->Path, "/srv/code/core-php");
  EXPECT_EQ(core->Type, "foundation");
  EXPECT_EQ(core->Description, "The core");
  EXPECT_TRUE(core->Docs);
  EXPECT_EQ(core->Domain, "core.example");
  EXPECT_EQ(core->CI, "github");  // from defaults
  // Clone has three states: false and true as written, and nullopt when the entry does not mention
  // it. Comparing with an optional keeps "not set" apart from "set to false".
  EXPECT_EQ(core->Clone, std::optional<bool>(false));

  Repo* api = reg->Get("core-api");
  ASSERT_NE(api, nullptr);
  EXPECT_THAT(api->DependsOn, ElementsAre("core-php"));
  EXPECT_EQ(api->CI, "gitlab");  // its own wins
  EXPECT_EQ(api->Clone, std::optional<bool>(true));

  EXPECT_EQ(reg->Get("bare")->Clone, std::nullopt);

  Repo* empty = reg->Get("empty");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->Name, "empty");
  EXPECT_EQ(empty->Path, "/srv/code/empty");
  EXPECT_EQ(reg->Get("nope"), nullptr);
}

// Only a leading "~/" is replaced by the home folder. The other forms are joined to the repo name
// as they stand, so "ws/sub" gives "ws/sub/r" and not a path below the folder that holds the YAML
// file.
TEST(LoadRegistry, BasePathForms) {
  nolk::testing::TempDir tmp;
  struct Case {
    std::string desc, base, want;
  } cases[] = {
      {"tilde slash expands", "base_path: ~/Code/ws\n", home() + "/Code/ws/r"},
      {"empty leaves bare names", "", "r"},
      {"relative stays relative", "base_path: ws/sub\n", "ws/sub/r"},
      {"lone tilde is kept", "base_path: \"~\"\n", "~/r"},
      {"tilde user is kept", "base_path: ~bob/x\n", "~bob/x/r"},
  };
  for (const auto& c : cases) {
    // The base text brings its own newline, so it can be glued in front of `repos:`. The empty
    // case therefore writes a file with no base_path key at all, and the path is the bare name
    // "r".
    auto path = tmp.Write("repos.yaml", c.base + "repos:\n  r:\n    type: x\n");
    auto reg = LoadRegistry(path);
    ASSERT_TRUE(reg) << c.desc << ": " << reg.error().text();
    EXPECT_EQ(reg->Get("r")->Path, c.want) << c.desc;
  }
}

TEST(LoadRegistry, Failures) {
  nolk::testing::TempDir tmp;
  struct Case {
    std::string desc, text, want;
  } cases[] = {
      {"duplicate name", "repos:\n  a: {}\n  a: {}\n",
       "failed to parse registry file: yaml: line 3: mapping key \"a\" already defined"},
      {"repos twice", "repos:\n  a: {}\nrepos:\n  b: {}\n",
       "failed to parse registry file: yaml: line 3: mapping key \"repos\" already defined"},
      {"org twice", "org: one\norg: two\n",
       "failed to parse registry file: yaml: line 2: mapping key \"org\" already defined"},
      {"a key twice in an entry", "repos:\n  a:\n    type: x\n    type: y\n",
       "failed to parse registry file: yaml: line 4: mapping key \"type\" already defined"},
      {"a key twice in defaults", "defaults: {ci: a, ci: b}\n",
       "failed to parse registry file: yaml: line 1: mapping key \"ci\" already defined"},
      {"a key twice in an ignored section", "extra:\n  - {k: 1, k: 2}\n",
       "failed to parse registry file: yaml: line 2: mapping key \"k\" already defined"},
      {"a byte that is not UTF-8", "org: acme\ndescription: caf\xe9\n",
       "failed to parse registry file: yaml: line 2: invalid UTF-8 byte 0xe9"},
      {"a cut sequence in a comment", "# \xe2\x82\nrepos: {}\n",
       "failed to parse registry file: yaml: line 1: invalid UTF-8 byte 0xe2"},
      {"malformed yaml", "repos: [unclosed\n", "failed to parse registry file: "},
      {"version not a number", "version: one\n", "failed to parse registry file: "},
      {"org is a list", "org: [a, b]\n", "failed to parse registry file: "},
      {"repos is a list", "repos: [a, b]\n", "failed to parse registry file: "},
      {"entry is a scalar", "repos:\n  a: hello\n", "failed to parse registry file: "},
      {"depends_on is a map", "repos:\n  a:\n    depends_on: {x: 1}\n",
       "failed to parse registry file: "},
      {"clone not a boolean", "repos:\n  a:\n    clone: maybe\n", "failed to parse registry file: "},
      {"top level is a list", "- a\n- b\n", "failed to parse registry file: "},
      {"name with slash", "repos:\n  ../etc: {}\n",
       "failed to parse registry file: invalid repository name \"../etc\""},
      {"dot dot", "repos:\n  \"..\": {}\n",
       "failed to parse registry file: invalid repository name \"..\""},
      {"dot", "repos:\n  \".\": {}\n",
       "failed to parse registry file: invalid repository name \".\""},
      {"leading dash", "repos:\n  -rf: {}\n",
       "failed to parse registry file: invalid repository name \"-rf\""},
      {"empty name", "repos:\n  \"\": {}\n",
       "failed to parse registry file: invalid repository name \"\""},
  };
  for (const auto& c : cases) {
    auto path = tmp.Write("repos.yaml", c.text);
    auto reg = LoadRegistry(path);
    ASSERT_FALSE(reg) << c.desc;
    EXPECT_THAT(reg.error().text(), StartsWith(c.want)) << c.desc;
    // The common prefix "failed to parse registry file: " is 31 characters long. A case that gives
    // no more than that checks the prefix alone; a longer one states the whole message and must
    // match it exactly.
    if (c.want.size() > 31) {
      EXPECT_EQ(reg.error().text(), c.want) << c.desc;
    }
  }
}

TEST(LoadRegistry, NulInAPathNamesNoFolder) {
  nolk::testing::TempDir tmp;
  // Both ws and ws/a get a .git folder so that a path cut at its NUL would land on a real
  // repository. "<tmp>/ws\0/x/a" would be read as "<tmp>/ws", and "<tmp>/ws/a\0/a" as
  // "<tmp>/ws/a".
  tmp.Sub("ws/.git");
  tmp.Sub("ws/a/.git");
  // The doubled backslash leaves `\0` in the YAML text, which a double-quoted YAML string decodes
  // to a NUL character. The file itself holds no NUL byte.
  struct Case {
    std::string desc, yaml;
  } cases[] = {
      {"base_path", "base_path: \"" + tmp.path() + "/ws\\0/x\"\nrepos:\n  a: {}\n"},
      {"base_path ending in NUL", "base_path: \"" + tmp.path() + "/ws/a\\0\"\nrepos:\n  a: {}\n"},
  };
  for (const auto& c : cases) {
    auto reg = LoadRegistry(tmp.Write("repos.yaml", c.yaml));
    ASSERT_TRUE(reg) << c.desc << ": " << reg.error().text();
    const Repo* a = reg->Get("a");
    ASSERT_NE(a, nullptr) << c.desc;
    // Shows that the NUL survived loading. Without this, the two checks below could pass merely
    // because the path had been changed on the way.
    EXPECT_NE(a->Path.find('\0'), std::string::npos) << c.desc;
    EXPECT_FALSE(a->IsGitRepo()) << c.desc;
    EXPECT_FALSE(a->Exists()) << c.desc;
  }
}

TEST(LoadRegistry, UnreadableFileAndFolder) {
  nolk::testing::TempDir tmp;
  auto missing = LoadRegistry(tmp.path() + "/none.yaml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "failed to read registry file: open " + tmp.path() + "/none.yaml: no such file or directory");
  // Sub makes a folder with the name of a registry file, so the read fails on something that does
  // exist. Only the prefix is compared, unlike the missing file above, whose message is pinned
  // whole.
  auto folder = LoadRegistry(tmp.Sub("repos.yaml"));
  ASSERT_FALSE(folder);
  EXPECT_THAT(folder.error().text(), StartsWith("failed to read registry file: "));
}

TEST(ScanDirectory, TakesFoldersWithDotGitInNameOrder) {
  nolk::testing::TempDir tmp;
  std::string ws = tmp.Sub("ws");
  // Five kinds of entry: b has a .git folder, a has a .git file as worktrees and submodules do, c
  // has no .git, file.txt is not a folder, and link is a symlink to b. Only a and b may be listed;
  // following the link would add b a second time under another name.
  tmp.Sub("ws/b/.git");
  tmp.Write("ws/b/.git/config", "[remote \"origin\"]\n\turl = git@github.com:from-b/b.git\n");
  tmp.Write("ws/a/.git", "gitdir: /elsewhere\n");
  tmp.Sub("ws/c");
  tmp.Write("ws/file.txt", "x");
  ASSERT_EQ(::symlink((ws + "/b").c_str(), (ws + "/link").c_str()), 0);

  auto reg = ScanDirectory(ws);
  ASSERT_TRUE(reg) << reg.error().text();
  EXPECT_EQ(reg->Version, 1);
  EXPECT_EQ(reg->BasePath, ws);
  std::vector<std::string> names;
  for (const auto& [name, repo] : reg->Repos) names.push_back(name);
  EXPECT_THAT(names, ElementsAre("a", "b"));
  EXPECT_EQ(reg->Get("a")->Path, ws + "/a");
  EXPECT_EQ(reg->Get("a")->Type, "module");
  // Being listed and being a git repo are different questions: a .git file is enough for the scan,
  // while IsGitRepo answers true here only for the repo whose .git is a folder.
  EXPECT_FALSE(reg->Get("a")->IsGitRepo());
  EXPECT_TRUE(reg->Get("b")->IsGitRepo());
  EXPECT_TRUE(reg->Get("a")->Exists());
  EXPECT_EQ(reg->Org, "from-b");  // "a" has no config to read

  // Once "a" names a hosting remote, the organisation comes from it.
  std::string wa = tmp.Sub("ws2");
  // Both repos now name a remote, so the result shows which one wins: the first in name order that
  // yields an organisation, "from-a".
  tmp.Sub("ws2/a/.git");
  tmp.Write("ws2/a/.git/config", "\turl = https://github.com/from-a/a\n");
  tmp.Sub("ws2/b/.git");
  tmp.Write("ws2/b/.git/config", "\turl = git@github.com:from-b/b.git\n");
  auto reg2 = ScanDirectory(wa);
  ASSERT_TRUE(reg2);
  EXPECT_EQ(reg2->Org, "from-a");
}

TEST(ScanDirectory, MissingFolder) {
  nolk::testing::TempDir tmp;
  auto reg = ScanDirectory(tmp.path() + "/none");
  ASSERT_FALSE(reg);
  EXPECT_EQ(reg.error().text(),
            "failed to read directory: open " + tmp.path() + "/none: no such file or directory");
}

TEST(DetectOrg, RemoteForms) {
  nolk::testing::TempDir tmp;
  // `want` is the organisation, or "" when no line qualifies. In the two-line case the gitlab line
  // is passed over and the first github.com line gives "second". The URL with ":22" after the host
  // gives "", and so does `url=` without blanks.
  struct Case {
    std::string desc, config, want;
  } cases[] = {
      {"short form", "[remote \"origin\"]\n\turl = git@github.com:acme/core.git\n", "acme"},
      {"https", "\turl = https://github.com/acme/core.git\n", "acme"},
      {"https without .git", "  url = https://github.com/acme/core\n", "acme"},
      {"port after host gives empty", "url = ssh://git@github.com:22/acme/core.git\n", ""},
      {"first matching line decides",
       "url = https://gitlab.com/other/x\nurl = https://github.com/second/y\n", "second"},
      {"no blanks around equals", "url=https://github.com/acme/core\n", ""},
      {"other host", "url = https://gitlab.com/acme/core\n", ""},
      {"no url", "[core]\n\tbare = false\n", ""},
      {"org only", "url = git@github.com:acme\n", "acme"},
  };
  for (const auto& c : cases) {
    tmp.Write("r/.git/config", c.config);
    EXPECT_EQ(detectOrg(tmp.path() + "/r"), c.want) << c.desc;
  }
  // A folder that does not exist gives the empty string, the same answer as a config without a
  // usable remote; a caller cannot tell the two apart.
  EXPECT_EQ(detectOrg(tmp.path() + "/none"), "");
}

// Builds a registry from name and dependency pairs without touching the disk. Only Name and
// DependsOn are set, so Path and Type keep their defaults, and a name given twice keeps the last
// entry.
Registry graph(std::vector<std::pair<std::string, std::vector<std::string>>> entries) {
  Registry reg;
  for (auto& [name, deps] : entries) {
    auto r = std::make_shared<Repo>();
    r->Name = name;
    r->DependsOn = deps;
    reg.Repos[name] = r;
  }
  return reg;
}

TEST(TopologicalOrder, DependenciesComeFirst) {
  // "app" is listed before what it needs, so the input order alone would not pass. ElementsAre
  // pins one exact order: "lone, core, api, app" would also respect the dependencies but fails
  // here.
  auto reg = graph({{"app", {"api", "core"}}, {"api", {"core"}}, {"core", {}}, {"lone", {}}});
  auto order = reg.TopologicalOrder();
  ASSERT_TRUE(order) << order.error().text();
  std::vector<std::string> names;
  for (Repo* r : *order) names.push_back(r->Name);
  EXPECT_THAT(names, ElementsAre("core", "api", "app", "lone"));
}

TEST(TopologicalOrder, CycleAndUnknown) {
  // The registry is a temporary that ends with this statement, which works because only the error
  // text is read afterwards. A test that uses the Repo pointers of a successful order must keep
  // the registry in a variable, as the one above does.
  auto cycle = graph({{"A", {"B"}}, {"B", {"A"}}}).TopologicalOrder();
  ASSERT_FALSE(cycle);
  EXPECT_EQ(cycle.error().text(), "circular dependency detected: A");

  auto unknown = graph({{"A", {"ghost"}}}).TopologicalOrder();
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "unknown repo: ghost");
}

TEST(Registry, ByTypeAndList) {
  // The types differ only in the case of one letter, so a single match shows that ByType compares
  // exactly.
  auto reg = graph({{"a", {}}, {"b", {}}});
  reg.Get("a")->Type = "module";
  reg.Get("b")->Type = "Module";
  EXPECT_EQ(reg.List().size(), 2u);
  auto mods = reg.ByType("module");
  ASSERT_EQ(mods.size(), 1u);
  EXPECT_EQ(mods[0]->Name, "a");
}

}  // namespace
}  // namespace nolk::repos
