/*
 * Checks the generator's settings and description search, the recognition of git revisions, and
 * RunSDK's checks and warnings. The tests that need files work in temporary folders, with a git
 * fixture where history matters. Error texts are compared in full, so a change of wording in the
 * library shows up here. Output that is not under test goes to one shared stream that no test
 * reads.
 */
#include "sdk/sdk.h"

#include <gtest/gtest.h>

#include <sstream>

#include "sdk/sdk_release.h"
#include "testing/kit.h"

namespace nolk::sdk {
namespace {

// Library output goes only to the stream it is given.
std::ostringstream out;

// SetVersion has to reach both the version accessor and Package.Version in the stored
// configuration.
TEST(SDK, DefaultsAndVersion) {
  auto s = New("/p", std::nullopt);
  ASSERT_TRUE(s.config().has_value());
  EXPECT_EQ(s.config()->Languages, (std::vector<std::string>{"typescript", "python", "go", "php"}));
  EXPECT_EQ(s.config()->Output, "sdk");
  EXPECT_TRUE(s.config()->Diff.Enabled);
  EXPECT_FALSE(s.config()->Diff.FailOnBreaking);
  s.SetVersion("v1.2.3");
  EXPECT_EQ(s.version(), "v1.2.3");
  EXPECT_EQ(s.config()->Package.Version, "v1.2.3");
}

// The repository holds a single commit, so HEAD resolves and HEAD~5 does not.
TEST(SDK, IsRevisionOnlyForWhatNamesACommit) {
  testing::TempDir tmp;
  testing::GitFixture git(tmp.path());
  std::string repo = git.Repo("api").Commit("openapi.yaml").Tag("v1").Build();
  std::string file = tmp.Write("v1", "");  // a file wins over a tag of its name
  struct Case {
    std::string base;
    bool want;
  } cases[] = {
      {"v1", true}, {"HEAD", true}, {"HEAD~5", false}, {"nosuch", false},      {file, false},
      {"-", false}, {"", false},    {"--all", false},  {"http://x/v1", false}, {"https://x", false},
  };
  // The fixture's variables go into this process's environment, where the git that IsRevision
  // starts can see them.
  testing::ScopedEnv env;
  for (const auto& [k, v] : git.Env()) env.Set(k, v);
  for (const auto& c : cases) EXPECT_EQ(IsRevision(repo, c.base), c.want) << c.base;
}

TEST(SDK, DetectSpecOrderAndConfigured) {
  testing::TempDir tmp;
  tmp.Write("openapi.yaml", "");
  tmp.Write("api/openapi.json", "");
  // Both files exist, and api/openapi.json is found ahead of the openapi.yaml at the top.
  EXPECT_EQ(*New(tmp.path(), std::nullopt).DetectSpec(), tmp.path() + "/api/openapi.json");

  Config cfg;
  cfg.Spec = "missing.yaml";
  auto r = New(tmp.path(), cfg).DetectSpec();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "sdk.DetectSpec: configured spec not found: missing.yaml");

