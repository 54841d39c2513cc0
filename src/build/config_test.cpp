/*
 * Checks LoadConfig through real files in temporary folders, from a missing file to a fully filled
 * one, and then its error cases. The tests lean on the difference between an absent, a null and an
 * empty value, since each can lead to different defaults. Environment variables are set for the
 * length of a test to show when signing texts are expanded and when they stay raw. A last test
 * covers the text form of Target.
 */
#include "build/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build/test_support.h"
#include "testing/kit.h"

namespace nolk::build {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::ScopedEnv;

// Written out here rather than taken from DefaultTargets, so a change to that list or its order
// makes the tests fail.
const std::vector<Target> kFiveDefaults = {{"linux", "amd64"},
                                           {"linux", "arm64"},
                                           {"darwin", "amd64"},
                                           {"darwin", "arm64"},
                                           {"windows", "amd64"}};

// Writes the text as the project's settings file and loads it; the caller keeps tmp and can set
// environment variables before the call.
Result<BuildConfig> loadWith(const nolk::testing::TempDir& tmp, const std::string& yaml) {
  tmp.Write(".nolk/build.yaml", yaml);
  return LoadConfig(tmp.path());
}

TEST(LoadConfigTest, AbsentFileGivesDefaultsWithRawEnvironment) {
  nolk::testing::TempDir tmp;
  // A value that itself begins with "$" is taken as set, not expanded again.
  ScopedEnv identity("CODESIGN_IDENTITY", "$HOME");
  ScopedEnv key("GPG_KEY_ID", "ABCD1234");
  // std::nullopt removes the variable for this test, so a value on the developer's machine can't
  // leak into the AppleID check.
  ScopedEnv apple("APPLE_ID", std::nullopt);
  auto cfg = LoadConfig(tmp.path());
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->Version, 1);
  EXPECT_EQ(cfg->Project.Main, ".");
  EXPECT_THAT(cfg->Build.Flags, ElementsAre("-trimpath"));
  EXPECT_THAT(cfg->Build.LDFlags, ElementsAre("-s", "-w"));
  EXPECT_TRUE(cfg->Build.Env.empty());
  EXPECT_EQ(cfg->ToTargets(), kFiveDefaults);
  EXPECT_TRUE(cfg->Sign.Enabled);
  // Stays "$HOME" because the missing-file path returns before ExpandEnv; expanding it would put a
  // folder path here.
  EXPECT_EQ(cfg->Sign.MacOS.Identity, "$HOME");
  EXPECT_EQ(cfg->Sign.GPG.Key, "ABCD1234");
  EXPECT_EQ(cfg->Sign.MacOS.AppleID, "");
  EXPECT_FALSE(cfg->Sign.MacOS.Notarize);
}

// A present file without a sign section leaves signing off, while a missing file turns it on.
TEST(LoadConfigTest, OnlyAProjectNameGetsDefaultsAndNoSigning) {
  nolk::testing::TempDir tmp;
  ScopedEnv identity("CODESIGN_IDENTITY", "Developer ID");
  auto cfg = loadWith(tmp, "project:\n  name: tool\n");
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->Project.Name, "tool");
  EXPECT_EQ(cfg->Version, 1);
  EXPECT_EQ(cfg->Project.Main, ".");
  EXPECT_THAT(cfg->Build.Flags, ElementsAre("-trimpath"));
  EXPECT_THAT(cfg->Build.LDFlags, ElementsAre("-s", "-w"));
  EXPECT_EQ(cfg->ToTargets(), kFiveDefaults);
  EXPECT_FALSE(cfg->Sign.Enabled);
  // CODESIGN_IDENTITY is set above yet not picked up: once a file exists, the environment is used
  // only where a signing text refers to it.
  EXPECT_EQ(cfg->Sign.MacOS.Identity, "");
}

