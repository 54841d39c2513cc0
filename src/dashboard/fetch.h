// The gh calls of the hosting dashboards: one `gh ... list --json` per
// repository, its answer decoded into records. Each call runs with an empty
// standard input and both streams captured, so nothing reaches the terminal.
//
//   auto issues = dashboard::fetchIssues("brennik/core-php", "core-php", 10, "");
//   if (!issues) errors.push_back(Wrapf(issues.error(), "{}", "core-php"));
#pragma once

#include <string>
#include <vector>

#include "dashboard/records.h"
#include "errors/error.h"
#include "proc/proc.h"

namespace nolk::dashboard {

// The arguments of gh for each list.
std::vector<std::string> issueListArgs(const std::string& repoFullName, int limit,
                                       const std::string& assignee);
std::vector<std::string> prListArgs(const std::string& repoFullName, const std::string& author);
std::vector<std::string> runListArgs(const std::string& repoFullName, const std::string& branch);

// What a finished gh call means. A non-zero exit whose stderr says there is
// nothing ("no issues", "no pull requests", "Could not resolve") is an empty
// list; any other exit gives the stderr text (trimmed for runs only); a call
// that could not start gives the runner's error; a bad answer the decoder's.
Result<std::vector<GitHubIssue>> issuesFrom(const proc::Completion& c, const std::string& repoName);
Result<std::vector<GitHubPR>> prsFrom(const proc::Completion& c, const std::string& repoName);
Result<std::vector<WorkflowRun>> runsFrom(const proc::Completion& c, const std::string& repoName);

Result<std::vector<GitHubIssue>> fetchIssues(const std::string& repoFullName,
                                             const std::string& repoName, int limit,
                                             const std::string& assignee);
Result<std::vector<GitHubPR>> fetchPRs(const std::string& repoFullName, const std::string& repoName,
                                       const std::string& author);
Result<std::vector<WorkflowRun>> fetchWorkflowRuns(const std::string& repoFullName,
                                                   const std::string& repoName,
                                                   const std::string& branch);

}  // namespace nolk::dashboard
