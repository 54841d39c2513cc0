// nolk reviews: the open pull requests of every repository of the workspace,
// those waiting for review first, through gh.
#include <iostream>
#include <memory>

#include "cmd/dashboard_common.h"
#include "base/strings.h"
#include "cmd/families.h"
#include "dashboard/fetch.h"

namespace nolk::cmd {
namespace {

struct ReviewsFlags {
  std::string registry;
  std::string author;
  bool all = false;
};

// Only the two exact decisions get a mark of their own; any other value, an empty one included,
// shows as pending.
std::string reviewMark(const std::string& decision) {
  using namespace term;
  if (decision == "APPROVED") return prApprovedStyle.Render("✓ approved");
  if (decision == "CHANGES_REQUESTED") return prChangesStyle.Render("● changes requested");
  return prPendingStyle.Render("○ pending review");
}

// Text from GitHub passes through Printable before it is styled, so the colour codes are added to
// text already treated. The title is cut to 50 before styling too, so the cut can't fall inside a
// colour code.
void printPR(const dashboard::GitHubPR& pr) {
  using namespace term;
  std::cout << fmt::format(
      "  {} {} {}{} {}  {}  {}\n", prNumberStyle.Render(fmt::format("#{}", pr.Number)),
      issueRepoStyle.Render("[" + Printable(pr.RepoName) + "]"),
      prTitleStyle.Render(base::Truncate(Printable(pr.Title), 50)),
      pr.IsDraft ? prDraftStyle.Render(" [draft]") : "",
      prAuthorStyle.Render("@" + Printable(pr.Author.Login)), reviewMark(pr.ReviewDecision),
      issueAgeStyle.Render(formatAge(pr.CreatedAt)));
}

// Collects the pull requests of the workspace's repositories, sorts them, prints a line of counts,
// then the list and last the fetches that failed. One failed repository does not end the run.
Status runReviews(const std::string& registryPath, const std::string& author, bool showAll) {
  auto ws = openDashboard(registryPath);
  if (!ws) return ws.error();
  std::vector<dashboard::GitHubPR> all;
  auto errors = fetchEach(
      "Fetching", *ws,
      [&](const std::string& fullName, const repos::Repo& repo) {
        return dashboard::fetchPRs(fullName, repo.Name, author);
      },
      [&](std::vector<dashboard::GitHubPR>&& prs) {
        for (auto& pr : prs) {
          // Drafts are dropped while collecting, so the counts and the total leave them out too: 5
          // requests with 2 drafts give "3 open PR(s)" without --all.
          if (pr.IsDraft && !showAll) continue;
          all.push_back(std::move(pr));
        }
      });
  // Must come before the empty check: a run in which no fetch worked would otherwise end as "No
  // open PRs found."
  if (auto st = everyFetchFailed(errors, ws->registry.Repos.size(), "PRs"); !st) return st;
  dashboard::SortPRs(all);
  if (all.empty()) {
    std::cout << "No open PRs found.\n";
    return Ok();
  }
  auto counts = dashboard::CountPRs(all);
  std::string line = fmt::format("\n{} open PR(s)", all.size());
  // Groups with a count of zero are left out of the line.
  if (counts.pending > 0)
    line += " · " + term::prPendingStyle.Render(fmt::format("{} pending", counts.pending));
  if (counts.approved > 0) {
    line += " · " + term::prApprovedStyle.Render(fmt::format("{} approved", counts.approved));
  }
  if (counts.changes > 0) {
    line +=
        " · " + term::prChangesStyle.Render(fmt::format("{} changes requested", counts.changes));
  }
  std::cout << line << "\n\n";
  for (const auto& pr : all) printPR(pr);
  printFetchErrors(errors);
  return Ok();
}

}  // namespace

void AddReviewsCommand(cli::App& app) {
  auto flags = std::make_shared<ReviewsFlags>();
  auto& cmd = app.Root().AddCommand("reviews", "List PRs needing review across all repos");
  cmd.LongDescription(
      "Fetches open PRs from GitHub for all repos in the registry.\n"
      "Shows review status (approved, changes requested, pending).\n"
      "Requires the 'gh' CLI to be installed and authenticated.");
  cmd.StringFlag("registry", "Path to repos.yaml (auto-detected if not specified)",
                 &flags->registry);
  cmd.StringFlag("author", "Filter by PR author", &flags->author);
  cmd.BoolFlag("all", "Show all PRs including drafts", &flags->all);
  cmd.Action([flags] { return runReviews(flags->registry, flags->author, flags->all); });
}

}  // namespace nolk::cmd
