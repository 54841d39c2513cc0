#include "release/config.h"

#include <gtest/gtest.h>

#include "testing/kit.h"

namespace nolk::release {
namespace {

using Strings = std::vector<std::string>;

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder
// and no settings file.
class ConfigTest : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  // Declared after tmp because its initializer uses tmp, and members are initialized in order of
  // declaration.
  std::string dir = tmp.Sub("project");

  void writeSettings(const std::string& text) { tmp.Write("project/.nolk/release.yaml", text); }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. On failure the
  // test carries on with a blank Config, and the error text is read only in that case.
  Config load() {
    auto cfg = LoadConfig(dir);
    EXPECT_TRUE(cfg) << cfg.error().text();
    return cfg ? *cfg : Config{};
  }
};

TEST_F(ConfigTest, MissingFileGivesTheDefaults) {
  Config cfg = load();
  EXPECT_EQ(cfg.Version, 1);
  EXPECT_EQ(cfg.ProjectDir(), dir);
  EXPECT_EQ(cfg.Build.Targets, DefaultTargets());
  // Stops the test on a wrong size, so that the index below stays in range.
  ASSERT_EQ(cfg.Build.Targets.size(), 5u);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(cfg.Build.Targets[4], (TargetConfig{"windows", "amd64"}));
  ASSERT_EQ(cfg.Publishers.size(), 1u);
  // Compares the whole struct, so a default publisher with any further field set would fail too.
  EXPECT_EQ(cfg.Publishers[0], PublisherConfig{.Type = "github"});
  EXPECT_EQ(cfg.Changelog.Include, (Strings{"feat", "fix", "perf", "refactor"}));
  EXPECT_EQ(cfg.Changelog.Exclude, (Strings{"chore", "docs", "style", "test", "ci"}));
  EXPECT_FALSE(cfg.SDK.has_value());
  EXPECT_FALSE(ConfigExists(dir));
}

// Each case leaves out or empties some settings and checks that only those are filled. The two
// changelog cases with a single list show that the other list stays empty.
TEST_F(ConfigTest, DefaultsApplyRuleByRule) {
  struct Case {
    const char* desc;
    const char* yaml;
    int version;
    Strings publisherTypes;
    Strings include, exclude;
  } cases[] = {
      {"empty publishers list", "version: 2\npublishers: []\n", 2, {"github"},
       {"feat", "fix", "perf", "refactor"}, {"chore", "docs", "style", "test", "ci"}},
      {"no publishers key, version 0", "version: 0\nproject:\n  name: x\n", 1, {"github"},
       {"feat", "fix", "perf", "refactor"}, {"chore", "docs", "style", "test", "ci"}},
      {"docker only", "publishers:\n  - type: docker\n", 1, {"docker"},
       {"feat", "fix", "perf", "refactor"}, {"chore", "docs", "style", "test", "ci"}},
      {"only exclude", "changelog:\n  exclude: [chore]\n", 1, {"github"}, {}, {"chore"}},
      {"only include", "changelog:\n  include: [feat]\n", 1, {"github"}, {"feat"}, {}},
      {"empty file", "", 1, {"github"}, {"feat", "fix", "perf", "refactor"},
       {"chore", "docs", "style", "test", "ci"}},
  };
  for (const auto& c : cases) {
    // Each round replaces the same file, so a result depends only on its own YAML.
    writeSettings(c.yaml);
    Config cfg = load();
    EXPECT_EQ(cfg.Version, c.version) << c.desc;
    Strings types;
    for (const auto& p : cfg.Publishers) types.push_back(p.Type);
    EXPECT_EQ(types, c.publisherTypes) << c.desc;
    EXPECT_EQ(cfg.Changelog.Include, c.include) << c.desc;
    EXPECT_EQ(cfg.Changelog.Exclude, c.exclude) << c.desc;
    // No case names any targets, so the default set is expected throughout.
    EXPECT_EQ(cfg.Build.Targets.size(), 5u) << c.desc;
    EXPECT_EQ(cfg.ProjectDir(), dir) << c.desc;
    EXPECT_TRUE(ConfigExists(dir));
  }
}

TEST_F(ConfigTest, ReadsEveryKey) {
  // The "unknown" key under project checks that an unexpected key does not make loading fail. The
  // publishers cover the three states of "official": filled, empty and absent.
  writeSettings(R"(version: 1
project:
  name: tool
  repository: acme/tool
  unknown: ignored
build:
  targets:
    - os: linux
      arch: arm64
publishers:
  - type: linuxkit
    config: .nolk/linuxkit/server.yml
    formats: [iso, qcow2-bios]
    platforms: [linux/amd64]
  - type: docker
    registry: ghcr.io
    image: acme/tool
    dockerfile: Dockerfile.prod
    tags: [latest, "{{.Version}}"]
    build_args:
      A: "1"
  - type: homebrew
    tap: acme/homebrew-tap
    formula: my-tool
    official:
      enabled: true
      output: pkg/brew
  - type: chocolatey
    package: tool
    push: true
    official: {}
  - type: github
    draft: true
    prerelease: true
sdk:
  spec: api/openapi.yaml
  languages: [typescript, go]
  package:
    name: tool-sdk
  diff:
    enabled: true
    fail_on_breaking: true
)");
  Config cfg = load();
  EXPECT_EQ(cfg.Project.Name, "tool");
  EXPECT_EQ(cfg.GetRepository(), "acme/tool");
  EXPECT_EQ(cfg.Build.Targets, (std::vector<TargetConfig>{{"linux", "arm64"}}));
  ASSERT_EQ(cfg.Publishers.size(), 5u);
  EXPECT_EQ(cfg.Publishers[0].Formats, (Strings{"iso", "qcow2-bios"}));
  EXPECT_EQ(cfg.Publishers[1].Tags, (Strings{"latest", "{{.Version}}"}));
  // The quotes in the YAML keep the 1 a text, as BuildArgs maps strings to strings.
  EXPECT_EQ(cfg.Publishers[1].BuildArgs.at("A"), "1");
  ASSERT_TRUE(cfg.Publishers[2].Official.has_value());
  EXPECT_EQ(*cfg.Publishers[2].Official, (OfficialConfig{true, "pkg/brew"}));
  EXPECT_TRUE(cfg.Publishers[3].Push);
  // This entry has "official: {}", so the optional is set although nothing in it is enabled.
  ASSERT_TRUE(cfg.Publishers[3].Official.has_value());
  EXPECT_FALSE(cfg.Publishers[3].Official->Enabled);
  EXPECT_FALSE(cfg.Publishers[0].Official.has_value());
  EXPECT_TRUE(cfg.Publishers[4].Draft && cfg.Publishers[4].Prerelease);
  ASSERT_TRUE(cfg.SDK.has_value());
  EXPECT_EQ(cfg.SDK->Languages, (Strings{"typescript", "go"}));
  EXPECT_TRUE(cfg.SDK->Diff.FailOnBreaking);

  // Whatever the file says, a write and a load give the same settings.
  ASSERT_TRUE(WriteConfig(cfg, dir));
  // The comparison covers the file's fields only. The changelog was absent at first, so its
  // defaults are now written out and have to read back unchanged.
  EXPECT_EQ(load(), cfg);
}

// Each expected text is a prefix that ends where the wording is no longer fixed by this code. For
// the unclosed bracket it stops before the line number, which comes from the parser.
TEST_F(ConfigTest, BadFilesFail) {
  struct Case {
    const char* yaml;
    const char* want;
  } cases[] = {
      {"version: [1\n", "release.LoadConfig: failed to parse config file: yaml: line "},
      {"version: one\n", "release.LoadConfig: failed to parse config file: yaml: line 1: key \"version\""},
      {"project: [a, b]\n", "release.LoadConfig: failed to parse config file: yaml: line 1: key \"project\""},
      {"publishers:\n  - type: [github]\n",
       "release.LoadConfig: failed to parse config file: yaml: line 2: key \"type\""},
      {"publishers:\n  - github\n",
       "release.LoadConfig: failed to parse config file: yaml: line 2: key \"publishers\""},
      {"publishers:\n  - type: github\n    draft: maybe\n",
       "release.LoadConfig: failed to parse config file: yaml: line 3: key \"draft\""},
      {"- a\n- b\n", "release.LoadConfig: failed to parse config file: yaml: line 1:"},
  };
  for (const auto& c : cases) {
    writeSettings(c.yaml);
    auto cfg = LoadConfig(dir);
    // Has to stop the test on success, since the next line reads the error.
    ASSERT_FALSE(cfg) << c.yaml;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(cfg.error().text().rfind(c.want, 0), 0u) << c.yaml << "\n" << cfg.error().text();
  }
}

TEST_F(ConfigTest, UnreadableFile) {
  // Reading a folder fails with something other than "not found", so LoadConfig has to report it
  // and not fall back to defaults.
  tmp.Sub("project/.nolk/release.yaml");  // a folder where the file belongs
  auto cfg = LoadConfig(dir);
  ASSERT_FALSE(cfg);
  EXPECT_EQ(cfg.error().text().rfind("release.LoadConfig: failed to read config file: ", 0), 0u)
      << cfg.error().text();
}

TEST_F(ConfigTest, WritesTheInitFileInBlockStyle) {
  Config cfg = DefaultConfig();
  cfg.Project.Name = "tool";
  ASSERT_TRUE(WriteConfig(cfg, dir));
  // Compares the full text to pin the layout: dashes four columns in, the empty repository as a
  // quoted pair, and no lines for unset publisher keys or for "sdk".
  EXPECT_EQ(testing::ReadFile(ConfigPath(dir)),
            "version: 1\n"
            "project:\n"
            "    name: tool\n"
            "    repository: \"\"\n"
            "build:\n"
            "    targets:\n"
            "        - os: linux\n"
            "          arch: amd64\n"
            "        - os: linux\n"
            "          arch: arm64\n"
            "        - os: darwin\n"
            "          arch: amd64\n"
            "        - os: darwin\n"
            "          arch: arm64\n"
            "        - os: windows\n"
            "          arch: amd64\n"
            "publishers:\n"
            "    - type: github\n"
            "      prerelease: false\n"
            "      draft: false\n"
            "changelog:\n"
            "    include:\n"
            "        - feat\n"
            "        - fix\n"
            "        - perf\n"
            "        - refactor\n"
            "    exclude:\n"
            "        - chore\n"
            "        - docs\n"
            "        - style\n"
            "        - test\n"
            "        - ci\n");
  Config back = load();
  // Nothing was empty apart from the repository, so applyDefaults changes nothing and the reloaded
  // settings match.
  EXPECT_EQ(back, cfg);
  EXPECT_FALSE(back.SDK.has_value());
}

// What the writer writes loads back to the same settings: a key longer
// than a plain key may be, and text that is not UTF-8 (written as U+FFFD,
// since YAML text is Unicode).
TEST_F(ConfigTest, WrittenSettingsLoadBackTheSame) {
  Config cfg = DefaultConfig();
  cfg.Project.Name = "tool";
  cfg.Publishers[0].BuildArgs = {{std::string(1100, 'k'), "v"}, {"short", std::string(2000, 'x')}};
  ASSERT_TRUE(WriteConfig(cfg, dir));
  EXPECT_EQ(load(), cfg);

  cfg.Project.Name = "caf\xE9 \xFF";
  cfg.Publishers[0].BuildArgs = {{"a\xC3", "b\xE2\x82"}};
  ASSERT_TRUE(WriteConfig(cfg, dir));
  Config back = load();
  EXPECT_EQ(back.Project.Name, "caf\xEF\xBF\xBD \xEF\xBF\xBD");
  EXPECT_EQ(back.Publishers[0].BuildArgs,
            (std::map<std::string, std::string>{{"a\xEF\xBF\xBD", "b\xEF\xBF\xBD\xEF\xBF\xBD"}}));
  std::string written = testing::ReadFile(ConfigPath(dir));
  ASSERT_TRUE(WriteConfig(back, dir));
  EXPECT_EQ(testing::ReadFile(ConfigPath(dir)), written);
  EXPECT_EQ(load(), back);
}

TEST_F(ConfigTest, WriteFailureNamesTheStep) {
  // A plain file named .nolk makes creating the folder fail, so the error has to come from that
  // step and not from the file write.
  tmp.Write("project/.nolk", "a file where the folder belongs");
  auto st = WriteConfig(DefaultConfig(), dir);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text().rfind("release.WriteConfig: failed to create directory: ", 0), 0u)
      << st.error().text();
}

