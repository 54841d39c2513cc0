/*
 * Checks the git and gh operations by running real processes and comparing their effects and exact
 * error texts. The fixture gives each test its own temporary folder, git settings, fake program
 * folder and deadline. Git tests build a small repository, call the function and then ask git
 * itself what changed. Pull request tests install a scripted gh, then read back the arguments it
 * logged.
 */
#include "agentic/completion.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "testing/kit.h"

namespace nolk::agentic {
namespace {

using namespace std::chrono_literals;

// Real git repositories; gh is a fake first on the search path. The kit's git
// environment is set on this process so that nolk's own git runs see it.
class CompletionTest : public ::testing::Test {
 protected:
  // PATH is set last, so a PATH among git's variables could not hide the fake programs.
  void SetUp() override {
    for (const auto& [k, v] : git_.Env()) env_.Set(k, v);
    env_.Set("PATH", bin_.PathEnv());
  }

  // These values reappear word for word in the expected commit messages and pull request bodies,
  // so a change here must be made there too.
  Task task() {
    Task t;
    t.ID = "42";
    t.Title = "Login flow";
    t.Description = "Make login work.";
    t.Priority = "high";
    t.Labels = {"bug", "auth"};
    return t;
  }

  nolk::testing::ScopedEnv env_;
  // Must stay declared above git_ and bin_: members are initialized in declaration order, and both
  // take their folders from it.
  nolk::testing::TempDir tmp_;
  nolk::testing::GitFixture git_{tmp_.Sub("git")};
  nolk::testing::FakeBin bin_{tmp_.Sub("bin")};
  // The 30 seconds start when the fixture is built and are shared by all calls in one test that
  // use ctx_.
  Context ctx_ = Context::WithTimeout(30s);
};

TEST_F(CompletionTest, AutoCommitStagesEverythingAndAddsTheReference) {
  std::string repo =
      git_.Repo("app").Commit("a.txt").Modified("a.txt").Untracked("new.txt").Build();
  auto dirty = HasUncommittedChanges(ctx_, repo);
  ASSERT_TRUE(dirty);
  EXPECT_TRUE(*dirty);
  Task t = task();
  ASSERT_TRUE(AutoCommit(ctx_, &t, repo, "fix(auth): login flow"));
  // The message ends with one line end and git log adds another, hence the two at the end.
  EXPECT_EQ(
      git_.Git(repo, {"log", "-1", "--format=%B"}),
      "fix(auth): login flow\n\nTask: #42\nCo-Authored-By: Claude <noreply@anthropic.com>\n\n");
  dirty = HasUncommittedChanges(ctx_, repo);
  ASSERT_TRUE(dirty);
  EXPECT_FALSE(*dirty);
  auto branch = GetCurrentBranch(ctx_, repo);
  ASSERT_TRUE(branch);
  EXPECT_EQ(*branch, "main");
}

TEST_F(CompletionTest, AutoCommitRefusals) {
  Task t = task();
  // The folder is not a repository, so getting these exact texts shows that the arguments are
  // checked before git runs.
  EXPECT_EQ(AutoCommit(ctx_, nullptr, tmp_.path(), "m").error().text(),
            "agentic.AutoCommit: task is required");
  EXPECT_EQ(AutoCommit(ctx_, &t, tmp_.path(), "").error().text(),
            "agentic.AutoCommit: commit message is required");
  // Nothing to commit: git's own complaint is the cause.
  std::string repo = git_.Repo("clean").Commit("a.txt").Build();
  auto st = AutoCommit(ctx_, &t, repo, "m");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().msg(), "failed to create commit");
  // rfind with position 0 tests for a prefix, which leaves whatever follows the exit status open.
  EXPECT_EQ(
      st.error().text().rfind("agentic.AutoCommit: failed to create commit: exit status 1", 0), 0u)
      << st.error().text();
}

// The task service's token usually lives in .env: a task commit never takes
// one that git does not know yet, at any depth; a tracked or ignored one is
// git's business as before.
TEST_F(CompletionTest, AutoCommitLeavesOutUntrackedEnvFiles) {
  // The files cover the cases that matter: .env untracked at the top and in a subfolder, tracked,
  // and ignored, plus x.env, which merely ends the same way.
  std::string repo = git_.Repo("app")
                         .Commit("a.txt")
                         .Commit("tracked/.env", "OLD=1\n")
                         .Commit(".gitignore", "ignored/\n")
                         .Modified("a.txt")
                         .Modified("tracked/.env")
                         .Untracked(".env")
                         .Untracked("sub/.env")
                         .Untracked("ignored/.env")
                         .Untracked("sub/x.env")
                         .Build();
  Task t = task();
  std::vector<std::string> leftOut;
  // Starting from sub proves that the search, the staging and the exclusions work from the top of
  // the repository. Paths relative to sub would give "../.env" here and the exclusions would miss
  // their files.
  ASSERT_TRUE(AutoCommit(ctx_, &t, repo + "/sub", "m", &leftOut));
  EXPECT_EQ(leftOut, (std::vector<std::string>{".env", "sub/.env"}));
  // tracked/.env is committed because git already knows it, and ignored/.env shows up neither here
  // nor in the status below.
  EXPECT_EQ(git_.Git(repo, {"show", "--name-only", "--format=", "HEAD"}),
            "a.txt\nsub/x.env\ntracked/.env\n");
  EXPECT_EQ(git_.Git(repo, {"status", "--porcelain"}), "?? .env\n?? sub/.env\n");

  // Only the .env changed: nothing is committed, and the error says why.
  std::string only = git_.Repo("only").Commit("a.txt").Untracked(".env").Build();
  auto st = AutoCommit(ctx_, &t, only, "m", &leftOut);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            "agentic.AutoCommit: failed to create commit: nothing to commit but an untracked "
            ".env, which a task commit never stages");
  // Still the one commit made by the fixture, so the refusal came before git commit could add
  // another.
  EXPECT_EQ(git_.Git(only, {"rev-list", "--count", "HEAD"}), "1\n");
}

