#include "release/publishers/chocolatey.h"

#include "release/publishers/table.h"
#include "release/publishers/test_support.h"

namespace nolk::release::publishers {
namespace {

using test::FixtureRelease;
using test::Golden;

class ChocolateyTest : public test::PublisherTest {
 protected:
  void SetUp() override {
    PublisherTest::SetUp();
    env.Set("CHOCOLATEY_API_KEY", std::nullopt);
  }
  Status Publish(Loose ext, bool dryRun, const Release* release = nullptr) {
    auto pub = NewPublisher("chocolatey");
    EXPECT_EQ(pub->Name(), "chocolatey");
    return pub->Publish(ctx, release ? *release : FixtureRelease(project),
                        NewPublisherConfig("chocolatey", false, false, std::move(ext)), &cfg, dryRun);
  }
  std::string Folder() { return project + "/dist/chocolatey"; }
};

TEST(TitleCase, HyphensAndDotsSeparateWordsUnderscoresDoNot) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"my-tool", "My-Tool"}, {"my_tool", "My_tool"}, {"tool.cli", "Tool.Cli"},
      {"my tool", "My Tool"}, {"1st-go", "1st-Go"},   {"ALL-caps", "ALL-Caps"},
  };
  for (const auto& c : cases) EXPECT_EQ(titleCase(c.in), c.want) << c.in;
}

TEST_F(ChocolateyTest, DryRunBlock) {
  ASSERT_TRUE(Publish(Loose::object(), true));
  EXPECT_EQ(out.str(),
            "\n=== DRY RUN: Chocolatey Publish ===\n\n"
            "Package:    tool\n"
            "Version:    1.2.3\n"
            "Push:       false\n"
            "Repository: acme/tool\n"
            "\n"
            "Generated package.nuspec:\n---\n" +
                Golden("tool.nuspec") +
                "\n---\n"
                "\n"
                "Generated chocolateyinstall.ps1:\n---\n" +
                Golden("chocolateyinstall.ps1") +
                "\n---\n"
                "\n"
                "Would generate package files only (push=false)\n"
                "\n=== END DRY RUN ===\n");
  EXPECT_FALSE(base::Exists(project + "/dist"));
}

TEST_F(ChocolateyTest, DryRunWithPushNeedsNoKeyAndDoesNotMentionTheOfficialOption) {
  ASSERT_TRUE(Publish({{"push", true}, {"official", {{"enabled", true}, {"output", "x"}}}}, true));
  std::string s = out.str();
  EXPECT_NE(s.find("Push:       true\n"), std::string::npos);
  EXPECT_NE(s.find("\nWould push to Chocolatey community repo\n\n=== END DRY RUN ===\n"), std::string::npos);
  EXPECT_EQ(s.find("official"), std::string::npos);
}

TEST_F(ChocolateyTest, OwnerTitleAndTagsComeFromTheRepository) {
  cfg.repo = "acme/my-tool";
  ASSERT_TRUE(Publish(Loose::object(), true));
  std::string s = out.str();
  for (const char* want : {"<id>my-tool</id>", "<title>My-Tool CLI</title>", "<authors>acme</authors>",
                           "<tags>cli my-tool</tags>", "<description>my-tool CLI</description>",
                           "packageName    = 'my-tool'"}) {
    EXPECT_NE(s.find(want), std::string::npos) << want;
  }
}

TEST_F(ChocolateyTest, WithoutPushOnlyThePackageFilesAreWritten) {
  bin.Add("choco");
  ASSERT_TRUE(Publish(Loose::object(), false));
  EXPECT_EQ(testing::ReadFile(Folder() + "/tool.nuspec"), Golden("tool.nuspec"));
  EXPECT_EQ(testing::ReadFile(Folder() + "/tools/chocolateyinstall.ps1"), Golden("chocolateyinstall.ps1"));
  EXPECT_EQ(out.str(), "Wrote Chocolatey package files: " + Folder() + "\n");
  EXPECT_TRUE(bin.Calls("choco").empty());
}