// Puts the ways of saying "nothing" side by side. Version 0 and an empty main are replaced by
// defaults, and so is the empty targets list, but the empty ldflags list is kept.
TEST(LoadConfigTest, ExplicitEmptyListsAndNulls) {
  nolk::testing::TempDir tmp;
  auto cfg = loadWith(tmp,
                      "version: 0\n"
                      "project:\n  main: \"\"\n"
                      "build:\n  flags: ~\n  ldflags: []\n  env: ~\n"
                      "targets: []\n");
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->Version, 1);
  EXPECT_EQ(cfg->Project.Main, ".");
  EXPECT_THAT(cfg->Build.Flags, ElementsAre("-trimpath"));  // null counts as absent
  EXPECT_TRUE(cfg->Build.LDFlags.empty());                  // empty stays empty
  EXPECT_TRUE(cfg->Build.Env.empty());
  EXPECT_EQ(cfg->ToTargets(), kFiveDefaults);
}

// Each value differs from its default, so a key that was read into the wrong field or not at all
// shows up. The keys "unknown" and "extra" must be skipped without an error.
TEST(LoadConfigTest, ReadsEveryKeyAndIgnoresUnknownOnes) {
  nolk::testing::TempDir tmp;
  auto cfg = loadWith(tmp,
                      "version: 2\n"
                      "unknown: {a: 1}\n"
                      "project: {name: n, description: d, main: ./cmd/x, binary: b, extra: 1}\n"
                      "build:\n  cgo: true\n  flags: [-a]\n  ldflags: [-X main.v=1]\n"
                      "  env: [A=1]\n"
                      "targets:\n  - {os: linux, arch: arm64}\n  - {os: windows, arch: \"386\"}\n"
                      "sign:\n  enabled: true\n  gpg: {key: K}\n"
                      "  macos: {identity: I, notarize: true, apple_id: A, team_id: T,"
                      " app_password: P}\n"
                      "  windows: {certificate: C, password: W}\n");
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->Version, 2);
  EXPECT_EQ(cfg->Project.Name, "n");
  EXPECT_EQ(cfg->Project.Description, "d");
  EXPECT_EQ(cfg->Project.Main, "./cmd/x");
  EXPECT_EQ(cfg->Project.Binary, "b");
  EXPECT_TRUE(cfg->Build.CGO);
  EXPECT_THAT(cfg->Build.Flags, ElementsAre("-a"));
  EXPECT_THAT(cfg->Build.LDFlags, ElementsAre("-X main.v=1"));
  EXPECT_THAT(cfg->Build.Env, ElementsAre("A=1"));
  EXPECT_EQ(cfg->ToTargets(), (std::vector<Target>{{"linux", "arm64"}, {"windows", "386"}}));
  EXPECT_TRUE(cfg->Sign.Enabled);
  EXPECT_EQ(cfg->Sign.GPG.Key, "K");
  EXPECT_EQ(cfg->Sign.MacOS.Identity, "I");
  EXPECT_TRUE(cfg->Sign.MacOS.Notarize);
  EXPECT_EQ(cfg->Sign.MacOS.AppleID, "A");
  EXPECT_EQ(cfg->Sign.MacOS.TeamID, "T");
  EXPECT_EQ(cfg->Sign.MacOS.AppPassword, "P");
  EXPECT_EQ(cfg->Sign.Windows.Certificate, "C");
  EXPECT_EQ(cfg->Sign.Windows.Password, "W");
}

// The first character decides. "Key $NOLK_TEST_TEAM" begins with a letter and stays as written,
// while "${NOLK_TEST_TEAM}-$NOLK_TEST_TEAM" begins with a dollar, so both forms inside it are
// replaced, giving TEAM1-TEAM1.
TEST(LoadConfigTest, SigningTextsExpandOnlyWhenTheyBeginWithADollar) {
  nolk::testing::TempDir tmp;
  ScopedEnv identity("CODESIGN_IDENTITY", "Developer ID Application: Brennik");
  ScopedEnv team("NOLK_TEST_TEAM", "TEAM1");
  auto cfg = loadWith(tmp,
                      "sign:\n  enabled: true\n"
                      "  gpg:\n    key: Key $NOLK_TEST_TEAM\n"
                      "  macos:\n    identity: $CODESIGN_IDENTITY\n"
                      "    team_id: ${NOLK_TEST_TEAM}-$NOLK_TEST_TEAM\n"
                      "    apple_id: $NOLK_TEST_UNSET_VARIABLE\n");
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_TRUE(cfg->Sign.Enabled);
  EXPECT_EQ(cfg->Sign.MacOS.Identity, "Developer ID Application: Brennik");
  EXPECT_EQ(cfg->Sign.GPG.Key, "Key $NOLK_TEST_TEAM");
  EXPECT_EQ(cfg->Sign.MacOS.TeamID, "TEAM1-TEAM1");
  // An unset variable expands to empty text and isn't an error.
  EXPECT_EQ(cfg->Sign.MacOS.AppleID, "");
}

