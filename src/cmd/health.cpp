/*
 * Reduces the git status of the workspace's repositories to one line of figures, with lists of
 * names on request. runHealth takes the statuses from workspaceStatus, sorts them, sorts the names
 * into four lists and passes the list sizes to printHealthSummary; with --verbose the same lists
 * go through formatRepoList. The functions declared in health.h stand outside the unnamed
 * namespace so that other code can link to them.
 */
#include <algorithm>
#include <iostream>
#include <memory>

#include "base/strings.h"
#include "cmd/families.h"
#include "cmd/workspace_common.h"
#include "git/status.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

struct HealthFlags {
  std::string registry;
  bool verbose = false;
};

std::string joinRepos(const std::vector<std::string>& names) { return base::JoinStrings(names, ", "); }

}  // namespace

// Exactly five names are still printed in full. Seven names give the first five followed by " +2
// more". The early return guarantees at least six names below it, so begin() + 5 stays within the
// vector.
std::string formatRepoList(const std::vector<std::string>& names) {
  if (names.size() <= 5) return joinRepos(names);
  std::vector<std::string> first(names.begin(), names.begin() + 5);
  return joinRepos(first) + fmt::format(" +{} more", names.size() - 5);
}

// A zero is replaced by a word of praise, and the errors part is left out altogether when there
// are none. The arguments 12, 2, 0, 1, 0 print "12 repos │ 2 dirty │ synced │ 1 to pull".
void printHealthSummary(int total, int dirty, int ahead, int behind, int errors) {
  using namespace term;
  const std::string bar = healthLabelStyle.Render(" │ ");
  std::string line = healthValueStyle.Render(std::to_string(total)) + healthLabelStyle.Render(" repos");
  line += bar;
  line += dirty > 0 ? healthWarnStyle.Render(std::to_string(dirty)) + healthLabelStyle.Render(" dirty")
                    : healthGoodStyle.Render("clean");
  line += bar;
  line += ahead > 0 ? healthValueStyle.Render(std::to_string(ahead)) + healthLabelStyle.Render(" to push")
                    : healthGoodStyle.Render("synced");
  line += bar;
  line += behind > 0
              ? healthWarnStyle.Render(std::to_string(behind)) + healthLabelStyle.Render(" to pull")
              : healthGoodStyle.Render("up to date");
  if (errors > 0) {
    line += bar + healthBadStyle.Render(std::to_string(errors)) + healthLabelStyle.Render(" errors");
  }
  std::cout << line << "\n";
}

nolk::Status runHealth(const std::string& registryPath, bool verbose) {
  auto run = workspaceStatus(registryPath, nullptr, std::cout);
  if (!run) return run.error();
  // The call can succeed and still bring no run; there is then nothing to sum up and the command
  // ends as a success.
  if (!*run) return Ok();
  auto& statuses = (*run)->statuses;
  // Sorting here makes the four lists alphabetical too, so the five names that formatRepoList
  // shows don't depend on the order in which statuses arrived.
  std::sort(statuses.begin(), statuses.end(),
            [](const git::RepoStatus& a, const git::RepoStatus& b) { return a.Name < b.Name; });
  std::vector<std::string> errors, dirty, ahead, behind;
  for (const auto& s : statuses) {
    // A repository whose status failed is counted as an error alone, because its other figures
    // mean nothing. It still belongs to the total.
    if (s.Error) {
      errors.push_back(s.Name);
      continue;
    }
    // The three tests are independent: a repository with local edits and unpushed commits appears
    // under both, so the figures may add up to more than the total.
    if (s.IsDirty()) dirty.push_back(s.Name);
    if (s.HasUnpushed()) ahead.push_back(s.Name);
    if (s.HasUnpulled()) behind.push_back(s.Name);
  }
  std::cout << "\n";
  printHealthSummary(static_cast<int>(statuses.size()), static_cast<int>(dirty.size()),
                     static_cast<int>(ahead.size()), static_cast<int>(behind.size()),
                     static_cast<int>(errors.size()));
  std::cout << "\n";
  if (verbose) {
    auto list = [](const term::Style& style, const char* label, const std::vector<std::string>& names) {
      // Empty lists print no label, so a workspace with nothing to report shows just the summary.
      if (!names.empty()) std::cout << style.Render(label) << " " << formatRepoList(names) << "\n";
    };
    list(term::healthWarnStyle, "Dirty:", dirty);
    list(term::healthGoodStyle, "Ahead:", ahead);
    list(term::healthWarnStyle, "Behind:", behind);
    list(term::healthBadStyle, "Errors:", errors);
    std::cout << "\n";
  }
  return Ok();
}

void AddHealthCommand(cli::App& app) {
  auto flags = std::make_shared<HealthFlags>();
  auto& cmd = app.Root().AddCommand("health", "Quick health check across all repos");
  cmd.LongDescription(
      "Shows a summary of repository health:\n"
      "total repos, dirty repos, unpushed commits, etc.");
  cmd.StringFlag("registry", "Path to repos.yaml (auto-detected if not specified)", &flags->registry);
  cmd.BoolFlag("verbose", "Show detailed breakdown", &flags->verbose);
  cmd.Action([flags] { return runHealth(flags->registry, flags->verbose); });
}

}  // namespace nolk::cmd