TEST_F(ChocolateyTest, PushWithoutAKeyFailsAfterWritingTheFiles) {
  bin.Add("choco");
  auto st = Publish({{"push", true}}, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "chocolatey.Publish: CHOCOLATEY_API_KEY environment variable is required for push");
  EXPECT_TRUE(base::IsFile(Folder() + "/tool.nuspec"));
  EXPECT_TRUE(bin.Calls("choco").empty());
}

TEST_F(ChocolateyTest, PushPacksAndPushesWithTheKeyShownNowhere) {
  bin.Add("choco");
  env.Set("CHOCOLATEY_API_KEY", "sekrit-key-123");
  ASSERT_TRUE(Publish({{"push", true}}, false));
  EXPECT_EQ(bin.Calls("choco"),
            (std::vector<std::vector<std::string>>{
                {"pack", Folder() + "/tool.nuspec", "-OutputDirectory", Folder()},
                {"push", Folder() + "/tool.1.2.3.nupkg", "--source", "https://push.chocolatey.org/",
                 "--api-key", "sekrit-key-123"}}));
  EXPECT_EQ(out.str(), "Wrote Chocolatey package files: " + Folder() +
                           "\nPublished to Chocolatey: https://community.chocolatey.org/packages/tool\n");
}

TEST_F(ChocolateyTest, FailuresOfChocoKeepTheKeyOutOfTheError) {
  env.Set("CHOCOLATEY_API_KEY", "sekrit-key-123");
  bin.Add("choco", {.stderr_text = "bad key sekrit\n", .exit_code = 1});
  auto st = Publish({{"push", true}}, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "chocolatey.Publish: choco pack failed: exit status 1");
  bin.Add("choco", {.script = "[ \"$1\" = push ] && exit 2"});
  st = Publish({{"push", true}}, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "chocolatey.Publish: choco push failed: exit status 2");
  EXPECT_EQ(out.str().find("sekrit"), std::string::npos);
}

TEST_F(ChocolateyTest, ArchivesNamedWithHyphensLeaveTheChecksumEmpty) {
  Release r = NewRelease("v1.2.3", {{project + "/dist/tool-windows-amd64.zip", "windows", "amd64", test::Hex('5')}},
                         "", project);
  ASSERT_TRUE(Publish(Loose::object(), true, &r));
  EXPECT_NE(out.str().find("  checksum64     = ''\r\n"), std::string::npos) << out.str();
}

TEST_F(ChocolateyTest, MissingChoco) {
  env.Set("CHOCOLATEY_API_KEY", "k");
  env.Set("PATH", bin.OnlyPathEnv());
  auto st = Publish({{"push", true}}, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            "chocolatey.Publish: choco pack failed: exec: \"choco\": executable file not found in $PATH");
}

TEST_F(ChocolateyTest, OfficialOutputReplacesThePackageFolder) {
  ASSERT_TRUE(Publish({{"official", {{"enabled", true}, {"output", "pkg/choco"}}}}, false));
  EXPECT_TRUE(base::IsFile(project + "/pkg/choco/tool.nuspec"));
  EXPECT_TRUE(base::IsFile(project + "/pkg/choco/tools/chocolateyinstall.ps1"));
  EXPECT_FALSE(base::Exists(Folder()));
  // Enabled without an output folder keeps dist/chocolatey.
  ASSERT_TRUE(Publish({{"official", {{"enabled", true}}}}, false));
  EXPECT_TRUE(base::IsFile(Folder() + "/tool.nuspec"));
}

TEST_F(ChocolateyTest, RefusesNamesThatWouldCloseThePowerShellQuotes) {
  cfg.name = "it's";
  auto st = Publish(Loose::object(), true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            R"(chocolatey.Publish: invalid project name "it's": use only letters, digits, "@", ".", "_", "+" and "-")");
  cfg.name = "";
  st = Publish({{"package", "a'b"}}, true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            R"(chocolatey.Publish: invalid package "a'b": use only letters, digits, "@", ".", "_", "+" and "-")");
}

}  // namespace
}  // namespace nolk::release::publishers
