/*
 * Lists the repositories of a workspace that have uncommitted changes and has Claude commit them
 * one after another. runCommit gets the statuses from workspaceStatus, gathers pointers to the
 * dirty ones, prints their counts, asks once unless all is set, and then calls claudeCommit for
 * each. The pointers reach into the statuses held by run, so run must live, and its list stay
 * unchanged, until the last commit.
 */
#include <iostream>
#include <memory>

#include "cmd/families.h"
#include "cmd/work.h"
#include "cmd/workspace_common.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

struct CommitFlags {
  std::string registry;
  bool all = false;
};

}  // namespace

nolk::Status runCommit(const std::string& registryPath, bool all) {
  std::ostream& out = std::cout;
  auto run = workspaceStatus(registryPath, "\n", out);
  if (!run) return run.error();
  // A result without a value means there is nothing to go through, which is a success and not an
  // error.
  if (!*run) return Ok();
  const Workspace& ws = (*run)->workspace;
  auto& statuses = (*run)->statuses;
  // A default-made token has no stop source, so it never asks for a stop.
  std::stop_token ctx;
  std::vector<const git::RepoStatus*> dirty;
  for (const auto& s : statuses) {
    // A repository whose status could not be read is left out, whatever its counts say.
    if (!s.Error && s.IsDirty()) dirty.push_back(&s);
  }
  if (dirty.empty()) {
    out << "No uncommitted changes found.\n";
    return Ok();
  }
  out << "\n" << dirty.size() << " repo(s) with uncommitted changes:\n\n";
  for (const auto* s : dirty) {
    out << "  " << term::repoNameStyle.Render(s->Name) << ": ";
    if (s->Modified > 0) out << term::dirtyStyle.Render(fmt::format("{} modified", s->Modified)) << " ";
    if (s->Untracked > 0) {
      out << term::dirtyStyle.Render(fmt::format("{} untracked", s->Untracked)) << " ";
    }
    if (s->Staged > 0) out << term::aheadStyle.Render(fmt::format("{} staged", s->Staged)) << " ";
    out << "\n";
  }
  if (!all) {
    out << "\n";
    if (!confirm("Have Claude commit these repos?")) {
      out << "Aborted.\n";
      return Ok();
    }
  }
  out << "\n";
  int succeeded = 0, failed = 0;
  for (const auto* s : dirty) {
    out << term::dimStyle.Render("Committing") << " " << s->Name << "\n";
    // A failure is printed and counted, and the loop goes on: if the second of three fails, the
    // closing line gets 2 succeeded and 1 failed, and the command still returns Ok.
    auto st = claudeCommit(ctx, s->Path, ws.folder());
    if (st) {
      out << "  " << term::successStyle.Render("✓") << " committed\n";
      succeeded++;
    } else {
      out << "  " << term::errorStyle.Render("✗") << " " << st.error().text() << "\n";
      failed++;
    }
    out << "\n";
  }
  printDoneLine(out, succeeded, "succeeded", failed);
  return Ok();
}

void AddCommitCommand(cli::App& app) {
  auto flags = std::make_shared<CommitFlags>();
  auto& cmd = app.Root().AddCommand("commit", "Claude-assisted commits across repos");
  cmd.LongDescription(
      "Uses Claude to create commits for dirty repos.\n"
      "Shows uncommitted changes and invokes Claude to generate commit messages.");
  cmd.StringFlag("registry", "Path to repos.yaml (auto-detected if not specified)", &flags->registry);
  cmd.BoolFlag("all", "Commit all dirty repos without prompting", &flags->all);
  cmd.Action([flags] { return runCommit(flags->registry, flags->all); });
}

}  // namespace nolk::cmd
