/*
 * Runs the multi-repo "work" command: it reads the git status of the workspace's repositories,
 * prints it as a table, can let the assistant commit the dirty ones, and pushes after a yes/no
 * prompt. AddWorkCommand binds the flags to a shared WorkFlags, and its action hands them to
 * runWork, which drives the other functions. runWork holds pointers into two status vectors, so
 * neither may be reordered or resized until the push list has been built. A commit or push that
 * fails is printed beside its repository and the run goes on; only an error from workspaceStatus
 * becomes the command's own.
 */
#include "cmd/work.h"

#include <algorithm>
#include <iostream>
#include <memory>

#include "base/files.h"
#include "base/paths.h"
#include "cmd/families.h"
#include "cmd/workspace_common.h"
#include "git/assistant.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

struct WorkFlags {
  bool status = false;
  bool commit = false;
  // Empty makes openWorkspace look for a registry and, without one, scan the working folder.
  std::string registry;
};

std::string count(const term::Style& nonZero, int n) {
  return (n > 0 ? nonZero : term::cleanStyle).Render(std::to_string(n));
}

}  // namespace

void printStatusTable(const std::vector<git::RepoStatus>& statuses, std::ostream& out) {
  // Four is the length of "Repo", so the heading fits even above shorter names.
  size_t width = 4;
  for (const auto& s : statuses) width = std::max(width, s.Name.size());
  // The header words are bold blue without the padding of headerStyle.
  const term::Style head = term::Style().Fg("#3b82f6").Bold();
  out << term::PadRight(head.Render("Repo"), width) << "  " << term::PadLeft(head.Render("Modified"), 8)
      << "  " << term::PadLeft(head.Render("Untracked"), 9) << "  "
      << term::PadLeft(head.Render("Staged"), 6) << "  " << term::PadLeft(head.Render("Ahead"), 5)
      << "\n";
  // Columns of 8, 9, 6 and 5 with four gaps of two make 36, and the name style's blank on either
  // side adds 2. A longest name of 11 gives a rule of 49.
  out << term::Rule(width + 38) << "\n";
  for (const auto& s : statuses) {
    std::string name = term::repoNameStyle.Render(term::PadRight(s.Name, width));
    // A record with an error shows its text in place of the four counts.
    if (s.Error) {
      out << name << "  " << term::errorStyle.Render("error: " + s.Error->text()) << "\n";
      continue;
    }
    out << name << "  " << term::PadLeft(count(term::dirtyStyle, s.Modified), 8) << "  "
        << term::PadLeft(count(term::dirtyStyle, s.Untracked), 9) << "  "
        << term::PadLeft(count(term::aheadStyle, s.Staged), 6) << "  "
        << term::PadLeft(count(term::aheadStyle, s.Ahead), 5) << "\n";
  }
}

nolk::Status claudeCommit(std::stop_token ctx, const std::string& repoPath,
                          const std::string& workspaceFolder) {
  return git::AssistantCommit(
      {.RepoPath = repoPath, .InstructionsDir = workspaceFolder, .Stop = ctx, .Out = &std::cout});
}

nolk::Status runWork(const std::string& registryPath, bool statusOnly, bool autoCommit) {
  std::ostream& out = std::cout;
  auto run = workspaceStatus(registryPath, "\n\n", out);
  if (!run) return run.error();
  // An empty optional means no git repository was found; workspaceStatus has already said so, and
  // the command counts as a success.
  if (!*run) return Ok();
  const Workspace& ws = (*run)->workspace;
  auto& statuses = (*run)->statuses;
  const GitRepos& repos = (*run)->repos;
  std::stop_token ctx;
  // Sort before the pointers below are taken: moving the records later would leave each pointer on
  // another repository.
  std::sort(statuses.begin(), statuses.end(),
            [](const git::RepoStatus& a, const git::RepoStatus& b) { return a.Name < b.Name; });
  printStatusTable(statuses, out);

  std::vector<const git::RepoStatus*> dirty, unpushed;
  for (const auto& s : statuses) {
    if (s.Error) continue;
    if (s.IsDirty()) dirty.push_back(&s);
    if (s.HasUnpushed()) unpushed.push_back(&s);
  }

  // Declared outside the block because unpushed points into it until the push.
  std::vector<git::RepoStatus> fresh;
  if (autoCommit && !dirty.empty()) {
    out << "\n" << term::headerStyle.Render("Committing dirty repos with Claude...") << "\n\n";
    for (const auto* s : dirty) {
      auto st = claudeCommit(ctx, s->Path, ws.folder());
      if (st) {
        out << "  " << term::successStyle.Render("✓") << " " << s->Name << "\n";
      } else {
        out << "  " << term::errorStyle.Render("✗") << " " << s->Name << ": " << st.error().text()
            << "\n";
      }
    }
    // New commits change the ahead counts, so the status is read again and unpushed is rebuilt
    // from it.
    fresh = git::Status(ctx, {.Paths = repos.paths, .Names = repos.names});
    unpushed.clear();
    for (const auto& s : fresh) {
      if (!s.Error && s.HasUnpushed()) unpushed.push_back(&s);
    }
  }

  // This comes after the commit step: with both flags the commits are made and only the push is
  // left out.
  if (statusOnly) {
    if (!dirty.empty() && !autoCommit) {
      out << "\n" << term::dimStyle.Render("Use --commit to have Claude create commits") << "\n";
    }
    return Ok();
  }
  if (unpushed.empty()) {
    out << "\nAll repos up to date.\n";
    return Ok();
  }
  out << "\n" << unpushed.size() << " repo(s) with unpushed commits:\n";
  for (const auto* s : unpushed) out << "  " << s->Name << ": " << s->Ahead << " commit(s)\n";
  out << "\n";
  if (!confirm("Push all?")) {
    out << "Aborted.\n";
    return Ok();
  }
  out << "\n";
  std::vector<std::string> paths;
  for (const auto* s : unpushed) paths.push_back(s->Path);
  for (const auto& r : git::PushMultiple(ctx, paths, repos.names)) {
    if (r.Success) {
      out << "  " << term::successStyle.Render("✓") << " " << r.Name << "\n";
    } else {
      out << "  " << term::errorStyle.Render("✗") << " " << r.Name << ": " << r.Error->text() << "\n";
    }
  }
  return Ok();
}

void AddWorkCommand(cli::App& app) {
  // The action runs after this function has returned. Its captured copy of the pointer keeps alive
  // the fields that the flag parser writes to.
  auto flags = std::make_shared<WorkFlags>();
  auto& cmd = app.Root().AddCommand("work", "Multi-repo git operations");
  cmd.LongDescription(
      "Manage git status, commits, and pushes across multiple repositories.\n\n"
      "Reads repos.yaml to discover repositories and their relationships.\n"
      "Shows status, optionally commits with Claude, and pushes changes.");
  cmd.BoolFlag("status", "Show status only, don't push", &flags->status);
  cmd.BoolFlag("commit", "Use Claude to commit dirty repos before pushing", &flags->commit);
  cmd.StringFlag("registry", "Path to repos.yaml (auto-detected if not specified)", &flags->registry);
  cmd.Action([flags] { return runWork(flags->registry, flags->status, flags->commit); });
}

}  // namespace nolk::cmd
