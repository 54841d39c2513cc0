/*
 * Checks keyword extraction and language detection with plain tables, and the gathering against
 * real git repositories built in a temporary folder. Some tests call GatherRelatedFiles or
 * findRelatedCode directly to check their limits and refusals; others go through BuildTaskContext
 * or fill a TaskContext by hand and compare the rendered document. Links, a FIFO and a folder
 * stand beside regular files to show what is left out.
 */
#include "agentic/context.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "testing/kit.h"

namespace nolk::agentic {
namespace {

// In the first case "add", "to" and "the" fall to the stop list, and the rest comes back in lower
// case. In the third, the two "cache" take two of the five places, so "extra" is left out.
TEST(KeywordsTest, Extraction) {
  struct Case {
    const char* desc;
    std::string text;
    std::vector<std::string> want;
  } cases[] = {
      {"stop words and short words go", "Add OAuth login to the API ", {"oauth", "login", "api"}},
      {"only the first five",
       "alpha bravo charlie delta echo foxtrot",
       {"alpha", "bravo", "charlie", "delta", "echo"}},
      {"duplicates keep their places",
       "cache cache parser lexer token extra",
       {"cache", "cache", "parser", "lexer", "token"}},
      {"split at every non-alphanumeric run",
       "user_id->session/token (v2.0)",
       {"user", "session", "token"}},
      {"nothing left", "fix the new code", {}},
  };
  for (const auto& tc : cases) EXPECT_EQ(extractKeywords(tc.text), tc.want) << tc.desc;
}

// Besides plain extensions the table covers upper case, a name without a dot, a name that begins
// with its only dot, a dot in the folder part and a double extension whose last part is unknown.
TEST(LanguageTest, ByExtension) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {{"main.go", "go"},   {"a/B.TSX", "typescript"}, {"x.jsx", "javascript"},
               {"s.hpp", "cpp"},    {"f.fs", "fsharp"},        {"run.bash", "bash"},
               {"c.yml", "yaml"},   {"README.md", "markdown"}, {"Makefile", "text"},
               {".bashrc", "text"}, {"dir.go/file", "text"},   {"archive.tar.gz", "text"},
               {"x.zsh", "zsh"},    {"q.sql", "sql"}};
  for (const auto& tc : cases) EXPECT_EQ(detectLanguage(tc.path), tc.want) << tc.path;
}

class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture's git variables go into this process's environment, so that the code under test
    // runs git under the same settings as the fixture.
    for (const auto& [k, v] : git_.Env()) env_.Set(k, v);
  }
  // A committed repository with the given files.
  std::string repo(const std::vector<std::pair<std::string, std::string>>& files) {
    auto b = git_.Repo("proj");
    for (const auto& [name, content] : files) b.Commit(name, content);
    return b.Build();
  }

  nolk::testing::TempDir tmp_;
  // Must be declared after tmp_, since its initializer calls tmp_ and members are built in the
  // order of declaration.
  nolk::testing::GitFixture git_{tmp_.Sub("git")};
  nolk::testing::ScopedEnv env_;
};

TEST_F(ContextTest, RelatedCodeIsCutAt5000Bytes) {
  // 10 bytes of comment line and 11990 of filler make 12000, well over the limit of 5000.
  std::string big = "// widget\n" + std::string(11990, 'w');
  std::string dir = repo({{"big.go", big}, {"notes.txt", "widget"}});
  Task t;
  // The second keyword matches no file, which must not spoil the result of the first.
  t.Title = "widget zzqqnomatch";
  auto files = findRelatedCode(&t, dir);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);  // only the four patterns are searched
  EXPECT_EQ((*files)[0].Path, "big.go");
  EXPECT_EQ((*files)[0].Language, "go");
  EXPECT_EQ((*files)[0].Content, big.substr(0, 5000) + "\n... (truncated)");
}

TEST_F(ContextTest, AtMostTenFilesInDiscoveryOrder) {
  std::vector<std::pair<std::string, std::string>> files;
  // Eight files match the first keyword and five the second, so the tenth place goes to b1.py. The
  // next path, b2.py, ends the search and "charlie" is never looked up, even though it has
  // matches.
  for (int i = 0; i < 8; ++i) files.push_back({"a" + std::to_string(i) + ".go", "alpha"});
  for (int i = 0; i < 5; ++i) files.push_back({"b" + std::to_string(i) + ".py", "bravo"});
  for (int i = 0; i < 4; ++i) files.push_back({"c" + std::to_string(i) + ".ts", "charlie"});
  std::string dir = repo(files);
  Task t;
  t.Title = "alpha bravo";
  t.Description = "charlie";
  auto found = findRelatedCode(&t, dir);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 10u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ((*found)[i].Path, "a" + std::to_string(i) + ".go");
  EXPECT_EQ((*found)[8].Path, "b0.py");
  EXPECT_EQ((*found)[9].Path, "b1.py");
  EXPECT_EQ(findRelatedCode(nullptr, dir).error().text(),
            "agentic.findRelatedCode: task is required");
}

TEST_F(ContextTest, TaskFilesThatCannotBeReadAreLeftOut) {
  std::string dir = repo({{"src/a.go", "package a\n"}});
  tmp_.Write("secret.txt", "outside");
  Task t;
  // One path does not exist and one climbs out of the repository; both are passed over without an
  // error, and the readable file between them is still returned.
  t.Files = {"missing.go", "src/a.go", "../../secret.txt"};
  auto files = GatherRelatedFiles(&t, dir);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].Path, "src/a.go");
  EXPECT_EQ((*files)[0].Content, "package a\n");
  // The link's own name lies in the project but its target does not, so only resolving the link
  // reveals that it leads out.
  ASSERT_EQ(::symlink((tmp_.path() + "/secret.txt").c_str(), (dir + "/link.txt").c_str()), 0);
  t.Files = {"link.txt", "missing.go"};
  files = GatherRelatedFiles(&t, dir);
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->empty());
  auto tc = BuildTaskContext(&t, dir);
  ASSERT_TRUE(tc);
  // With no file left, the heading must go as well, not stand above an empty section.
  EXPECT_EQ(tc->FormatContext().find("## Task Files"), std::string::npos);
}

