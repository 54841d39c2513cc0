// nolk ci: the latest workflow run of one branch of every repository of the
// workspace, through gh.
#include <iostream>
#include <memory>

#include "cmd/dashboard_common.h"
#include "base/strings.h"
#include "cmd/families.h"
#include "dashboard/fetch.h"

namespace nolk::cmd {
namespace {

// The values as given on the command line; an empty branch means none was named, and the action
// then uses main.
struct CIFlags {
  std::string registry;
  std::string branch;
  bool failed = false;
};

// The conclusion decides first; the status counts only while the conclusion is empty, that is,
// before the run has finished. Queued and cancelled share the hollow circle and differ by style
// alone. A conclusion not listed here, such as "timed_out", gives "?".
std::string runMark(const dashboard::WorkflowRun& run) {
  using namespace term;
  const std::string& c = run.Conclusion;
  if (c.empty()) {
    if (run.Status == "in_progress") return ciPendingStyle.Render("●");
    if (run.Status == "queued") return ciPendingStyle.Render("○");
    return ciSkippedStyle.Render("—");
  }
  if (c == "failure") return ciFailureStyle.Render("✗");
  if (c == "skipped") return ciSkippedStyle.Render("—");
  if (c == "success") return ciSuccessStyle.Render("✓");
  if (c == "cancelled") return ciSkippedStyle.Render("○");
  return ciSkippedStyle.Render("?");
}

// The run name is cut to 20 before it is padded to 22, which leaves a gap before the age. The
// repository name is only padded, so one wider than 18 columns shifts the rest of its row.
void printWorkflowRun(const dashboard::WorkflowRun& run) {
  using namespace term;
  // The widths count visible columns, so the colour sequences don't shift the row.
  std::cout << "  " << runMark(run) << " "
            << PadRight(repoNameStyle.Render(Printable(run.RepoName)), 18) << " "
            << PadRight(dimStyle.Render(base::Truncate(Printable(run.Name), 20)), 22) << " "
            << issueAgeStyle.Render(formatAge(run.UpdatedAt)) << "\n";
}

// Each repository ends up in one of three places: a row, the noCI count or the error list. With
// five repositories, three with runs, one with an empty answer and one whose fetch fails for
// another reason, that is 3 rows, noCI 1 and 1 error, under "5 repos checked".
Status runCI(const std::string& registryPath, const std::string& branch, bool failedOnly) {
  auto ws = openDashboard(registryPath);
  if (!ws) return ws.error();
  std::vector<dashboard::WorkflowRun> rows;
  int noCI = 0;
  auto errors = fetchEach(
      "Checking", *ws,
      [&](const std::string& fullName, const repos::Repo& repo) {
        return dashboard::fetchWorkflowRuns(fullName, repo.Name, branch);
      },
      [&](std::vector<dashboard::WorkflowRun>&& runs) {
        if (runs.empty()) {
          noCI++;
        } else {
          // Only the first run stands for the repository, so this relies on the fetch returning
          // the latest one first. The empty check above is needed because front() on an empty
          // vector is undefined.
          rows.push_back(std::move(runs.front()));
        }
      },
      [&](const Error& e) {
        // The case is told by the error's text, so a change of that wording would turn these
        // repositories into listed errors.
        bool none = e.text().find("no workflows") != std::string::npos;
        if (none) noCI++;
        return none;
      });
  const size_t repoCount = ws->registry.Repos.size();
  // Stops before the summary when nothing could be fetched. Repositories without workflows are not
  // in errors, so a workspace that has no CI at all still gets its summary.
  if (auto st = everyFetchFailed(errors, repoCount, "CI status"); !st) return st;

  auto counts = dashboard::CountRuns(rows);
  std::string line = fmt::format("\n{} repos checked", repoCount);
  auto part = [&line](const term::Style& style, int n, const char* what) {
    if (n > 0) line += " · " + style.Render(fmt::format("{} {}", n, what));
  };
  part(term::ciSuccessStyle, counts.passing, "passing");
  part(term::ciFailureStyle, counts.failing, "failing");
  part(term::ciPendingStyle, counts.pending, "pending");
  part(term::ciSkippedStyle, noCI, "no CI");
  std::cout << line << "\n\n";

  for (const auto& run : rows) {
    // The filter acts on the rows alone; the summary above still counts every fetched run.
    // Cancelled runs are left out too.
    if (failedOnly && run.Conclusion != "failure") continue;
    printWorkflowRun(run);
  }
  // Some failed fetches don't fail the command: they are listed below the rows and the result is
  // still Ok.
  printFetchErrors(errors);
  return Ok();
}

}  // namespace

void AddCICommand(cli::App& app) {
  auto flags = std::make_shared<CIFlags>();
  auto& cmd = app.Root().AddCommand("ci", "Check CI status across all repos");
  cmd.LongDescription(
      "Fetches GitHub Actions workflow status for all repos.\n"
      "Shows latest run status for each repo.\n"
      "Requires the 'gh' CLI to be installed and authenticated.");
  cmd.StringFlag("registry", "Path to repos.yaml (auto-detected if not specified)",
                 &flags->registry);
  cmd.StringFlag("branch", "Filter by branch (default: main)", &flags->branch);
  cmd.BoolFlag("failed", "Show only failed runs", &flags->failed);
  cmd.Action([flags] {
    std::string branch = flags->branch.empty() ? "main" : flags->branch;
    return runCI(flags->registry, branch, flags->failed);
  });
}

}  // namespace nolk::cmd