TEST_F(CompletionTest, GitFailuresCarryGitsErrorOutput) {
  std::string notRepo = tmp_.Sub("plain");
  auto st = HasUncommittedChanges(ctx_, notRepo);
  ASSERT_FALSE(st);
  // Git exits with 128 on a fatal error. The check stops after the first words of its message, so
  // details such as searched paths don't matter.
  EXPECT_EQ(st.error().text().rfind("agentic.HasUncommittedChanges: failed to get git status: exit "
                                    "status 128: fatal: not a git repository",
                                    0),
            0u)
      << st.error().text();
  std::string repo = git_.Repo("nopush").Commit("a.txt").Build();
  auto push = PushChanges(ctx_, repo);
  ASSERT_FALSE(push);
  EXPECT_EQ(push.error().text().rfind(
                "agentic.PushChanges: failed to push changes: exit status 128: fatal:", 0),
            0u)
      << push.error().text();
  // msg() is the operation's own message, without the operation name in front or the cause behind
  // it, as text() would give.
  EXPECT_EQ(GetCurrentBranch(ctx_, notRepo).error().msg(), "failed to get current branch");
}

TEST_F(CompletionTest, CreatePRPassesOptionsInOrder) {
  // The fake logs one argument per line, so the body is kept apart.
  std::string bodyFile = tmp_.path() + "/body.txt";
  // The body is the sixth argument, after pr, create, --title, the title and --body. printf '%s'
  // adds no line end, so the file can be compared with the body exactly.
  bin_.Add("gh", {.stdout_text = "  https://github.com/o/r/pull/7\n",
                  .script = "printf '%s' \"$6\" > '" + bodyFile + "'"});
  Task t = task();
  // The space in " b" shows that labels are passed on untrimmed.
  auto url =
      CreatePR(ctx_, &t, tmp_.path(), {.Draft = true, .Labels = {"a", " b"}, .Base = "develop"});
  ASSERT_TRUE(url) << url.error().text();
  EXPECT_EQ(*url, "https://github.com/o/r/pull/7");
  std::string body =
      "## Summary\n\nMake login work.\n\n## Task Reference\n\n- Task ID: #42\n- Priority: high\n"
      "- Labels: bug, auth\n\n---\nGenerated with AI assistance\n";
  EXPECT_EQ(nolk::testing::ReadFile(bodyFile), body);
  ASSERT_EQ(bin_.Calls("gh").size(), 1u);
  auto call = bin_.Calls("gh")[0];
  // Keeps the iterator arithmetic below within the list. The body takes up several log entries, so
  // the test compares the five before it and the seven option entries at the end, not fixed
  // positions in between.
  ASSERT_GE(call.size(), 8u);
  std::vector<std::string> head(call.begin(), call.begin() + 5);
  std::vector<std::string> tail(call.end() - 7, call.end());
  EXPECT_EQ(head, (std::vector<std::string>{"pr", "create", "--title", "Login flow", "--body"}));
  EXPECT_EQ(tail, (std::vector<std::string>{"--draft", "--base", "develop", "--label", "a",
                                            "--label", " b"}));
}