TEST_F(ContextTest, DocumentOfACleanRepository) {
  std::string dir = repo({{"main.go", "package main\n"}});
  std::string log = git_.Git(dir, {"log", "--oneline", "-10"});
  Task t;
  t.ID = "7";
  // Neither "zzz" nor "desc" occurs in main.go, so the expected document has no Related Code
  // section.
  t.Title = "Zzz";
  t.Description = "Desc";
  t.Priority = "low";
  t.Status = "pending";
  t.Files = {"main.go", "gone.go"};
  auto tc = BuildTaskContext(&t, dir);
  ASSERT_TRUE(tc);
  EXPECT_EQ(tc->GitStatus, "");
  // The blank line before the closing fence comes from the file's own final line feed plus the one
  // added to every block. Git Status is missing because a clean repository has nothing to report.
  EXPECT_EQ(
      tc->FormatContext(),
      "# Task Context\n\n## Task\nID: 7\nTitle: Zzz\nPriority: low\nStatus: pending\n\n"
      "### Description\nDesc\n\n## Task Files\n### main.go (go)\n```go\npackage main\n\n```\n\n"
      "## Recent Commits\n```\n" +
          log + "\n```\n\n");
  EXPECT_EQ(BuildTaskContext(nullptr, dir).error().text(),
            "agentic.BuildTaskContext: task is required");
}

TEST_F(ContextTest, DocumentWithStatusAndRelatedCode) {
  // Filled by hand, without git, so the rendering is tested alone: empty task fields still get
  // their lines, while the empty file list and commit log get no heading.
  TaskContext tc;
  tc.Task.ID = "1";
  tc.GitStatus = " M a.go\n";
  tc.RelatedCode = {{"a.go", "x", "go"}};
  EXPECT_EQ(
      tc.FormatContext(),
      "# Task Context\n\n## Task\nID: 1\nTitle: \nPriority: \nStatus: \n\n### Description\n\n\n"
      "## Git Status\n```\n M a.go\n\n```\n\n## Related Code\n### a.go (go)\n```go\nx\n```\n\n");
}

TEST_F(ContextTest, OutsideARepositoryTheContextIsTheTaskAlone) {
  // A folder that is no repository makes each git call fail, yet the context itself must still be
  // built.
  std::string dir = tmp_.Sub("plain");
  Task t;
  t.Title = "alpha";
  auto tc = BuildTaskContext(&t, dir);
  ASSERT_TRUE(tc);
  EXPECT_TRUE(tc->GitStatus.empty());
  EXPECT_TRUE(tc->RecentCommits.empty());
  EXPECT_TRUE(tc->RelatedCode.empty());
}

// A task names its files; only regular files are read. A FIFO would block
// the reader for ever: the writer here lets today's reader through (it
// opens the FIFO, reads nothing and goes on) and is let go at the end.
TEST_F(ContextTest, OnlyRegularTaskFilesAreRead) {
  std::string dir = repo({{"a.go", "package a\n"}});
  ASSERT_EQ(::mkfifo((dir + "/pipe.go").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("a.go", (dir + "/link.go").c_str()), 0);
  // Opening a FIFO for writing blocks until some reader opens it, so this has to run on its own
  // thread.
  std::thread writer([&] {
    int fd = ::open((dir + "/pipe.go").c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  });
  Task t;
  // The link points to a regular file within the project, so it passes the folder check and is
  // refused for being a link; "." is refused for being a folder.
  t.Files = {"pipe.go", "link.go", "a.go", "."};
  auto files = GatherRelatedFiles(&t, dir);
  // Release the writer if nothing opened the FIFO for reading.
  int fd = ::open((dir + "/pipe.go").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // The read end stays open until the writer is done; closed earlier, it could leave a writer that
  // starts late blocked for ever. The assertions wait until after the join, because returning with
  // the thread still joinable would end the whole program.
  writer.join();
  if (fd >= 0) ::close(fd);
  ASSERT_TRUE(files);
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].Path, "a.go");
}

// Service text in the document can't drive the terminal; the project's own
// files are shown as they are.
TEST_F(ContextTest, TaskTextLosesControlCharacters) {
  TaskContext tc;
  // An escape sequence that would set a terminal's title; the escape and bell characters must each
  // turn into "?", while the harmless characters between them stay.
  tc.Task.ID = "t\x1b]0;x\a";
  tc.Task.Title = "T\x1b[31m";
  tc.Task.Description = "line one\nline two\r";
  tc.Files = {{"a\x1b.go", "raw\x1b", "go"}};
  std::string r = "?";
  std::string doc = tc.FormatContext();
  EXPECT_NE(doc.find("ID: t" + r + "]0;x" + r + "\n"), std::string::npos) << doc;
  EXPECT_NE(doc.find("Title: T" + r + "[31m\n"), std::string::npos) << doc;
  // The line feed inside the description survives, but the carriage return at its end is replaced.
  EXPECT_NE(doc.find("line one\nline two" + r + "\n"), std::string::npos) << doc;
  // The path in the heading is cleaned like the task's fields, while the escape character in the
  // file's content stays.
  EXPECT_NE(doc.find("### a" + r + ".go (go)\n```go\nraw\x1b\n"), std::string::npos) << doc;
}

}  // namespace
}  // namespace nolk::agentic