  tmp.Write("tmp/x.yaml", "");
  // A configured path is taken below the project even with a leading slash: /tmp/x.yaml is looked
  // up as tmp/x.yaml there.
  cfg.Spec = "/tmp/x.yaml";
  EXPECT_EQ(*New(tmp.path(), cfg).DetectSpec(), tmp.path() + "/tmp/x.yaml");
  // There is no docs folder, so the dots must be resolved in the text of the path, not by the file
  // system.
  cfg.Spec = "docs/../tmp/./x.yaml";
  EXPECT_EQ(*New(tmp.path(), cfg).DetectSpec(), tmp.path() + "/tmp/x.yaml");
}

TEST(SDK, Scramble) {
  testing::TempDir tmp;
  auto s = New(tmp.path(), std::nullopt);
  EXPECT_EQ(s.detectScramble().error().text(), "no composer.json");
  tmp.Write("composer.json", R"({"require": {"laravel/framework": "^11"}})");
  EXPECT_EQ(s.detectScramble().error().text(), "scramble not found in composer.json");
  tmp.Write("composer.json", R"({"require": {"dedoc/scramble": "^0.8"}})");
  EXPECT_EQ(s.detectScramble().error().text(), "scramble export not implemented");
  EXPECT_TRUE(containsScramble(R"({"extra": ["scramble"]})"));
  // The word has to stand in quotes, as a JSON string; bare, it does not count.
  EXPECT_FALSE(containsScramble("scramble"));
  // composer.json still names Scramble here, yet the search ends in its own general error, not in
  // the one from detectScramble.
  EXPECT_EQ(s.DetectSpec().error().text(),
            "sdk.DetectSpec: no OpenAPI spec found (checked config, common paths, Scramble)");
}

TEST(SDK, UnknownLanguageAfterTheSearch) {
  testing::TempDir tmp;
  auto s = New(tmp.path(), std::nullopt);
  // No description exists yet, so the search fails before the unknown language is noticed.
  EXPECT_EQ(s.GenerateLanguage({}, "ruby", out).error().text(),
            "sdk.DetectSpec: no OpenAPI spec found (checked config, common paths, Scramble)");
  tmp.Write("openapi.json", "{}");
  EXPECT_EQ(s.GenerateLanguage({}, "ruby", out).error().text(),
            "sdk.GenerateLanguage: unknown language: ruby");
  // A short form is no alias: "ts" is not taken for "typescript".
  EXPECT_EQ(s.GenerateLanguage({}, "ts", out).error().text(),
            "sdk.GenerateLanguage: unknown language: ts");
}

TEST(RunSDK, SettingsChecks) {
  EXPECT_EQ(RunSDK({}, nullptr, true, out).error().text(), "release.RunSDK: config is nil");
  release::Config cfg;
  EXPECT_EQ(RunSDK({}, &cfg, true, out).error().text(),
            "release.RunSDK: sdk not configured in .nolk/release.yaml");
  release::SDKConfig section;
  section.Spec = "s.yaml";
  section.Languages = {"go"};
  section.Package = {"n", "v"};
  section.Diff = {true, true};
  // Filled in only to show that toSDKConfig leaves it behind: c.Publish must stay empty.
  section.Publish = {"r", "p"};
  auto c = toSDKConfig(section);
  EXPECT_EQ(c.Spec, "s.yaml");
  EXPECT_EQ(c.Languages, section.Languages);
  EXPECT_EQ(c.Package.Name, "n");
  EXPECT_EQ(c.Package.Version, "v");
  EXPECT_TRUE(c.Diff.Enabled && c.Diff.FailOnBreaking);
  EXPECT_TRUE(c.Publish.Repo.empty() && c.Publish.Path.empty());
}

TEST(RunSDK, WarningsGoToTheGivenStream) {
  testing::TempDir tmp;  // no repository: the check fails, as a warning
  release::Config cfg;
  cfg.SetProjectDir(tmp.path());
  // Given outright, as there is no repository to determine a version from.
  cfg.SetVersion("v1.2.3");
  // Languages stays empty, so the run succeeds although the folder holds no description.
  release::SDKConfig section;
  section.Diff.Enabled = true;
  cfg.SDK = section;
  std::ostringstream got;
  auto rel = RunSDK({}, &cfg, false, got);
  ASSERT_TRUE(rel.has_value()) << rel.error().text();
  // git exits with 128 outside a repository. The whole text is compared, so an extra line on the
  // stream would fail the test.
  EXPECT_EQ(got.str(), "Warning: diff check failed: no previous tag found: exit status 128\n");
  EXPECT_EQ(rel->Version, "v1.2.3");
  EXPECT_EQ(rel->Output, "sdk");
}

}  // namespace
}  // namespace nolk::sdk
