/*
 * Drives the Homebrew publisher end to end with a fake gh and real git repositories in temporary
 * folders. Tests pass loose settings to the fixture's Publish helper, then check the error text,
 * the printed output, the files under the project or the commits in a bare repository standing for
 * the tap. Golden("formula.rb") is the expected rendering for the fixture release. Failure cases
 * also check that the temporary clone is gone or that nothing was printed.
 */
#include "release/publishers/homebrew.h"

#include "base/strings.h"
#include "release/publishers/table.h"
#include "release/publishers/test_support.h"

namespace nolk::release::publishers {
namespace {

using test::FixtureRelease;
using test::Golden;

class HomebrewTest : public test::PublisherTest {
 protected:
  // Goes through NewPublisher, so the table's entry is tested along with the class. A null release
  // means the standard fixture; a test passes its own to vary the version.
  Status Publish(Loose ext, bool dryRun, const Release* release = nullptr) {
    Release fixture = FixtureRelease(project);
    auto pub = NewPublisher("homebrew");
    EXPECT_EQ(pub->Name(), "homebrew");
    return pub->Publish(ctx, release ? *release : fixture,
                        NewPublisherConfig("homebrew", false, false, std::move(ext)), &cfg, dryRun);
  }
};

// The rows cover empty parts ("a--b", "-x-", ""), an underscore, which does not split, and a part
// starting with a digit, which toupper leaves alone.
TEST(ToFormulaClass, CapitalisesEachHyphenatedPart) {
  struct Case {
    const char* name;
    const char* want;
  } cases[] = {
      {"my-tool", "MyTool"}, {"tool", "Tool"}, {"a--b", "AB"}, {"my_tool", "My_tool"},
      {"-x-", "X"},          {"", ""},         {"Go-2", "Go2"},
  };
  for (const auto& c : cases) EXPECT_EQ(toFormulaClass(c.name), c.want) << c.name;
}

TEST_F(HomebrewTest, TapIsRequiredUnlessTheOfficialOptionIsOn) {
  const char* want = "homebrew.Publish: tap is required (set publish.homebrew.tap in config)";
  // Each row leaves the tap empty in its own way: missing, of the wrong type, an empty string,
  // settings that are not an object, and null beside a disabled official option. All must end in
  // the same message.
  for (const Loose& ext : {Loose::object(), Loose{{"tap", 5}}, Loose{{"tap", ""}}, Loose("tap"),
                           Loose{{"tap", nullptr}, {"official", {{"enabled", false}}}}}) {
    for (bool dryRun : {true, false}) {
      auto st = Publish(ext, dryRun);
      ASSERT_FALSE(st) << ext.dump();
      EXPECT_EQ(st.error().text(), want) << ext.dump();
    }
  }
  // The check precedes both modes' output, so ten refused calls print nothing.
  EXPECT_EQ(out.str(), "");
}

TEST_F(HomebrewTest, DryRunBlock) {
  ASSERT_TRUE(Publish({{"tap", "acme/homebrew-tap"}, {"official", {{"enabled", true}}}}, true));
  EXPECT_EQ(out.str(),
            "\n=== DRY RUN: Homebrew Publish ===\n\n"
            "Formula:    Tool\n"
            "Version:    1.2.3\n"
            "Tap:        acme/homebrew-tap\n"
            "Repository: acme/tool\n"
            "\n"
            "Generated formula.rb:\n---\n" +
                Golden("formula.rb") +
                "\n---\n"
                "\n"
                "Would commit to tap: acme/homebrew-tap\n"
                "Would write files for official PR to: dist/homebrew\n"
                "\n=== END DRY RUN ===\n");
  // The folder was only announced: a dry run creates no directory and does not call gh.
  EXPECT_FALSE(base::Exists(project + "/dist"));
  EXPECT_TRUE(bin.Calls("gh").empty());
}

TEST_F(HomebrewTest, DryRunWithOnlyTheOfficialOptionShowsAnEmptyTapAndTheFolderAsConfigured) {
  struct Case {
    Loose official;
    const char* shown;
  } cases[] = {
      {{{"enabled", true}}, "dist/homebrew"},
      {{{"enabled", true}, {"output", "pkg/brew"}}, "pkg/brew"},
  };
  for (const auto& c : cases) {
    // The stream belongs to the fixture and keeps growing, so it is emptied to stop one case's
    // text from satisfying the next.
    out.str("");
    ASSERT_TRUE(Publish({{"official", c.official}}, true));
    std::string s = out.str();
    // The label is printed even for an empty tap, leaving its padding at the end of the line.
    EXPECT_NE(s.find("Tap:        \nRepository: acme/tool\n"), std::string::npos) << s;
    // The preview shows the folder as the settings give it, relative; the real run reports the
    // full path under the project.
    EXPECT_NE(s.find(std::string("---\n\nWould write files for official PR to: ") + c.shown +
                     "\n\n=== END DRY RUN ===\n"),
              std::string::npos)
        << s;
    EXPECT_EQ(s.find("Would commit to tap"), std::string::npos);
  }
  EXPECT_FALSE(base::Exists(project + "/pkg"));
  EXPECT_FALSE(base::Exists(project + "/dist"));
}

TEST_F(HomebrewTest, OfficialOnlyWritesTheFormulaIntoDistAndClonesNothing) {
  AddGh();
  ASSERT_TRUE(Publish({{"official", {{"enabled", true}}}}, false));
  std::string path = project + "/dist/homebrew/tool.rb";
  EXPECT_EQ(testing::ReadFile(path), Golden("formula.rb"));
  // Comparing the whole output also shows that no cloning message was printed.
  EXPECT_EQ(out.str(), "Wrote Homebrew formula for official PR: " + path + "\n");
  EXPECT_TRUE(bin.Calls("gh").empty());
}

TEST_F(HomebrewTest, RelativeOfficialOutputLandsUnderTheProject) {
  ASSERT_TRUE(Publish({{"official", {{"enabled", true}, {"output", "pkg/brew"}}}}, false));
  EXPECT_TRUE(base::IsFile(project + "/pkg/brew/tool.rb"));
  // An absolute output folder is used as it stands, not joined to the project.
  std::string abs = tmp.path() + "/elsewhere";
  ASSERT_TRUE(Publish({{"official", {{"enabled", true}, {"output", abs}}}}, false));
  EXPECT_TRUE(base::IsFile(abs + "/tool.rb"));
}

TEST_F(HomebrewTest, OfficialFilesFirstThenTheTapCommitLandsInTheRemote) {
  AddGh();
  std::string bare = BareRepo("acme/homebrew-tap", {{"README.md", "tap\n"}});
  // The formula setting overrides the project name, so the file is mytool.rb and the class MyTool
  // instead of tool.rb and Tool.
  ASSERT_TRUE(Publish({{"tap", "acme/homebrew-tap"}, {"formula", "my-tool"}, {"official", {{"enabled", true}}}},
                      false));
  std::string official = project + "/dist/homebrew/mytool.rb";
  EXPECT_EQ(out.str(), "Wrote Homebrew formula for official PR: " + official +
                           "\nCloning tap acme/homebrew-tap...\nUpdated Homebrew tap: acme/homebrew-tap\n");
  // The log's own separator is "--", so read it whole.
  auto log = testing::Lines(testing::ReadFile(bin.dir() + "/gh.log"));
  // Six arguments and the closing separator make seven lines. Asserting the size first keeps
  // log[3] in range.
  ASSERT_EQ(log.size(), 7u);
  // The clone folder's name differs from run to run, so log[3] is compared with itself here and
  // its parent and prefix are checked below.
  EXPECT_EQ(log, (std::vector<std::string>{"repo", "clone", "acme/homebrew-tap", log[3], "--", "--depth=1", "--"}));
  EXPECT_EQ(base::DirName(log[3]), tmpdir);
  EXPECT_EQ(base::BaseName(log[3]).rfind("homebrew-tap-", 0), 0u);
  EXPECT_EQ(git.Git(bare, {"log", "-1", "--format=%s", "main"}), "Update MyTool to 1.2.3\n");
  std::string pushed = git.Git(bare, {"show", "main:Formula/mytool.rb"});
  // The folder copy and the pushed file must be byte-identical, as both come from one template and
  // one data record.
  EXPECT_EQ(pushed, testing::ReadFile(official));
  // The rendered formula has CRLF line ends, and they must survive the commit and push.
  EXPECT_NE(pushed.find("class MyTool < Formula\r\n"), std::string::npos);
  // The commit adds to the tap; files already there stay as they were.
  EXPECT_EQ(git.Git(bare, {"show", "main:README.md"}), "tap\n");
  ExpectTempGone();
}

TEST_F(HomebrewTest, PublishingTheSameVersionTwiceFailsAtTheCommit) {
  AddGh();
  std::string bare = BareRepo("acme/homebrew-tap", {{"README.md", "tap\n"}});
  ASSERT_TRUE(Publish({{"tap", "acme/homebrew-tap"}}, false));
  // The second run renders the same bytes, so git finds nothing to commit and exits with 1.
  auto st = Publish({{"tap", "acme/homebrew-tap"}}, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "homebrew.Publish: git commit failed: exit status 1");
  // The tap's first commit plus the one from the first publish; the failed run added none.
  EXPECT_EQ(git.Git(bare, {"rev-list", "--count", "main"}), "2\n");
  ExpectTempGone();
}

TEST_F(HomebrewTest, ARejectedPushFailsAndLeavesTheTapAsItWas) {
  AddGh();
  std::string bare = BareRepo("acme/homebrew-tap", {{"README.md", "tap\n"}});
  // Git runs pre-receive in the receiving repository before updating any ref, and a non-zero exit
  // refuses the whole push.
  testing::WriteFile(bare + "/hooks/pre-receive", "#!/bin/sh\nexit 1\n");
  testing::Sh({"chmod", "+x", bare + "/hooks/pre-receive"});
  auto st = Publish({{"tap", "acme/homebrew-tap"}}, false);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "homebrew.Publish: git push failed: exit status 1");
  // Still only the initial commit: the publisher's commit existed in the temporary clone alone.
  EXPECT_EQ(git.Git(bare, {"rev-list", "--count", "main"}), "1\n");
  ExpectTempGone();
}

TEST_F(HomebrewTest, CloneFailures) {
  {
    // No gh on the search path.
    test::ScopedEnv only;
    // The setting lasts for this block, so the second case below gets the fixture's own PATH back,
    // with the fake gh on it.
    only.Set("PATH", bin.OnlyPathEnv());
    auto st = Publish({{"tap", "acme/homebrew-tap"}}, false);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(),
              "homebrew.Publish: failed to clone tap: exec: \"gh\": executable file not found in $PATH");
  }
  // A tap that does not exist.
  AddGh();
  auto st = Publish({{"tap", "acme/missing"}}, false);
  ASSERT_FALSE(st);
  // 128 is the status git exits with on a fatal error, such as cloning a repository that is not
  // there.
  EXPECT_EQ(st.error().text(), "homebrew.Publish: failed to clone tap: exit status 128");
  ExpectTempGone();
}

