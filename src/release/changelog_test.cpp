/*
 * Checks the changelog code on two levels. The parser and the Markdown formatter are fed literal
 * lines and commit lists in tables, without git. The ChangelogTest cases build real repositories
 * in a temporary folder, run the generating functions on them and compare the text or the error.
 * Hashes differ from repository to repository, so expected texts take them from git at run time.
 */
#include "release/changelog.h"

#include <gtest/gtest.h>

#include "testing/kit.h"

namespace nolk::release {
namespace {

// Pins what counts as a conventional commit. The type is lower-cased while the scope keeps its
// case ("FEAT(Core)" gives "feat" and "Core"). Blanks after the colon are optional and dropped,
// and the first colon after the scope ends the header, so "x: y" survives as a description. An
// empty scope, a blank before the colon, an empty description or a non-ASCII type makes the line
// no conventional commit.
TEST(ParseConventionalCommit, Table) {
  struct Case {
    const char* line;
    std::optional<ConventionalCommit> want;
  } cases[] = {
      {"abc1234 feat(api)!: drop v1",
       ConventionalCommit{"feat", "api", "drop v1", "abc1234", true}},
      {"abc1234 Fix: crash on start",
       ConventionalCommit{"fix", "", "crash on start", "abc1234", false}},
      {"abc1234 FEAT(Core):   spaced",
       ConventionalCommit{"feat", "Core", "spaced", "abc1234", false}},
      {"abc1234 feat:nospace", ConventionalCommit{"feat", "", "nospace", "abc1234", false}},
      {"abc1234 wip_2: thing", ConventionalCommit{"wip_2", "", "thing", "abc1234", false}},
      {"abc1234 feat(a b): x: y", ConventionalCommit{"feat", "a b", "x: y", "abc1234", false}},
      {"abc1234 Update the README", std::nullopt},
      {"abc1234 feat(): empty scope", std::nullopt},
      {"abc1234 feat :space before colon", std::nullopt},
      {"abc1234 feat:", std::nullopt},
      {"abc1234 fëat: not ascii", std::nullopt},
      {"abc1234", std::nullopt},
      {"abc1234 Merge branch 'x'", std::nullopt},
  };
  // The streamed line names the failing row, since one EXPECT serves the whole table.
  for (const auto& c : cases) EXPECT_EQ(parseConventionalCommit(c.line), c.want) << c.line;
}

// The input order is mixed on purpose. Commits h2 and h4 are breaking and so appear twice, once at
// the top and once under their own type. Inside a section the input order stays (h3 before h6),
// while "alpha" precedes "wip" although it came later, because types outside the table are sorted.
TEST(FormatChangelog, SectionsInOrder) {
  std::vector<ConventionalCommit> commits = {
      {"wip", "", "half done", "h1", false},      {"chore", "", "bump", "h2", true},
      {"fix", "", "second fix", "h3", false},     {"feat", "api", "new endpoint", "h4", true},
      {"alpha", "", "first letter", "h5", false}, {"fix", "ui", "first fix", "h6", false},
      {"revert", "", "undo", "h7", false},
  };
  EXPECT_EQ(formatChangelog(commits, "v1.2.0"),
            "## v1.2.0\n\n"
            "### BREAKING CHANGES\n\n"
            "- bump (h2)\n"
            "- **api**: new endpoint (h4)\n\n"
            "### Features\n\n"
            "- **api**: new endpoint (h4)\n\n"
            "### Bug Fixes\n\n"
            "- second fix (h3)\n"
            "- **ui**: first fix (h6)\n\n"
            "### Chores\n\n"
            "- bump (h2)\n\n"
            "### Reverts\n\n"
            "- undo (h7)\n\n"
            "### Alpha\n\n"
            "- first letter (h5)\n\n"
            "### Wip\n\n"
            "- half done (h1)\n");
  // With no commits the text ends without a newline, unlike the text with sections.
  EXPECT_EQ(formatChangelog({}, "HEAD"), "## HEAD\n\nNo notable changes.");
}

TEST(FormatChangelog, TitlesOfTypesOutsideTheTable) {
  // English title casing: "_" and digits don't end a word; the first cased
  // letter is the one upper-cased.
  struct Case {
    const char* type;
    const char* title;
  } cases[] = {
      {"wip", "### Wip"},         {"hot_fix", "### Hot_fix"}, {"2fa", "### 2Fa"},
      {"ux_a11y", "### Ux_a11y"}, {"_x", "### _X"},           {"i18n", "### I18n"},
  };
  // Each type is formatted alone, so the whole text can be compared and a stray section would show
  // too.
  for (const auto& c : cases) {
    std::string text = formatChangelog({{c.type, "", "d", "h", false}}, "v1");
    EXPECT_EQ(text, "## v1\n\n" + std::string(c.title) + "\n\n- d (h)\n") << c.type;
  }
}

// GoogleTest builds a new fixture object for each test, so the cases can all name their repository
// "tool".
class ChangelogTest : public ::testing::Test {
 protected:
  // Must stay above git, which is initialised from tmp.path(); members are constructed in
  // declaration order.
  testing::TempDir tmp;
  testing::GitFixture git{tmp.path()};

