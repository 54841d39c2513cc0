/*
 * Builds the arguments of a gh list command, runs it, and turns the finished process into decoded
 * records or an error. Each fetch function chains three steps: an argument builder, runGh, and a
 * reader of the completion. Only the middle step starts a process, so the other two can be tested
 * with completions made by hand. No state is kept between calls.
 */
#include "dashboard/fetch.h"

#include "base/strings.h"
#include "gh/program.h"

namespace nolk::dashboard {
namespace {

bool contains(const std::string& s, std::string_view part) {
  return s.find(part) != std::string::npos;
}

// Whether gh ran at all (it may have exited non-zero or been killed).
bool ran(const proc::Completion& c) { return c.exit_code >= 0 || c.signal != 0; }

// The error of a gh call that did not succeed: its stderr when it ran,
// else the runner's start failure.
Error callError(const proc::Completion& c, bool trim) {
  // A process that never ran left no stderr to quote, so the status holds the only explanation.
  if (!ran(c)) return c.status.error();
  return Error(trim ? base::TrimSpace(c.err) : c.err);
}

// Capturing stderr matters as much as stdout: the readers below search it for the texts that mean
// an empty list.
proc::Completion runGh(const std::vector<std::string>& args) {
  proc::Options opts;
  opts.in = proc::Input::kNull;
  opts.out = proc::Output::kCapture;
  opts.err = proc::Output::kCapture;
  return gh::Exec(args, opts);
}

}  // namespace

std::vector<std::string> issueListArgs(const std::string& repoFullName, int limit,
                                       const std::string& assignee) {
  std::vector<std::string> args = {
      "issue",   "list",
      "--repo",  repoFullName,
      "--state", "open",
      "--limit", std::to_string(limit),
      "--json",  "number,title,state,createdAt,author,assignees,labels,url"};
  // An empty assignee leaves the option out, so the list is not filtered by assignee.
  if (!assignee.empty()) {
    args.push_back("--assignee");
    args.push_back(assignee);
  }
  return args;
}

std::vector<std::string> prListArgs(const std::string& repoFullName, const std::string& author) {
  // No --limit is passed here, unlike for issues, so gh's own default caps the list.
  std::vector<std::string> args = {
      "pr",      "list",
      "--repo",  repoFullName,
      "--state", "open",
      "--json",  "number,title,state,isDraft,createdAt,author,reviewDecision,reviews,url"};
  if (!author.empty()) {
    args.push_back("--author");
    args.push_back(author);
  }
  return args;
}

// With a limit of 1 the answer describes at most one run of the branch.
std::vector<std::string> runListArgs(const std::string& repoFullName, const std::string& branch) {
  return {"run",      "list",
          "--repo",   repoFullName,
          "--branch", branch,
          "--limit",  "1",
          "--json",   "name,status,conclusion,headBranch,createdAt,updatedAt,url"};
}

Result<std::vector<GitHubIssue>> issuesFrom(const proc::Completion& c,
                                            const std::string& repoName) {
  if (!c.ok()) {
    // stderr is searched only after a failure; with exit code 0 the same words are ignored and
    // stdout is decoded.
    if (ran(c) && (contains(c.err, "no issues") || contains(c.err, "Could not resolve"))) {
      return std::vector<GitHubIssue>{};
    }
    return callError(c, false);
  }
  return DecodeIssues(c.out, repoName);
}

Result<std::vector<GitHubPR>> prsFrom(const proc::Completion& c, const std::string& repoName) {
  if (!c.ok()) {
    // The wording differs per list: "no issues" on stderr is an error here.
    if (ran(c) && (contains(c.err, "no pull requests") || contains(c.err, "Could not resolve"))) {
      return std::vector<GitHubPR>{};
    }
    return callError(c, false);
  }
  return DecodePRs(c.out, repoName);
}

Result<std::vector<WorkflowRun>> runsFrom(const proc::Completion& c, const std::string& repoName) {
  // No stderr text stands for an empty list here. A branch without runs is empty only when gh
  // answers "[]".
  if (!c.ok()) return callError(c, true);
  return DecodeWorkflowRuns(c.out, repoName);
}

Result<std::vector<GitHubIssue>> fetchIssues(const std::string& repoFullName,
                                             const std::string& repoName, int limit,
                                             const std::string& assignee) {
  return issuesFrom(runGh(issueListArgs(repoFullName, limit, assignee)), repoName);
}

Result<std::vector<GitHubPR>> fetchPRs(const std::string& repoFullName, const std::string& repoName,
                                       const std::string& author) {
  return prsFrom(runGh(prListArgs(repoFullName, author)), repoName);
}

Result<std::vector<WorkflowRun>> fetchWorkflowRuns(const std::string& repoFullName,
                                                   const std::string& repoName,
                                                   const std::string& branch) {
  return runsFrom(runGh(runListArgs(repoFullName, branch)), repoName);
}

}  // namespace nolk::dashboard