TEST_F(HomebrewTest, RepositoryFromTheCheckoutAndItsFailure) {
  // An empty repository in the settings makes the publisher ask git in the project folder, which
  // is not a checkout yet.
  cfg.repo = "";
  auto st = Publish({{"tap", "acme/homebrew-tap"}}, true);
  ASSERT_FALSE(st);
  // rfind with position 0 is a starts-with test; the rest of the message comes from git and is
  // left open.
  EXPECT_EQ(st.error().text().rfind("homebrew.Publish: could not determine repository: failed to get git remote: ", 0), 0u)
      << st.error().text();
  git.Git(project, {"init", "-q"});
  git.Git(project, {"remote", "add", "origin", "git@github.com:acme/tool.git"});
  // The same call succeeds once origin exists, and the scp-like URL is reduced to acme/tool.
  ASSERT_TRUE(Publish({{"tap", "acme/homebrew-tap"}}, true));
  EXPECT_NE(out.str().find("Repository: acme/tool\n"), std::string::npos);
}

TEST_F(HomebrewTest, RefusesValuesThatWouldBreakTheFormula) {
  struct Case {
    std::string repo, name, formula, version, want;
  } cases[] = {
      {"acme/tool;x", "", "", "v1.2.3",
       R"(homebrew.Publish: invalid repository "acme/tool;x": must be owner/name of letters, digits, ".", "_" and "-")"},
      {"acme", "", "", "v1.2.3",
       R"(homebrew.Publish: invalid repository "acme": must be owner/name of letters, digits, ".", "_" and "-")"},
      {"acme/tool", "to\"ol", "", "v1.2.3",
       R"(homebrew.Publish: invalid project name "to\"ol": use only letters, digits, "@", ".", "_", "+" and "-")"},
      {"acme/tool", "#{system 1}", "", "v1.2.3",
       R"(homebrew.Publish: invalid project name "#{system 1}": use only letters, digits, "@", ".", "_", "+" and "-")"},
      {"acme/tool", "", "a$b", "v1.2.3",
       R"(homebrew.Publish: invalid formula "a$b": use only letters, digits, "@", ".", "_", "+" and "-")"},
      {"acme/tool", "", "", "v1.2.3`id`",
       R"(homebrew.Publish: invalid version "1.2.3`id`": use only letters, digits, ".", "_", "+" and "-")"},
  };
  for (const auto& c : cases) {
    cfg.repo = c.repo;
    cfg.name = c.name;
    Loose ext = {{"tap", "acme/homebrew-tap"}};
    // An empty formula is left out of the settings, so the row's project name is the value being
    // checked.
    if (!c.formula.empty()) ext["formula"] = c.formula;
    Release r = FixtureRelease(project, c.version);
    auto st = Publish(ext, true, &r);
    ASSERT_FALSE(st) << c.want;
    // The messages quote the offending value escaped, and the version without its "v", since that
    // is the form checked.
    EXPECT_EQ(st.error().text(), c.want);
  }
  // Every row asks for a dry run, and none may print: the checks run before the block begins, so a
  // bad value never reaches a rendered formula.
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace nolk::release::publishers