  // Asks for the abbreviated hash, the form that git log --oneline puts at the start of a line.
  std::string hash(const std::string& dir, const std::string& ref) {
    return git.Git(dir, {"rev-parse", "--short", ref});
  }
  // Removes line ends and blanks from the end only, so that the hash can be placed between
  // parentheses.
  std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }
};

// With both references empty the range runs from v1.0.0 to HEAD, so the tagged "feat" commit is
// left out. The plain sentence disappears because it doesn't parse. HEAD is the docs commit,
// HEAD~1 the plain sentence and HEAD~2 the fix.
TEST_F(ChangelogTest, RangeFromThePreviousTag) {
  auto dir = git.Repo("tool")
                 .Commit("a.txt", "1", "feat: before the tag")
                 .Tag("v1.0.0")
                 .Commit("b.txt", "2", "fix(core): after the tag")
                 .Commit("c.txt", "3", "A plain sentence")
                 .Commit("d.txt", "4", "docs: readme")
                 .Build();
  std::string fix = trimmed(hash(dir, "HEAD~2"));
  std::string docs = trimmed(hash(dir, "HEAD"));
  auto text = Generate(dir, "", "");
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(*text, "## HEAD\n\n### Bug Fixes\n\n- **core**: after the tag (" + fix +
                       ")\n\n### Documentation\n\n- readme (" + docs + ")\n");
  // The settings' default lists keep feat, fix, perf and refactor only.
  auto filtered = GenerateWithConfig(dir, "", "", DefaultConfig().Changelog);
  ASSERT_TRUE(filtered);
  EXPECT_EQ(*filtered, "## HEAD\n\n### Bug Fixes\n\n- **core**: after the tag (" + fix + ")\n");
}

// No tag is found, so the log reaches back to the first commit. The newer commit comes first, as
// in git's log.
TEST_F(ChangelogTest, WithoutTagsTheWholeHistoryCounts) {
  auto dir = git.Repo("tool")
                 .Commit("a.txt", "1", "feat: first")
                 .Commit("b.txt", "2", "feat: second")
                 .Build();
  auto text = Generate(dir, "", "");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "## HEAD\n\n### Features\n\n- second (" + trimmed(hash(dir, "HEAD")) +
                       ")\n- first (" + trimmed(hash(dir, "HEAD~1")) + ")\n");
}