TEST_F(CompletionTest, PRBodyWithoutLabelsHasNoLabelsLine) {
  Task t = task();
  t.Labels.clear();
  EXPECT_EQ(
      buildPRBody(t),
      "## Summary\n\nMake login work.\n\n## Task Reference\n\n- Task ID: #42\n- Priority: high\n"
      "\n---\nGenerated with AI assistance\n");
  // A one-line body keeps the log at one entry per argument, so the whole call can be compared. It
  // also shows that unset options add no flags.
  bin_.Add("gh", {.stdout_text = "u\n"});
  ASSERT_TRUE(CreatePR(ctx_, &t, tmp_.path(), {.Title = "Own", .Body = "B"}));
  std::vector<std::string> want = {"pr", "create", "--title", "Own", "--body", "B"};
  EXPECT_EQ(bin_.Calls("gh").at(0), want);
  EXPECT_EQ(CreatePR(ctx_, nullptr, tmp_.path(), {}).error().text(),
            "agentic.CreatePR: task is required");
}

TEST_F(CompletionTest, GhFailureCarriesItsStderr) {
  // The line end after the message must be gone from the error text.
  bin_.Add("gh", {.stderr_text = "not authenticated\n", .exit_code = 4});
  Task t = task();
  auto url = CreatePR(ctx_, &t, tmp_.path(), {});
  ASSERT_FALSE(url);
  EXPECT_EQ(url.error().text(),
            "agentic.CreatePR: failed to create PR: exit status 4: not authenticated");
}

TEST_F(CompletionTest, DeadlineStopsTheProgram) {
  // Sleeps far longer than the 5 second bound below, so the test can pass just if the program is
  // stopped: 300 ms of deadline plus at most 1 s of grace is about 1.3 s.
  bin_.Add("gh", {.script = "sleep 20"});
  Task t = task();
  auto start = std::chrono::steady_clock::now();
  auto url = CreatePR(Context::WithTimeout(300ms), &t, tmp_.path(), {});
  ASSERT_FALSE(url);
  // The kind survives both the new wording and the wrapping by CreatePR.
  EXPECT_TRUE(url.error().Is(ErrorKind::kTimeout));
  EXPECT_EQ(url.error().text(), "agentic.CreatePR: failed to create PR: context deadline exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // Past the deadline nothing starts.
  bin_.Add("gh", {.stdout_text = "u\n"});
  // A negative timeout gives a context that has expired from the start.
  EXPECT_FALSE(CreatePR(Context::WithTimeout(-1s), &t, tmp_.path(), {}));
  // The one logged call is the stopped run from above; a second would mean gh was started after
  // the deadline.
  EXPECT_EQ(bin_.Calls("gh").size(), 1u);
}

}  // namespace
}  // namespace nolk::agentic