// The long run of nines carries through every digit and gains a place. "v1.2" and "v1.2.3-" do not
// match the pattern, one lacking a patch number and the other a suffix after the hyphen, so both
// just get ".1" appended.
TEST(IncrementVersion, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"v1.4.0", "v1.4.1"},
      {"1.2.3", "v1.2.4"},
      {"v2.0.0-rc.1+build.5", "v2.0.1"},
      {"v1.2.3+meta", "v1.2.4"},
      {"v01.02.09", "v1.2.10"},
      {"v1.2.99999999999999999999", "v1.2.100000000000000000000"},
      {"release-7", "release-7.1"},
      {"v1.2", "v1.2.1"},
      {"V1.2.3", "V1.2.3.1"},
      {"v1.2.3-", "v1.2.3-.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(IncrementVersion(c.in), c.want) << c.in;
}

class VersionTest : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  // Needs tmp to be constructed first, so it must stay below it.
  testing::GitFixture git{tmp.path()};
  std::string version(const std::string& dir) {
    auto v = DetermineVersion(dir);
    EXPECT_TRUE(v);
    return v ? *v : "";
  }
};

// The tag is on the last commit, so it is returned without an increment and only the "v" rule
// applies.
TEST_F(VersionTest, TagOnHead) {
  EXPECT_EQ(version(git.Repo("a").Commit("a.txt").Tag("1.4.0").Build()), "v1.4.0");
  EXPECT_EQ(version(git.Repo("b").Commit("a.txt").Tag("V1.4.0").Build()), "vV1.4.0");
  EXPECT_EQ(version(git.Repo("c").Commit("a.txt").Tag("v2.0.0").Build()), "v2.0.0");
}

// The commit after the tag moves HEAD past it, so the exact query fails and the nearest tag is
// incremented. "release-7" gets no "v" on this path, unlike a tag on HEAD.
TEST_F(VersionTest, NearestTagBelowHead) {
  EXPECT_EQ(version(git.Repo("a").Commit("a.txt").Tag("v1.4.0").Commit("b.txt").Build()), "v1.4.1");
  EXPECT_EQ(version(git.Repo("b").Commit("a.txt").Tag("v2.0.0-rc.1+build.5").Commit("b.txt").Build()),
            "v2.0.1");
  EXPECT_EQ(version(git.Repo("c").Commit("a.txt").Tag("release-7").Commit("b.txt").Build()),
            "release-7.1");
}

// Git fails both queries in either folder, and DetermineVersion treats the two cases alike.
TEST_F(VersionTest, NoTagsOrNoRepository) {
  EXPECT_EQ(version(git.Repo("a").Commit("a.txt").Build()), "v0.0.1");
  EXPECT_EQ(version(tmp.Sub("plain")), "v0.0.1");
}

}  // namespace
}  // namespace nolk::release
