/*
 * Carries out the workspace commands on the clones on disk, printing progress to out as it goes.
 * List, Update and Outdated start from loadForList, which pairs the registry with its base folder;
 * Install and Setup clone through GitClone into a target folder. GitEntry decides what is present,
 * and its three answers are used in two ways: cloning and listing ask for 1, while pulling and
 * counting pass over 0 alone. In the loops over repositories, one that fails does not stop the
 * rest.
 */
#include "pkg/packages.h"

#include <fmt/format.h>

#include <ostream>
#include <set>

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "git/program.h"
#include "pkg/clone.h"
#include "repos/edit.h"
#include "repos/names.h"
#include "repos/registry.h"
#include "term/palette.h"
#include "term/printable.h"

namespace nolk::pkg {
namespace {

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

std::string descriptionText(const std::string& desc) {
  if (desc.empty()) return term::dimStyle.Render("(no description)");
  return base::Truncate(desc, 40);
}

struct Loaded {
  repos::Registry reg;
  std::string base;
};

Result<Loaded> loadForList(const std::string& registry) {
  auto reg = repos::LoadRegistry(registry);
  if (!reg) return Wrap(reg.error(), "failed to load registry");
  // The folder is worked out before the registry is moved into the result, because ListBaseFolder
  // reads its BasePath.
  std::string base = ListBaseFolder(*reg, registry);
  return Loaded{std::move(*reg), std::move(base)};
}

Status addToRegistry(const std::string& registry, const std::string& name) {
  // Install can run without a registry, so the empty path is caught here and shown as a failed
  // append after a finished clone.
  if (registry.empty()) return Error("no repos.yaml found");
  return repos::AppendRepo(registry, {.Name = name,
                                      .Type = DetectRepoType(name),
                                      .Description = "(installed via nolk pkg install)"});
}

}  // namespace

Status Install(const InstallOptions& opts, std::ostream& out) {
  auto parts = base::Split(opts.Repo, "/");
  // Both halves must be there: "acme/shop" passes, while "shop", "acme/" and "acme/shop/x" are
  // refused.
  if (parts.size() != 2 || parts[0].empty() || parts[1].empty()) {
    return Error("invalid repo format: use org/repo (e.g., brennik/nolk-php)");
  }
  const std::string& org = parts[0];
  const std::string& repoName = parts[1];
  // Both names are checked before the first output, folder or program, since they become part of a
  // path and of a command line.
  if (auto st = repos::CheckName("organization", org); !st) return st;
  if (auto st = repos::CheckName("repository", repoName); !st) return st;

  std::string target = opts.TargetDir;
  if (target.empty()) {
    target = ".";
    if (!opts.Registry.empty()) {
      // A registry that does not load is no error here: target stays "." and the install goes on.
      if (auto reg = repos::LoadRegistry(opts.Registry)) {
        // The home step is off because ExpandHome runs below for every source of the target, a
        // given TargetDir included.
        target = PackageFolder(*reg, opts.Registry, false);
      }
    }
  }
  target = base::ExpandHome(target);

  std::string repoPath = base::Join({target, repoName});
  // An answer of -1 does not count as present, so the clone is tried and reports its own error. A
  // present clone returns here, before the registry step, so nothing is appended for it.
  if (GitEntry(repoPath) == 1) {
    out << term::dimStyle.Render("Skip:") << " " << repoName << " already exists at " << repoPath
        << "\n";
    return Ok();
  }
  // Creates the parent folder; the repository's own folder is left for the clone to make.
  if (auto st = base::MkdirAll(target, 0755); !st) {
    return Wrap(st.error(), "failed to create directory");
  }

  out << term::dimStyle.Render("Installing:") << " " << org << "/" << repoName << "\n";
  out << term::dimStyle.Render("Target:") << " " << repoPath << "\n\n";
  // The line is left open and flushed so that it shows while the clone runs; the mark printed
  // afterwards ends it.
  out << "  " << term::dimStyle.Render("Cloning") << "... " << std::flush;
  if (auto st = GitClone({}, org, repoName, repoPath); !st) {
    out << term::errorStyle.Render("✗ " + term::Printable(st.error().text(), term::kKeepLineBreaks))
        << "\n";
    return st.error();
  }
  out << term::successStyle.Render("✓") << "\n";

  if (opts.AddToRegistry) {
    if (auto st = addToRegistry(opts.Registry, repoName); !st) {
      out << "  " << term::errorStyle.Render("✗") << " add to registry: " << st.error().text()
          << "\n";
    } else {
      out << "  " << term::successStyle.Render("✓") << " added to repos.yaml\n";
    }
  }
  out << "\n" << term::successStyle.Render("Done:") << " Installed " << repoName << "\n";
  return Ok();
}

Status List(const std::string& registry, std::ostream& out) {
  auto ws = loadForList(registry);
  if (!ws) return ws.error();
  auto all = ws->reg.List();
  if (all.empty()) {
    out << "No packages in registry.\n";
    return Ok();
  }
  out << term::repoNameStyle.Render("Installed Packages") << "\n\n";
  int installed = 0, missing = 0;
  for (const repos::Repo* r : all) {
    // A failed lookup (-1) is listed as missing, so installed and missing add up to the number of
    // repositories.
    bool present = GitEntry(base::Join({ws->base, r->Name})) == 1;
    present ? ++installed : ++missing;
    std::string mark = present ? term::successStyle.Render("✓") : term::dimStyle.Render("○");
    out << "  " << mark << " " << term::repoNameStyle.Render(r->Name) << "\n";
    out << "      " << descriptionText(r->Description) << "\n";
  }
  out << "\n"
      << term::dimStyle.Render("Total:") << " " << installed << " installed, " << missing
      << " missing\n";
  if (missing > 0) out << "\nInstall missing: " << term::dimStyle.Render("nolk setup") << "\n";
  return Ok();
}

Status Update(const UpdateOptions& opts, std::ostream& out) {
  auto ws = loadForList(opts.Registry);
  if (!ws) return ws.error();
  std::vector<std::string> names;
  if (opts.All) {
    for (const repos::Repo* r : ws->reg.List()) names.push_back(r->Name);
  } else {
    // All given names are checked before the first pull, so one bad name ends the command with
    // nothing updated.
    for (const auto& p : opts.Packages) {
      if (auto st = repos::CheckName("package", p); !st) return st;
    }
    names = opts.Packages;
  }
  out << term::dimStyle.Render("Update:") << " Updating " << names.size() << " package(s)\n\n";
  int updated = 0, skipped = 0, failed = 0;
  for (const auto& name : names) {
    std::string folder = base::Join({ws->base, name});
    // Only a definite absence is skipped. After a failed lookup the pull still runs, and git's own
    // message explains the problem.
    if (GitEntry(folder) == 0) {
      out << "  " << term::dimStyle.Render("○") << " " << name << " (not installed)\n";
      ++skipped;
      continue;
    }
    out << "  " << term::dimStyle.Render("↓") << " " << name << "... " << std::flush;
    // With --ff-only, git refuses a branch that has diverged from its upstream instead of creating
    // a merge commit; that counts as failed.
    proc::Completion c =
        git::Exec({}, {"-C", PathArg(folder), "pull", "--ff-only"}, QuietCombined({}));
    if (!c.ok()) {
      out << term::errorStyle.Render("✗") << "\n";
      std::string text = base::TrimSpace(c.out);
      if (text.empty()) text = c.ErrorText();
      out << "      " << text << "\n";
      ++failed;
      continue;
    }
    // This depends on git's wording but only chooses the mark: a repository that was already
    // current is counted in updated as well.
    if (contains(c.out, "Already up to date")) {
      out << term::dimStyle.Render("up to date") << "\n";
    } else {
      out << term::successStyle.Render("✓") << "\n";
    }
    ++updated;
  }
  out << "\n"
      << term::dimStyle.Render("Done:") << " " << updated << " updated, " << skipped
      << " skipped, " << failed << " failed\n";
  return Ok();
}

Status Outdated(const std::string& registry, std::ostream& out) {
  auto ws = loadForList(registry);
  if (!ws) return ws.error();
  out << term::dimStyle.Render("Outdated:") << " Checking for updates...\n\n";
  int outdated = 0, current = 0;
  for (const repos::Repo* r : ws->reg.List()) {
    std::string folder = base::Join({ws->base, r->Name});
    // Repositories that are not installed enter neither count.
    if (GitEntry(folder) == 0) continue;
    // The fetch result is ignored on purpose: when it fails, for instance offline, the count below
    // compares with the upstream state fetched last.
    proc::Options quiet;
    quiet.out = proc::Output::kDiscard;
    quiet.err = proc::Output::kDiscard;
    (void)git::Exec({}, {"-C", PathArg(folder), "fetch", "--quiet"}, quiet);
    proc::Options count;
    count.out = proc::Output::kCapture;
    // Standard error is kept out of the capture, so that behind holds nothing but the number.
    count.err = proc::Output::kDiscard;
    proc::Completion c =
        git::Exec({}, {"-C", PathArg(folder), "rev-list", "--count", "HEAD..@{u}"}, count);
    // rev-list fails when the branch has no upstream, for example; such a repository is left out
    // of both counts.
    if (!c.ok()) continue;
    std::string behind = base::TrimSpace(c.out);
    // HEAD..@{u} counts commits that the upstream has and HEAD lacks, so local commits not yet
    // pushed do not make a repository outdated. The output "0\n" is trimmed to "0" before this
    // comparison.
    if (behind == "0") {
      ++current;
      continue;
    }
    ++outdated;
    out << "  " << term::errorStyle.Render("↓") << " " << term::repoNameStyle.Render(r->Name)
        << " (" << behind << " commits behind)\n";
  }
  out << "\n";
  if (outdated > 0) {
    out << term::dimStyle.Render("Summary:") << " " << outdated << " outdated, " << current
        << " up to date\n";
    out << "\nUpdate with: " << term::dimStyle.Render("nolk pkg update --all") << "\n";
  } else {
    out << term::successStyle.Render("Done:") << " All packages up to date\n";
  }
  return Ok();
}

Status Setup(const SetupOptions& opts, std::ostream& out) {
  auto reg = repos::LoadRegistry(opts.Registry);
  if (!reg) return Wrap(reg.error(), "failed to load registry");

  out << term::dimStyle.Render("Registry:") << " " << opts.Registry << "\n";
  out << term::dimStyle.Render("Org:") << " " << reg->Org << "\n";
  // The home step is on here, as this function has no later ExpandHome as Install does.
  std::string target = PackageFolder(*reg, opts.Registry, true);
  out << term::dimStyle.Render("Target:") << " " << target << "\n";

  std::set<std::string> wanted;
  if (!opts.Only.empty()) {
    // Pieces are trimmed, so "module, plugin" wants both types; they must match the registry's
    // Type exactly, including case.
    for (const auto& piece : base::Split(opts.Only, ",")) wanted.insert(base::TrimSpace(piece));
    out << term::dimStyle.Render("Filter:") << " " << opts.Only << "\n";
  }

  // A dry run must leave the disk as it is, so not even the target folder is made.
  if (!opts.DryRun) {
    if (auto st = base::MkdirAll(target, 0755); !st) {
      return Wrap(st.error(), "failed to create packages directory");
    }
  }

  std::vector<const repos::Repo*> toClone;
  int exist = 0, skipped = 0;
  // Each repository ends up in exactly one of toClone, exist and skipped. The filter and the clone
  // setting come before the disk check, so an unwanted repository counts as skipped even when it
  // is present.
  for (const repos::Repo* r : reg->List()) {
    // A repository without a type is never wanted by a filter, also when
    // the filter holds an empty piece ("module,").
    if (!opts.Only.empty() && (r->Type.empty() || !wanted.count(r->Type))) {
      ++skipped;
      continue;
    }
    // An unset Clone means yes; only an explicit false skips the repository.
    if (r->Clone.has_value() && !*r->Clone) {
      ++skipped;
      continue;
    }
    if (GitEntry(base::Join({target, r->Name})) == 1) {
      ++exist;
    } else {
      toClone.push_back(r);
    }
  }

  out << "\n"
      << toClone.size() << " to clone, " << exist << " exist, " << skipped << " skipped\n";
  if (toClone.empty()) {
    out << "\nNothing to clone.\n";
    return Ok();
  }
  if (opts.DryRun) {
    out << "\nWould clone:\n";
    for (const repos::Repo* r : toClone) {
      out << "  " << term::repoNameStyle.Render(term::Printable(r->Name)) << " (" << r->Type
          << ")\n";
    }
    return Ok();
  }
  // The organisation becomes a word of every clone's command line.
  if (auto st = repos::CheckName("organization", reg->Org); !st) return st;

  out << "\n";
  int cloned = 0, failed = 0;
  for (const repos::Repo* r : toClone) {
    out << "  " << term::dimStyle.Render("Cloning") << " " << term::Printable(r->Name) << "... "
        << std::flush;
    // A bad repository name takes the same path as a failed clone: GitClone is not called, the
    // error is shown, and the loop goes on.
    Status st = repos::CheckName("repository", r->Name);
    if (st) st = GitClone({}, reg->Org, r->Name, base::Join({target, r->Name}));
    if (!st) {
      out << term::errorStyle.Render(
                 "✗ " + term::Printable(st.error().text(), term::kKeepLineBreaks))
          << "\n";
      ++failed;
    } else {
      out << term::successStyle.Render("✓") << "\n";
      ++cloned;
    }
  }
  out << "\n" << term::successStyle.Render("Done:") << " " << cloned << " cloned";
  if (failed > 0) out << ", " << term::errorStyle.Render(std::to_string(failed) + " failed");
  if (exist > 0) out << ", " << exist << " already exist";
  out << "\n";
  return Ok();
}

}  // namespace nolk::pkg
