#include "release/publishers/aur.h"

#include "release/publishers/table.h"
#include "release/publishers/test_support.h"

namespace nolk::release::publishers {
namespace {

using test::FixtureRelease;
using test::Golden;

constexpr const char* kMaintainer = "Jane Doe <jane@example.com>";

class AURTest : public test::PublisherTest {
 protected:
  Status Publish(Loose ext, bool dryRun, const Release* release = nullptr) {
    Release fixture = FixtureRelease(project);
    auto pub = NewPublisher("aur");
    EXPECT_EQ(pub->Name(), "aur");
    return pub->Publish(ctx, release ? *release : fixture,
                        NewPublisherConfig("aur", false, false, std::move(ext)), &cfg, dryRun);
  }

  // The AUR remote of tool-bin: a bare repository remotes/aur/tool-bin.git.
  std::string AurRemote() { return base::Join({remotes, "aur", "tool-bin.git"}); }
};

TEST_F(AURTest, MaintainerIsRequiredBeforeAnythingElse) {
  cfg.repo = "";  // git would be asked, and fail, in a folder that is no checkout
  for (bool dryRun : {true, false}) {
    auto st = Publish({{"package", "tool"}, {"maintainer", 3}}, dryRun);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), "aur.Publish: maintainer is required (set publish.aur.maintainer in config)");
  }
  EXPECT_EQ(out.str(), "");
}

TEST_F(AURTest, DryRunBlock) {
  ASSERT_TRUE(Publish({{"maintainer", kMaintainer}}, true));
  EXPECT_EQ(out.str(),
            "\n=== DRY RUN: AUR Publish ===\n\n"
            "Package:    tool-bin\n"
            "Version:    1.2.3\n"
            "Maintainer: Jane Doe <jane@example.com>\n"
            "Repository: acme/tool\n"
            "\n"
            "Generated PKGBUILD:\n---\n" +
                Golden("PKGBUILD") +
                "\n---\n"
                "\n"
                "Generated .SRCINFO:\n---\n" +
                Golden("SRCINFO") +
                "\n---\n"
                "\n"
                "Would push to AUR: ssh://aur@aur.archlinux.org/tool-bin.git\n"
                "\n=== END DRY RUN ===\n");
}

TEST_F(AURTest, PackageSettingNamesTheBinPackageWhileProvidesNamesThePackage) {
  cfg.repo = "acme/tool-cli";
  ASSERT_TRUE(Publish({{"maintainer", kMaintainer}, {"package", "tool"}}, true));
  std::string s = out.str();
  for (const char* want : {"Package:    tool-bin\n", "pkgname=tool-bin\n", "provides=('tool')\n",
                           "conflicts=('tool')\n", "pkgbase = tool-bin\n", "\tprovides = tool\n",
                           "pkgname = tool-bin\n", "/tool-cli_linux_amd64.tar.gz",
                           "Would push to AUR: ssh://aur@aur.archlinux.org/tool-bin.git\n"}) {
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n" << s;
  }
}

TEST_F(AURTest, ArchivesNamedWithHyphensLeaveTheChecksumsEmpty) {
  Release r = NewRelease("v1.2.3",
                         {{project + "/dist/tool-linux-amd64.tar.gz", "linux", "amd64", test::Hex('1')},
                          {project + "/dist/tool-linux-arm64.tar.gz", "linux", "arm64", test::Hex('2')}},
                         "", project);
  ASSERT_TRUE(Publish({{"maintainer", kMaintainer}}, true, &r));
  std::string s = out.str();
  for (const char* want : {"sha256sums_x86_64=('')\n", "sha256sums_aarch64=('')\n",
                           "\tsha256sums_x86_64 = \n", "\tsha256sums_aarch64 = \n"}) {
    EXPECT_NE(s.find(want), std::string::npos) << want;
  }
}

TEST_F(AURTest, OfficialWritesTheFilesAndPushesNothingWhileTheDryRunStillShowsThePush) {
  ASSERT_TRUE(Publish({{"maintainer", kMaintainer}, {"official", {{"enabled", true}}}}, true));
  EXPECT_NE(out.str().find("Would push to AUR: "), std::string::npos);
  EXPECT_FALSE(base::Exists(project + "/dist"));
  out.str("");
  BareRepo("aur/tool-bin", {});
  ASSERT_TRUE(Publish({{"maintainer", kMaintainer}, {"official", {{"enabled", true}}}}, false));
  EXPECT_EQ(testing::ReadFile(project + "/dist/aur/PKGBUILD"), Golden("PKGBUILD"));
  EXPECT_EQ(testing::ReadFile(project + "/dist/aur/.SRCINFO"), Golden("SRCINFO"));
  EXPECT_EQ(out.str(), "Wrote AUR files: " + project + "/dist/aur\n");
  EXPECT_EQ(git.Git(AurRemote(), {"for-each-ref"}), "");
  // makepkg sources the PKGBUILD with bash: it must parse and give clean values.
  std::string pkgbuild = project + "/dist/aur/PKGBUILD";
  EXPECT_EQ(testing::Sh({"bash", "-c", "set -e; source \"$1\"; declare -F package >/dev/null; printf '%s|%s' \"$pkgname\" \"$pkgver\"", "_", pkgbuild}),
            "tool-bin|1.2.3");
}