// HEAD~2 follows first parents from the merge over "fix: on main" to the base commit, which the
// range excludes. The merge has a conventional subject, so it is missing only because merges are
// skipped, not because it failed to parse.
TEST_F(ChangelogTest, ExplicitRangeAndMergesLeftOut) {
  auto dir = git.Repo("tool").Commit("a.txt", "1", "chore: base").Build();
  git.Git(dir, {"checkout", "-q", "-b", "topic"});
  git.Git(dir, {"commit", "-q", "--allow-empty", "-m", "feat: on topic"});
  git.Git(dir, {"checkout", "-q", "main"});
  git.Git(dir, {"commit", "-q", "--allow-empty", "-m", "fix: on main"});
  git.Git(dir, {"merge", "-q", "--no-ff", "-m", "feat: merge that looks conventional", "topic"});
  auto text = Generate(dir, "HEAD~2", "HEAD");
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(text->find("merge that looks"), std::string::npos) << *text;
  EXPECT_NE(text->find("- on topic"), std::string::npos) << *text;
  EXPECT_NE(text->find("- on main"), std::string::npos) << *text;
  EXPECT_EQ(text->find("base"), std::string::npos) << *text;
}

// The filter works on the type before sections are formed, so a breaking "chore!" vanishes from
// BREAKING CHANGES as well.
TEST_F(ChangelogTest, FilterDropsBreakingCommitsOfExcludedTypes) {
  auto dir = git.Repo("tool")
                 .Commit("a.txt", "1", "chore!: drop node 14")
                 .Commit("b.txt", "2", "Feat: shout")
                 .Build();
  auto text = GenerateWithConfig(dir, "", "", DefaultConfig().Changelog);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "## HEAD\n\n### Features\n\n- shout (" + trimmed(hash(dir, "HEAD")) + ")\n");
  // Upper-case entries never match the lower-cased type.
  ChangelogConfig upper{{"FEAT"}, {}};
  auto none = GenerateWithConfig(dir, "", "", upper);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, "## HEAD\n\nNo notable changes.");
  // An empty Include lets every type through, and Exclude alone decides.
  ChangelogConfig onlyExclude{{}, {"chore"}};
  auto rest = GenerateWithConfig(dir, "", "", onlyExclude);
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->find("BREAKING"), std::string::npos);
  EXPECT_NE(rest->find("### Features"), std::string::npos);
}

// The previous-tag lookup on an unknown reference merely finds nothing; the error comes from git
// log, which exits with 128. A folder outside any repository ends the same way, under the other
// function's prefix.
TEST_F(ChangelogTest, UnresolvableEndFails) {
  auto dir = git.Repo("tool").Commit("a.txt", "1", "feat: x").Build();
  auto text = Generate(dir, "", "v9.9.9");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text(), "changelog.Generate: failed to get commits: exit status 128");
  auto filtered = GenerateWithConfig(tmp.Sub("plain"), "", "", {});
  ASSERT_FALSE(filtered);
  EXPECT_EQ(filtered.error().text(),
            "changelog.GenerateWithConfig: failed to get commits: exit status 128");
}

// The subject of 70000 characters passes the limit of 64 KiB (65536 bytes), and the whole call
// fails instead of skipping the line.
TEST_F(ChangelogTest, OverlongLineFails) {
  auto dir = git.Repo("tool").Commit("a.txt", "1", "feat: " + std::string(70000, 'x')).Build();
  auto text = Generate(dir, "", "");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().text(),
            "changelog.Generate: failed to get commits: bufio.Scanner: token too long");
}

// The search starts at the parent of the reference. HEAD carries v1.1.0 itself, so v1.0.0 is
// found; v1.0.0 sits on the first commit, which has no parent, so there is no result.
TEST_F(ChangelogTest, PreviousTag) {
  auto dir = git.Repo("tool")
                 .Commit("a.txt", "1", "feat: a")
                 .Tag("v1.0.0")
                 .Commit("b.txt", "2", "feat: b")
                 .Tag("v1.1.0")
                 .Build();
  EXPECT_EQ(getPreviousTag(dir, "HEAD"), "v1.0.0");
  EXPECT_EQ(getPreviousTag(dir, "v1.0.0"), std::nullopt);
}

}  // namespace
}  // namespace nolk::release
