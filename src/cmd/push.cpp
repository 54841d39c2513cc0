/*
 * Lists the repositories with commits not yet upstream, adds up those commits, asks once for the
 * whole batch and then pushes the lot through a single PushMultiple call. The status scan must
 * come before the question, since its counts go into the prompt. Nothing is pushed before the
 * answer, and --force skips the question but not the list.
 */
#include <iostream>
#include <memory>

#include "cmd/families.h"
#include "cmd/work.h"
#include "cmd/workspace_common.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

struct PushFlags {
  std::string registry;
  bool force = false;
};

}  // namespace

nolk::Status runPush(const std::string& registryPath, bool force) {
  std::ostream& out = std::cout;
  auto run = workspaceStatus(registryPath, "\n", out);
  if (!run) return run.error();
  if (!*run) return Ok();
  auto& statuses = (*run)->statuses;
  std::stop_token ctx;
  std::vector<const git::RepoStatus*> unpushed;
  for (const auto& s : statuses) {
    // A repository whose status could not be read is left out of the list and the push.
    if (!s.Error && s.HasUnpushed()) unpushed.push_back(&s);
  }
  if (unpushed.empty()) {
    out << "All repos up to date. Nothing to push.\n";
    return Ok();
  }
  out << "\n" << unpushed.size() << " repo(s) with unpushed commits:\n\n";
  int commits = 0;
  for (const auto* s : unpushed) {
    out << "  " << term::repoNameStyle.Render(s->Name) << ": "
        << term::aheadStyle.Render(fmt::format("{} commit(s)", s->Ahead)) << "\n";
    // Two repositories ahead by 3 and 2 give the prompt "Push 5 commit(s) to 2 repo(s)?".
    commits += s->Ahead;
  }
  if (!force) {
    out << "\n";
    if (!confirm(fmt::format("Push {} commit(s) to {} repo(s)?", commits, unpushed.size()))) {
      out << "Aborted.\n";
      return Ok();
    }
  }
  out << "\n";
  std::vector<std::string> paths;
  for (const auto* s : unpushed) paths.push_back(s->Path);
  int pushed = 0, failed = 0;
  for (const auto& r : git::PushMultiple(ctx, paths, (*run)->repos.names)) {
    if (r.Success) {
      out << "  " << term::successStyle.Render("✓") << " " << r.Name << "\n";
      pushed++;
    } else {
      out << "  " << term::errorStyle.Render("✗") << " " << r.Name << ": " << r.Error->text() << "\n";
      failed++;
    }
  }
  out << "\n";
  printDoneLine(out, pushed, "pushed", failed);
  return Ok();
}

void AddPushCommand(cli::App& app) {
  auto flags = std::make_shared<PushFlags>();
  auto& cmd = app.Root().AddCommand("push", "Push commits across all repos");
  cmd.LongDescription(
      "Pushes unpushed commits for all repos.\n"
      "Shows repos with commits to push and confirms before pushing.");
  cmd.StringFlag("registry", "Path to repos.yaml (auto-detected if not specified)", &flags->registry);
  cmd.BoolFlag("force", "Skip confirmation prompt", &flags->force);
  // The lambda's copy of the shared pointer keeps the struct alive for the flags, which write into
  // it through raw pointers.
  cmd.Action([flags] { return runPush(flags->registry, flags->force); });
}

}  // namespace nolk::cmd
