/*
 * Checks the prompt text by itself, then a whole run against a fake claude found through PATH,
 * whose script saves the prompt and working folder for comparison.
 */
#include "git/assistant.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <sstream>

#include "testing/kit.h"

namespace nolk::git {
namespace {

const std::string kRequest =
    "Review the uncommitted changes and create an appropriate commit. "
    "Use Co-Authored-By: Claude Opus 4.5 <noreply@anthropic.com>. Be concise.";

TEST(AssistantCommitPrompt, InstructionsLeadWhenReadable) {
  nolk::testing::TempDir tmp;
  EXPECT_EQ(AssistantCommitPrompt(tmp.path()), kRequest);
  tmp.Write("AGENTS.md", "Rules.\n");
  // Three newlines: one ends the file's own text, two are added by the prompt builder.
  EXPECT_EQ(AssistantCommitPrompt(tmp.path()), "Rules.\n\n\n" + kRequest);
}

TEST(AssistantCommit, RunsClaudeInTheRepository) {
  nolk::testing::TempDir tmp;
  nolk::testing::FakeBin bin(tmp.Sub("bin"));
  // The log holds one argument per line; the prompt's own lines go to a file.
  bin.Add("claude", {.script = "printf '%s' \"$2\" >" + tmp.path() + "/prompt; pwd >" + tmp.path() + "/cwd"});
  nolk::testing::ScopedPath path(bin.PathEnv());
  std::string repo = tmp.Sub("repo");
  tmp.Write("ws/AGENTS.md", "Be brief.");
  std::ostringstream out;
  auto st = AssistantCommit({.RepoPath = repo, .InstructionsDir = tmp.path() + "/ws", .Out = &out});
  ASSERT_TRUE(st) << st.error().text();
  auto calls = bin.Calls("claude");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].front(), "-p");
  // Only the ends of the argument list are compared, because the prompt has several lines and so
  // fills several log entries between them.
  EXPECT_EQ(std::vector<std::string>(calls[0].end() - 2, calls[0].end()),
            (std::vector<std::string>{"--allowedTools", "Bash,Read,Glob,Grep"}));
  EXPECT_EQ(nolk::testing::ReadFile(tmp.path() + "/prompt"), "Be brief.\n\n" + kRequest);
  EXPECT_EQ(nolk::testing::ReadFile(tmp.path() + "/cwd"), repo + "\n");

  // The second run covers the failing exit. It also leaves Out null, which skips the flush, and
  // names a folder without AGENTS.md, which must not become an error itself.
  bin.Add("claude", {.exit_code = 3});
  auto failed = AssistantCommit({.RepoPath = repo, .InstructionsDir = tmp.path()});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "exit status 3");
}

}  // namespace
}  // namespace nolk::git
