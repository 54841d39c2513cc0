#include "agentic/flows.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "term/style.h"
#include "testing/kit.h"

namespace nolk::agentic {
namespace {

using nolk::testing::HttpServer;

// Later checks depend on these values: the label "Bug" makes the commit type "fix", the status
// in_progress keeps the task from being claimed, and the title serves a pull request that has none
// of its own.
const std::string kTask42 =
    R"({"id":"42","title":"Login flow","description":"Make login work.","priority":"high",)"
    R"("status":"in_progress","labels":["Bug"]})";

// A loopback task service named by the environment, real git repositories
// with the kit's settings, and gh as a fake first on the search path.
class FlowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without colour the marks are plain ">>", so output can be compared as literal text.
    term::SetColorEnabled(false);
    for (const auto& [k, v] : git_.Env()) env_.Set(k, v);
    env_.Set("PATH", bin_.PathEnv());
    // Cleared so that values from the shell running the tests cannot change the requests.
    for (const char* k : {"AGENTIC_PROJECT", "AGENTIC_AGENT_ID"}) env_.Set(k, nullptr);
    server_.On("GET", "/api/tasks/42", {.body = kTask42, .content_type = "application/json"});
    server_.Start();
    env_.Set("AGENTIC_BASE_URL", server_.Url());
    env_.Set("AGENTIC_TOKEN", "test-token");
  }

  // A repository on main, pushed to its bare origin, with one change.
  std::string dirtyRepo(const std::string& name) {
    // The change to a.txt is left uncommitted, which gives RunTaskCommit something to commit,
    // while the earlier push gives main an upstream.
    return git_.Repo(name).Commit("a.txt").Push().Modified("a.txt").Build();
  }
  std::string git(const std::string& dir, const std::vector<std::string>& args) {
    return git_.Git(dir, args);
  }

  // Must stay first: git_ and bin_ take their folders from it when they are built, and members are
  // destroyed in reverse order, so it outlives them.
  nolk::testing::TempDir tmp_;
  nolk::testing::GitFixture git_{tmp_.Sub("git")};
  nolk::testing::FakeBin bin_{tmp_.Sub("bin")};
  nolk::testing::ScopedEnv env_;
  HttpServer server_;
  std::ostringstream out_;
};