TEST_F(AURTest, AnExistingPackageGetsANewCommitOnMaster) {
  std::string bare = BareRepo("aur/tool-bin", {{"PKGBUILD", "old\n"}});
  git.Git(bare, {"branch", "-m", "main", "master"});
  git.Git(bare, {"symbolic-ref", "HEAD", "refs/heads/master"});
  ASSERT_TRUE(Publish({{"maintainer", kMaintainer}}, false));
  EXPECT_EQ(out.str(), "Cloning AUR package tool-bin...\n"
                       "Published to AUR: https://aur.archlinux.org/packages/tool-bin\n");
  EXPECT_EQ(git.Git(bare, {"log", "--format=%s", "master"}), "Update to 1.2.3\nseed\n");
  EXPECT_EQ(git.Git(bare, {"show", "master:PKGBUILD"}), Golden("PKGBUILD"));
  EXPECT_EQ(git.Git(bare, {"show", "master:.SRCINFO"}), Golden("SRCINFO"));
  ExpectTempGone();
}

TEST_F(AURTest, ANewEmptyPackageRepositoryIsPushedToMasterWhateverTheDefaultBranch) {
  // The AUR answers a clone of a package that does not exist yet with an
  // empty repository; the user's default branch here is main.
  std::string bare = BareRepo("aur/tool-bin", {});
  ASSERT_TRUE(Publish({{"maintainer", kMaintainer}}, false));
  EXPECT_EQ(git.Git(bare, {"for-each-ref", "--format=%(refname)"}), "refs/heads/master\n");
  EXPECT_EQ(git.Git(bare, {"show", "master:PKGBUILD"}), Golden("PKGBUILD"));
  ExpectTempGone();
}

TEST_F(AURTest, AFailedCloneStartsANewRepositoryOnMaster) {
  // Fetching fails (no such repository) while pushing reaches a bare one.
  std::string target = BareRepo("aur-push/tool-bin", {});
  git.Git("", {"config", "--global", "url.file://" + remotes + "/aur-push/.pushInsteadOf",
               "ssh://aur@aur.archlinux.org/"});
  ASSERT_TRUE(Publish({{"maintainer", kMaintainer}}, false));
  EXPECT_EQ(git.Git(target, {"for-each-ref", "--format=%(refname)"}), "refs/heads/master\n");
  EXPECT_EQ(git.Git(target, {"log", "--format=%s", "master"}), "Update to 1.2.3\n");
  EXPECT_EQ(git.Git(target, {"ls-tree", "--name-only", "master"}), ".SRCINFO\nPKGBUILD\n");
  ExpectTempGone();
}

TEST_F(AURTest, APushThatFailsIsReported) {
  auto st = Publish({{"maintainer", kMaintainer}}, false);  // no AUR repository at all
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "aur.Publish: git push failed: exit status 128");
  ExpectTempGone();
}

TEST_F(AURTest, RefusesValuesThatWouldRunInThePkgbuild) {
  struct Case {
    Loose ext;
    std::string want;
  } cases[] = {
      {{{"maintainer", "Jane $(id)"}},
       R"m(aur.Publish: invalid maintainer "Jane $(id)": must not contain quotes, backslashes, "$", backticks or control characters)m"},
      {{{"maintainer", "Jane\nrm -rf /"}},
       R"(aur.Publish: invalid maintainer "Jane\nrm -rf /": must not contain quotes, backslashes, "$", backticks or control characters)"},
      {{{"maintainer", kMaintainer}, {"package", "tool;id"}},
       R"(aur.Publish: invalid package "tool;id": use only letters, digits, "@", ".", "_", "+" and "-")"},
      {{{"maintainer", kMaintainer}, {"package", "my tool"}},
       R"(aur.Publish: invalid package "my tool": use only letters, digits, "@", ".", "_", "+" and "-")"},
  };
  for (const auto& c : cases) {
    auto st = Publish(c.ext, true);
    ASSERT_FALSE(st) << c.want;
    EXPECT_EQ(st.error().text(), c.want);
  }
}

}  // namespace
}  // namespace nolk::release::publishers
