// nolk issues: the open issues of every repository of the workspace, newest
// first, through gh.
#include <iostream>
#include <memory>

#include "base/strings.h"
#include "cmd/dashboard_common.h"
#include "cmd/families.h"
#include "dashboard/fetch.h"

namespace nolk::cmd {
namespace {

struct IssuesFlags {
  std::string registry;
  int limit = 0;
  std::string assignee;
};

// Text that came from GitHub passes through Printable before it is cut or styled. The style codes
// are added last, so they are neither run through Printable nor counted towards the 60 allowed for
// the title.
void printIssue(const dashboard::GitHubIssue& issue) {
  using namespace term;
  std::string line = "  " + issueNumberStyle.Render(fmt::format("#{}", issue.Number)) + " " +
                     issueRepoStyle.Render("[" + Printable(issue.RepoName) + "]") + " " +
                     issueTitleStyle.Render(base::Truncate(Printable(issue.Title), 60));
  // An issue without labels or assignees leaves out the brackets too, instead of printing an empty
  // pair.
  if (!issue.Labels.empty()) {
    std::vector<std::string> names;
    for (const auto& l : issue.Labels) names.push_back(Printable(l.Name));
    line += " " + issueLabelStyle.Render("[" + base::JoinStrings(names, ", ") + "]");
  }
  if (!issue.Assignees.empty()) {
    std::vector<std::string> logins;
    for (const auto& a : issue.Assignees) logins.push_back("@" + Printable(a.Login));
    line += " " + issueAssigneeStyle.Render(base::JoinStrings(logins, ", "));
  }
  line += " " + issueAgeStyle.Render(formatAge(issue.CreatedAt));
  std::cout << line << "\n";
}

// Gathers the issues of the repositories into one vector, then sorts across repositories, so
// nothing can be printed until the fetching is over. The limit applies per repository: 10 with
// eight repositories allows up to 80 lines.
Status runIssues(const std::string& registryPath, int limit, const std::string& assignee) {
  auto ws = openDashboard(registryPath);
  if (!ws) return ws.error();
  std::vector<dashboard::GitHubIssue> all;
  auto errors = fetchEach(
      "Fetching", *ws,
      [&](const std::string& fullName, const repos::Repo& repo) {
        return dashboard::fetchIssues(fullName, repo.Name, limit, assignee);
      },
      [&](std::vector<dashboard::GitHubIssue>&& issues) {
        // The batch arrives as an rvalue, so its strings are moved into the common list rather
        // than copied.
        all.insert(all.end(), std::make_move_iterator(issues.begin()),
                   std::make_move_iterator(issues.end()));
      });
  // Judges the errors against the number of repositories and must come before the empty check, or
  // a total failure would be reported as having no open issues.
  if (auto st = everyFetchFailed(errors, ws->registry.Repos.size(), "issues"); !st) return st;
  dashboard::SortIssues(all);
  if (all.empty()) {
    std::cout << "No open issues found.\n";
    return Ok();
  }
  std::cout << fmt::format("\n{} open issue(s):\n\n", all.size());
  for (const auto& issue : all) printIssue(issue);
  // Failures of single repositories follow the list, where they don't scroll away above it, and
  // don't change the successful result.
  printFetchErrors(errors);
  return Ok();
}

}  // namespace

void AddIssuesCommand(cli::App& app) {
  auto flags = std::make_shared<IssuesFlags>();
  auto& cmd = app.Root().AddCommand("issues", "List open issues across all repos");
  cmd.LongDescription(
      "Fetches open issues from GitHub for all repos in the registry.\n"
      "Requires the 'gh' CLI to be installed and authenticated.");
  cmd.StringFlag("registry", "Path to repos.yaml (auto-detected if not specified)",
                 &flags->registry);
  cmd.IntFlag("limit", "Max issues per repo (default 10)", &flags->limit);
  cmd.StringFlag("assignee", "Filter by assignee (use @me for yourself)", &flags->assignee);
  cmd.Action([flags] {
    // Zero is the value of a flag that wasn't given, so an explicit --limit 0 also means 10.
    int limit = flags->limit == 0 ? 10 : flags->limit;
    return runIssues(flags->registry, limit, flags->assignee);
  });
}

}  // namespace nolk::cmd