// The id and each command's own flags are checked before the settings load,
// so they are reported with no token anywhere; tasks and task load first.
TEST_F(FlowsTest, OwnChecksComeBeforeTheSettings) {
  env_.Set("AGENTIC_TOKEN", nullptr);
  // A folder that is neither a repository nor holds a .env, so no token can come from there.
  std::string dir = tmp_.Sub("plain");
  const std::string noToken =
      "failed to load config: agentic.LoadConfig: no authentication token configured";
  // The commands run while this array is being filled, in the order written; the loop below only
  // compares their results. A case with noToken got past its own checks and failed on loading,
  // including a task without id, since RunTask opens the session first.
  struct Case {
    const char* desc;
    Status got;
    std::string want;
  } cases[] = {
      {"update without id", RunTaskUpdate({.Status = "done", .Dir = dir}, out_),
       "task ID required"},
      {"update without a change", RunTaskUpdate({.ID = "42", .Progress = 0, .Dir = dir}, out_),
       "at least one of --status, --progress, or --notes required"},
      {"update", RunTaskUpdate({.ID = "42", .Progress = 5, .Dir = dir}, out_), noToken},
      {"complete without id", RunTaskComplete({.Failed = true, .Dir = dir}, out_),
       "task ID required"},
      {"commit without id", RunTaskCommit({.Message = "m", .Dir = dir}, out_), "task ID required"},
      {"commit without message", RunTaskCommit({.ID = "42", .Dir = dir}, out_),
       "commit message required (--message or -m)"},
      {"pr without id", RunTaskPR({.Dir = dir}, out_), "task ID required"},
      {"task without id", RunTask({.Dir = dir}, out_), noToken},
      {"tasks", RunTasks({.Dir = dir}, out_), noToken},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.got) << c.desc;
    EXPECT_EQ(c.got.error().text(), c.want) << c.desc;
  }
  // Refusals are returned, not printed, and none of them gets as far as a request.
  EXPECT_EQ(out_.str(), "");
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(FlowsTest, ListSendsTheFilterAndSaysWhenEmpty) {
  server_.On("GET", "/api/tasks", {.body = "[]", .content_type = "application/json"});
  std::string dir = tmp_.Sub("plain");
  // The queries show the whole path of the filter. A Limit of 0 turns into 20, -1 leaves the query
  // empty, and "a, b" is split and joined again with its blank, which the encoding shows as "%2C"
  // for the comma and "+" for the blank.
  struct Case {
    const char* desc;
    TasksOptions opts;
    std::string query;
  } cases[] = {
      {"no limit is 20", {.Dir = dir}, "limit=20"},
      {"a negative limit sends none", {.Limit = -1, .Dir = dir}, ""},
      {"labels unchanged, blank kept",
       {.Status = "pending", .Labels = "a, b", .Limit = 5, .Project = "core", .Dir = dir},
       "labels=a%2C+b&limit=5&project=core&status=pending"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(RunTasks(c.opts, out_)) << c.desc;
    // The commands run one after another, so the last request belongs to the case just run.
    std::string target = server_.Requests().back().target;
    auto q = target.find('?');
    // Without a "?" the target has no query, which is what the negative limit expects.
    EXPECT_EQ(q == std::string::npos ? "" : target.substr(q + 1), c.query) << c.desc;
  }
  // One line from each of the three cases, since they share out_.
  EXPECT_EQ(out_.str(), "No tasks found.\nNo tasks found.\nNo tasks found.\n");
}

// --auto takes the most urgent pending task (an unknown priority ranks as
// critical) and claims it even without --claim.
TEST_F(FlowsTest, AutoClaimsTheMostUrgentPendingTask) {
  // The urgent task stands in the middle, so neither taking the first nor the last entry would
  // pass. Its rank is 0 against 1 for high and 3 for low.
  server_.On("GET", "/api/tasks",
             {.body = R"([{"id":"l","title":"Low","priority":"low","status":"pending"},)"
                      R"({"id":"u","title":"Urgent","priority":"urgent","status":"pending"},)"
                      R"({"id":"h","title":"High","priority":"high","status":"pending"}])",
              .content_type = "application/json"});
  server_.On("POST", "/api/tasks/u/claim",
             {.body = R"({"task":{"id":"u","status":"in_progress"},"message":"ok"})",
              .content_type = "application/json"});
  ASSERT_TRUE(RunTask({.Auto = true, .Dir = tmp_.Sub("plain")}, out_));
  std::string s = out_.str();
  // The priority appears in lower case because "urgent" is no known value and is shown as
  // received.
  EXPECT_NE(s.find("\nID: u\nTitle: Urgent\nPriority: [urgent]\nStatus: pending\n"),
            std::string::npos)
      << s;
  // Compares everything from the claim to the end. The status is in_progress although the list
  // said pending, which proves that it was read from the claim's answer.
  EXPECT_EQ(s.substr(s.find("\n>> Claiming")),
            "\n>> Claiming task...\n>> Task claimed successfully!\n   Status: in_progress\n");
  auto reqs = server_.Requests();
  // Two requests and no more: the picked task comes from the list and is not fetched a second
  // time.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/api/tasks?limit=50&status=pending");
  EXPECT_EQ(reqs[1].method + " " + reqs[1].target, "POST /api/tasks/u/claim");
}

TEST_F(FlowsTest, ClaimOnlyAPendingTask) {
  std::ostringstream out;
  ASSERT_TRUE(RunTask({.ID = "42", .Claim = true, .Dir = tmp_.Sub("plain")}, out));
  EXPECT_EQ(out.str().find("Claiming"), std::string::npos) << out.str();
  // The single request is the fetch. Task 42 is in progress, so the claim is skipped without an
  // error.
  EXPECT_EQ(server_.Requests().size(), 1u);
}

TEST_F(FlowsTest, UpdateAndCompleteSayWhatHappened) {
  server_.On("PATCH", "/api/tasks/42", {.body = "{}", .content_type = "application/json"});
  server_.On("POST", "/api/tasks/42/complete", {.body = "{}", .content_type = "application/json"});
  std::string dir = tmp_.Sub("plain");
  ASSERT_TRUE(RunTaskUpdate({.ID = "42", .Progress = 50, .Notes = "half", .Dir = dir}, out_));
  ASSERT_TRUE(RunTaskComplete({.ID = "42", .Output = "done", .Dir = dir}, out_));
  // A task reported as failed still makes the command succeed.
  ASSERT_TRUE(RunTaskComplete({.ID = "42", .Failed = true, .Error = "broke", .Dir = dir}, out_));
  EXPECT_EQ(out_.str(),
            ">> Task 42 updated successfully\n>> Task 42 completed successfully\n"
            ">> Task 42 marked as failed\n");
  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  // The status was not set and is absent from the body, so an unset field does not reach the
  // service as an empty value.
  EXPECT_EQ(reqs[0].body, R"({"progress":50,"notes":"half"})");
  EXPECT_EQ(reqs[2].body, R"({"success":false,"error_message":"broke"})");
}

TEST_F(FlowsTest, CommitTakesTheTaskSubjectLeavesOutEnvAndPushes) {
  std::string repo = dirtyRepo("app");
  // Placed beside the change to a.txt, so the commit has one path to take and one to leave out.
  nolk::testing::WriteFile(repo + "/.env", "SECRET=1\n");
  ASSERT_TRUE(RunTaskCommit(
      {.ID = "42", .Message = "login flow", .Scope = "auth", .Push = true, .Dir = repo}, out_));
  // The left-out line comes before the commit's result, in the order RunTaskCommit prints them.
  EXPECT_EQ(out_.str(),
            ">> Creating commit for task 42...\n"
            ">> Left out .env: an untracked .env is never staged by a task commit\n"
            ">> Committed: fix(auth): login flow\n"
            ">> Pushing changes...\n"
            ">> Changes pushed successfully\n");
  EXPECT_EQ(
      git(repo, {"log", "-1", "--format=%B"}),
      "fix(auth): login flow\n\nTask: #42\nCo-Authored-By: Claude <noreply@anthropic.com>\n\n");
  // No commit on main is missing from origin/main, so the push did take place.
  EXPECT_EQ(git(repo, {"rev-list", "--count", "origin/main..main"}), "0\n");

  // Only the untracked .env is left: nothing staged, and the error says why.
  std::ostringstream again;
  // The untracked .env still makes the tree count as changed, so the command gets past the
  // clean-tree answer and fails in AutoCommit instead.
  auto st = RunTaskCommit({.ID = "42", .Message = "more", .Dir = repo}, again);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            "failed to commit: agentic.AutoCommit: failed to create commit: nothing to commit but "
            "an untracked .env, which a task commit never stages");

  std::string clean = git_.Repo("clean").Commit("a.txt").Build();
  std::ostringstream none;
  // Push is set on purpose: a clean tree must end the command before it tries to push.
  ASSERT_TRUE(RunTaskCommit({.ID = "42", .Message = "m", .Push = true, .Dir = clean}, none));
  EXPECT_EQ(none.str(), "No uncommitted changes to commit.\n");
  // Still the one commit from the setup, so no empty commit was made.
  EXPECT_EQ(git(clean, {"rev-list", "--count", "HEAD"}), "1\n");
}

