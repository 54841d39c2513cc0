/*
 * Clones the repositories of a registry that are not on disk yet. The registry is loaded, its
 * entries are sorted into those to clone, those present and those skipped, and the counts are
 * printed before the first clone. A dry run stops after that list and leaves the disk alone. A
 * clone that fails is counted and the loop goes on, so the summary tells of failures that the
 * returned status does not.
 */
#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <set>

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "cmd/families.h"
#include "cmd/pkg.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

struct SetupFlags {
  std::string registry;
  std::string only;
  bool dryRun = false;
};

Status runSetup(const std::string& registryPath, const std::string& only, bool dryRun) {
  std::string path = registryPath;
  // Only a missing --registry starts the search; a given path that cannot be loaded is an error,
  // with no fallback.
  if (path.empty()) {
    auto found = repos::FindRegistry();
    if (!found) return Error("no repos.yaml found - run this from a workspace directory");
    path = *found;
  }
  auto reg = repos::LoadRegistry(path);
  if (!reg) return Wrap(reg.error(), "failed to load registry");

  std::ostream& out = std::cout;
  out << term::dimStyle.Render("Registry:") << " " << path << "\n";
  out << term::dimStyle.Render("Org:") << " " << reg->Org << "\n";
  std::string target = packageFolder(*reg, path, true);
  out << term::dimStyle.Render("Target:") << " " << target << "\n";

  std::set<std::string> wanted;
  if (!only.empty()) {
    // Blanks around the pieces are dropped: "module, plugin" wants "module" and "plugin". The
    // comparison with a type is exact, letter case included.
    for (const auto& piece : base::Split(only, ",")) wanted.insert(base::TrimSpace(piece));
    out << term::dimStyle.Render("Filter:") << " " << only << "\n";
  }

  if (!dryRun) {
    if (auto st = base::MkdirAll(target, 0755); !st) {
      return Wrap(st.error(), "failed to create packages directory");
    }
  }

  // Points into reg, which has to stay alive and unchanged until the cloning is over. Each entry
  // ends in exactly one of the three groups, and the skip rules come first: a filtered repository
  // counts as skipped even when its clone exists.
  std::vector<const repos::Repo*> toClone;
  int exist = 0, skipped = 0;
  for (const repos::Repo* r : reg->List()) {
    // A repository without a type is never wanted by a filter, also when
    // the filter holds an empty piece ("module,").
    if (!only.empty() && (r->Type.empty() || !wanted.count(r->Type))) {
      ++skipped;
      continue;
    }
    // An entry that says nothing about cloning is cloned; only an explicit false skips it.
    if (r->Clone.has_value() && !*r->Clone) {
      ++skipped;
      continue;
    }
    struct stat st;
    // Looks for ".git" and not for the folder, so a folder without it is still tried. lstat does
    // not follow links and accepts any kind of entry, so a ".git" file counts as present too.
    if (::lstat(base::Join({target, r->Name, ".git"}).c_str(), &st) == 0) {
      ++exist;
    } else {
      toClone.push_back(r);
    }
  }

  out << "\n" << toClone.size() << " to clone, " << exist << " exist, " << skipped << " skipped\n";
  if (toClone.empty()) {
    out << "\nNothing to clone.\n";
    return Ok();
  }
  if (dryRun) {
    out << "\nWould clone:\n";
    for (const repos::Repo* r : toClone) {
      out << "  " << term::repoNameStyle.Render(r->Name) << " (" << r->Type << ")\n";
    }
    return Ok();
  }

  out << "\n";
  int cloned = 0, failed = 0;
  for (const repos::Repo* r : toClone) {
    out << "  " << term::dimStyle.Render("Cloning") << " " << r->Name << "... " << std::flush;
    // The empty braces make a stop token that never stops. The folder is named after the
    // repository, which is where the check above looks on the next run.
    if (auto st = gitClone({}, reg->Org, r->Name, base::Join({target, r->Name})); !st) {
      out << term::errorStyle.Render("✗ " + st.error().text()) << "\n";
      ++failed;
    } else {
      out << term::successStyle.Render("✓") << "\n";
      ++cloned;
    }
  }
  // Parts with a count of zero are left out, except the clones: "Done: 3 cloned, 1 failed".
  out << "\n" << term::successStyle.Render("Done:") << " " << cloned << " cloned";
  if (failed > 0) out << ", " << term::errorStyle.Render(std::to_string(failed) + " failed");
  if (exist > 0) out << ", " << exist << " already exist";
  out << "\n";
  return Ok();
}

}  // namespace

void AddSetupCommand(cli::App& app) {
  // Shared with the action, which reads the flags after this function has returned.
  auto f = std::make_shared<SetupFlags>();
  auto& cmd = app.Root().AddCommand("setup", "Clone all repos from registry");
  cmd.LongDescription(
      "Clones all repositories defined in repos.yaml into packages/.\n"
      "Skips repos that already exist. Use --only to filter by type.");
  cmd.StringFlag("registry", "Path to repos.yaml (auto-detected if not specified)", &f->registry);
  cmd.StringFlag("only", "Only clone repos of these types (comma-separated: foundation,module,product)",
                 &f->only);
  cmd.BoolFlag("dry-run", "Show what would be cloned without cloning", &f->dryRun);
  cmd.Action([f] { return runSetup(f->registry, f->only, f->dryRun); });
}

}  // namespace nolk::cmd