// Each case breaks one key and names the path that the message must contain, including the index
// for list entries, such as targets[0].os. The syntax case fails earlier, in ParseYaml, but must
// carry the same prefix.
TEST(LoadConfigTest, WrongTypesAndBadSyntaxAreParseErrors) {
  struct Case {
    const char* desc;
    const char* yaml;
    const char* names;  // what the message must mention
  } cases[] = {
      {"version not a number", "version: one\n", "version"},
      {"project a scalar", "project: tool\n", "project"},
      {"name a mapping", "project:\n  name: {a: b}\n", "project.name"},
      {"ldflags a scalar", "build:\n  ldflags: -s\n", "build.ldflags"},
      {"flags a list of lists", "build:\n  flags: [[a]]\n", "build.flags"},
      {"cgo not a boolean", "build:\n  cgo: maybe\n", "build.cgo"},
      {"targets a mapping", "targets: {os: linux}\n", "targets"},
      {"target a scalar", "targets: [linux/amd64]\n", "targets[0]"},
      {"target os a list", "targets:\n  - os: [linux]\n", "targets[0].os"},
      {"sign enabled text", "sign:\n  enabled: sure\n", "sign.enabled"},
      {"macos a list", "sign:\n  macos: [a]\n", "sign.macos"},
      {"document a list", "- a\n- b\n", "document"},
      {"bad syntax", "project: [unclosed\n", "yaml: line"},
  };
  for (const auto& c : cases) {
    nolk::testing::TempDir tmp;
    auto cfg = loadWith(tmp, c.yaml);
    ASSERT_FALSE(cfg) << c.desc;
    EXPECT_THAT(cfg.error().text(), StartsWith("build.LoadConfig: failed to parse config file: "))
        << c.desc;
    EXPECT_THAT(cfg.error().text(), HasSubstr(c.names)) << c.desc;
    // The wrapped error must remain reachable as the cause, not merely be copied into the text.
    EXPECT_NE(cfg.error().cause(), nullptr) << c.desc;
  }
}

// An empty document has no keys to read, so the defaults are filled in one by one and signing
// stays off. A missing file would have turned it on.
TEST(LoadConfigTest, EmptyFileIsAPresentFileWithoutKeys) {
  nolk::testing::TempDir tmp;
  auto cfg = loadWith(tmp, "");
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->Version, 1);
  EXPECT_EQ(cfg->ToTargets(), kFiveDefaults);
  EXPECT_FALSE(cfg->Sign.Enabled);
}

TEST(LoadConfigTest, UnreadableFileIsAReadError) {
  nolk::testing::TempDir tmp;
  // Reading a folder fails with an error other than not found, so LoadConfig must report it
  // instead of returning defaults.
  tmp.Sub(".nolk/build.yaml");  // a folder where the file belongs
  auto cfg = LoadConfig(tmp.path());
  ASSERT_FALSE(cfg);
  EXPECT_EQ(cfg.error().text(), "build.LoadConfig: failed to read config file: read " + tmp.path() +
                                    "/.nolk/build.yaml: is a directory");
}

// Empty parts keep the slash, so text such as "/arm64" shows which half is missing.
TEST(TargetTest, StringJoinsWithSlash) {
  EXPECT_EQ((Target{"linux", "arm64"}).String(), "linux/arm64");
  EXPECT_EQ((Target{"", "arm64"}).String(), "/arm64");
  EXPECT_EQ((Target{"linux", ""}).String(), "linux/");
}

}  // namespace
}  // namespace nolk::build