TEST_F(FlowsTest, CommitFailuresNameTheirStep) {
  server_.On("GET", "/api/tasks/404",
             {.status = 404,
              .body = R"({"message":"task not found"})",
              .content_type = "application/json"});
  auto missing = RunTaskCommit({.ID = "404", .Message = "m", .Dir = dirtyRepo("app")}, out_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(),
            "failed to get task: agentic.Client.GetTask: API error: task not found");

  // Task 42 is found, so the command goes on to the git status check, the first step that needs a
  // repository.
  auto notRepo = RunTaskCommit({.ID = "42", .Message = "m", .Dir = tmp_.Sub("plain")}, out_);
  ASSERT_FALSE(notRepo);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix and
  // leaves the rest of git's message open.
  EXPECT_EQ(notRepo.error().text().rfind(
                "failed to check git status: agentic.HasUncommittedChanges: failed to get git "
                "status: exit status 128: fatal: not a git repository",
                0),
            0u)
      << notRepo.error().text();

  std::string repo = dirtyRepo("nowhere");
  // The commit needs no remote, so it works; only the push meets the missing repository.
  git(repo, {"remote", "set-url", "origin", tmp_.path() + "/nowhere.git"});
  auto push = RunTaskCommit({.ID = "42", .Message = "m", .Push = true, .Dir = repo}, out_);
  ASSERT_FALSE(push);
  EXPECT_EQ(push.error().text().rfind(
                "failed to push: agentic.PushChanges: failed to push changes: exit status 128: "
                "fatal: '" +
                    tmp_.path() + "/nowhere.git' does not appear to be a git repository",
                0),
            0u)
      << push.error().text();
  // The last "Committed" line is searched for because out_ may hold earlier output. It shows that
  // the commit was reported and the push begun but never confirmed.
  EXPECT_EQ(out_.str().substr(out_.str().rfind(">> Committed")),
            ">> Committed: fix: m\n>> Pushing changes...\n");
}

