/*
 * Reads the status of the workspace's repositories, picks those behind upstream (or, with --all,
 * every one whose status could be read) and pulls them one by one. The list to pull holds pointers
 * into the status result, so that result must outlive the loop and stay unchanged. A pull that
 * fails is shown with git's message and counted, and the loop goes on to the next repository.
 */
#include <iostream>
#include <memory>

#include "base/strings.h"
#include "cmd/families.h"
#include "cmd/work.h"
#include "cmd/workspace_common.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

struct PullFlags {
  std::string registry;
  bool all = false;
};

}  // namespace

nolk::Status runPull(const std::string& registryPath, bool all) {
  std::ostream& out = std::cout;
  auto run = workspaceStatus(registryPath, "\n", out);
  if (!run) return run.error();
  // No error but no result either: there is nothing to work on, and the run ends as a success.
  if (!*run) return Ok();
  auto& statuses = (*run)->statuses;
  std::stop_token ctx;
  std::vector<const git::RepoStatus*> toPull;
  for (const auto& s : statuses) {
    if (!s.Error && (all || s.HasUnpulled())) toPull.push_back(&s);
  }
  if (toPull.empty()) {
    out << "All repos up to date. Nothing to pull.\n";
    return Ok();
  }
  if (!all) {
    out << "\n" << toPull.size() << " repo(s) behind upstream:\n\n";
    for (const auto* s : toPull) {
      out << "  " << term::repoNameStyle.Render(s->Name) << ": "
          << term::dimStyle.Render(fmt::format("{} commit(s) behind", s->Behind)) << "\n";
    }
    out << "\n";
  } else {
    out << "\nPulling " << toPull.size() << " repo(s):\n\n";
  }
  int pulled = 0, failed = 0;
  for (const auto* s : toPull) {
    // Flushed before the pull starts, so the name is on screen while git works; the mark then
    // completes the same line.
    out << "  " << term::dimStyle.Render("Pulling") << " " << s->Name << "... " << std::flush;
    auto st = git::Pull(ctx, s->Path);
    if (st) {
      out << term::successStyle.Render("✓") << "\n";
      pulled++;
    } else {
      // git ends its message with a line end of its own; the line ends once.
      out << term::errorStyle.Render("✗ " + base::TrimRight(st.error().text(), "\n")) << "\n";
      failed++;
    }
  }
  out << "\n";
  printDoneLine(out, pulled, "pulled", failed);
  return Ok();
}

void AddPullCommand(cli::App& app) {
  auto flags = std::make_shared<PullFlags>();
  auto& cmd = app.Root().AddCommand("pull", "Pull updates across all repos");
  cmd.LongDescription(
      "Pulls updates for all repos.\n"
      "By default only pulls repos that are behind. Use --all to pull all repos.");
  cmd.StringFlag("registry", "Path to repos.yaml (auto-detected if not specified)", &flags->registry);
  cmd.BoolFlag("all", "Pull all repos, not just those behind", &flags->all);
  cmd.Action([flags] { return runPull(flags->registry, flags->all); });
}

}  // namespace nolk::cmd
