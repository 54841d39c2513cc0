/*
 * Checks the arguments handed to gh and the reading of a finished call, without starting a
 * process. Two helpers build completions by hand, one for a process that exited and one for a
 * process that never started. The tests pass these to the issue, pull request and run readers and
 * check which failures become empty lists and which stay errors, down to the whitespace of the
 * text.
 */
#include "dashboard/fetch.h"

#include <gtest/gtest.h>

namespace nolk::dashboard {
namespace {

// The status is set only for a non-zero code, so code 0 reads as success and the reader goes on to
// decode out.
proc::Completion exited(int code, std::string out, std::string err) {
  proc::Completion c;
  c.exit_code = code;
  c.out = std::move(out);
  c.err = std::move(err);
  if (code != 0) c.status = Error("exit status " + std::to_string(code), ErrorKind::kExit, code);
  return c;
}

// exit_code and signal keep their defaults, which the readers must take as "did not run";
// otherwise the empty stderr would become the error text.
proc::Completion notStarted() {
  proc::Completion c;
  c.status = Error("exec: \"gh\": executable file not found in $PATH", ErrorKind::kNotFound);
  return c;
}

TEST(Args, ExactCommandLines) {
  EXPECT_EQ(issueListArgs("org/a", 10, ""),
            (std::vector<std::string>{"issue", "list", "--repo", "org/a", "--state", "open",
                                      "--limit", "10", "--json",
                                      "number,title,state,createdAt,author,assignees,labels,url"}));
  // A negative limit is passed on as text, without a range check. Index 7 is the value right after
  // --limit.
  auto withAssignee = issueListArgs("org/a", -2, "@me");
  EXPECT_EQ(withAssignee[7], "-2");
  EXPECT_EQ(std::vector<std::string>(withAssignee.end() - 2, withAssignee.end()),
            (std::vector<std::string>{"--assignee", "@me"}));
  EXPECT_EQ(prListArgs("org/a", ""),
            (std::vector<std::string>{
                "pr", "list", "--repo", "org/a", "--state", "open", "--json",
                "number,title,state,isDraft,createdAt,author,reviewDecision,reviews,url"}));
  EXPECT_EQ(prListArgs("org/a", "ann").back(), "ann");
  EXPECT_EQ(runListArgs("org/a", "dev"),
            (std::vector<std::string>{
                "run", "list", "--repo", "org/a", "--branch", "dev", "--limit", "1", "--json",
                "name,status,conclusion,headBranch,createdAt,updatedAt,url"}));
}

TEST(IssuesFrom, ExitTexts) {
  EXPECT_TRUE(
      issuesFrom(exited(1, "", "GraphQL: Could not resolve to a Repository\n"), "a")->empty());
  EXPECT_TRUE(issuesFrom(exited(1, "", "no issues match your search\n"), "a")->empty());
  auto other = issuesFrom(exited(1, "", "  HTTP 401: Bad credentials\n"), "a");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text(), "  HTTP 401: Bad credentials\n");  // untrimmed
  auto start = issuesFrom(notStarted(), "a");
  ASSERT_FALSE(start);
  EXPECT_EQ(start.error().text(), "exec: \"gh\": executable file not found in $PATH");
  // Exit code 0 outweighs stderr, even when it holds a text that means an empty list on failure.
  auto ok = issuesFrom(exited(0, "[{\"number\": 4}]", "Could not resolve"), "a");
  ASSERT_TRUE(ok);
  EXPECT_EQ((*ok)[0].Number, 4);
}

TEST(PRsFrom, ExitTexts) {
  EXPECT_TRUE(prsFrom(exited(1, "", "no pull requests match\n"), "a")->empty());
  EXPECT_TRUE(prsFrom(exited(1, "", "Could not resolve to a Repository"), "a")->empty());
  // "no issues" means nothing to the pull request list.
  auto e = prsFrom(exited(1, "", "no issues\n"), "a");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), "no issues\n");
  // gh succeeded here, so the failure comes from the decoder.
  EXPECT_FALSE(prsFrom(exited(0, "not json", ""), "a"));
}

TEST(RunsFrom, TrimmedStderr) {
  // Both ends are trimmed, and the text stays an error although it says that nothing was found.
  auto e = runsFrom(exited(1, "", "\n  no workflows found \n"), "a");
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error().text(), "no workflows found");
  EXPECT_TRUE(runsFrom(exited(0, "[]", ""), "a")->empty());
}

}  // namespace
}  // namespace nolk::dashboard