// main and master are refused before anything is pushed; a new branch is
// pushed with an upstream when the plain push fails, and gh gets the labels
// as they were split.
TEST_F(FlowsTest, PullRequestFromAFeatureBranch) {
  bin_.Add("gh", {.stdout_text = "https://github.com/o/app/pull/3\n"});
  std::string repo = git_.Repo("app").Commit("a.txt").Push().Build();
  for (const char* branch : {"main", "master"}) {
    // Renames the current branch, so the second round turns main into master in the same
    // repository.
    git(repo, {"branch", "-M", branch});
    auto st = RunTaskPR({.ID = "42", .Dir = repo}, out_);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), std::string("cannot create PR from ") + branch +
                                     " branch; create a feature branch first");
  }
  // The refusal comes before the first progress line, and gh is never started.
  EXPECT_EQ(out_.str(), "");
  EXPECT_TRUE(bin_.Calls("gh").empty());

  git(repo, {"checkout", "-q", "-b", "feature/login"});
  // An empty commit puts the new branch ahead of main without touching a file.
  git(repo, {"commit", "-q", "--allow-empty", "-m", "work"});
  ASSERT_TRUE(RunTaskPR(
      {.ID = "42", .Draft = true, .Labels = "a, b", .Base = "develop", .Dir = repo}, out_));
  // The failed plain push leaves no trace in the output; only the upstream checked next shows that
  // the second push ran.
  EXPECT_EQ(out_.str(),
            ">> Pushing branch feature/login...\n>> Creating pull request...\n"
            ">> Pull request created!\n   URL: https://github.com/o/app/pull/3\n");
  EXPECT_EQ(git(repo, {"rev-parse", "--abbrev-ref", "@{upstream}"}), "origin/feature/login\n");
  auto calls = bin_.Calls("gh");
  ASSERT_EQ(calls.size(), 1u);
  // Seven arguments from the end: the draft flag, then three pairs. The blank in " b" must survive
  // the splitting.
  std::vector<std::string> tail(calls[0].end() - 7, calls[0].end());
  EXPECT_EQ(tail, (std::vector<std::string>{"--draft", "--base", "develop", "--label", "a",
                                            "--label", " b"}));
  // No Title was given, so gh receives the title of task 42.
  EXPECT_EQ(calls[0][3], "Login flow");

  // Both pushes failing is the command's failure, with git's own words.
  git(repo, {"remote", "set-url", "origin", tmp_.path() + "/nowhere.git"});
  // A fresh branch without an upstream, and a remote that does not exist, make both pushes fail.
  git(repo, {"checkout", "-q", "-b", "feature/other"});
  auto st = RunTaskPR({.ID = "42", .Title = "Own", .Dir = repo}, out_);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text().rfind("failed to push branch: exit status 128: fatal: '" +
                                        tmp_.path() + "/nowhere.git' does not appear",
                                    0),
            0u)
      << st.error().text();
  // Still the one call from before: a failed push stops the command ahead of gh.
  EXPECT_EQ(bin_.Calls("gh").size(), 1u);
}

}  // namespace
}  // namespace nolk::agentic
