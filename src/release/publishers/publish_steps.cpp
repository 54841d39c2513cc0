/*
 * Carries out the steps that package publishers have in common, from resolving names to pushing a
 * commit. PublishPackageFiles drives the sequence: it renders the texts into the PackageFile
 * entries, and both the official folder and the cloned repository are then filled from those same
 * texts. The steps run in order and the first error ends the sequence, without undoing what
 * earlier steps wrote. Dry runs use the two Show functions instead, which only print.
 */
#include "release/publishers/publish_steps.h"

#include <fmt/format.h>

#include <algorithm>
#include <ostream>

#include "base/files.h"
#include "base/paths.h"
#include "gh/program.h"
#include "git/program.h"
#include "release/publishers/package_values.h"

namespace nolk::release::publishers {

void Say(const Context& ctx, std::string_view line) {
  std::ostream& out = ctx.Out();
  out << line << '\n';
  out.flush();
}

namespace {

// Both streams share one fate, and ctx.stop is handed on so that a stop request can reach the
// running program.
proc::Options bothStreams(const Context& ctx, proc::Output fate) {
  proc::Options o;
  o.out = fate;
  o.err = fate;
  o.stop = ctx.stop;
  return o;
}

}  // namespace

proc::Options PassThrough(const Context& ctx) { return bothStreams(ctx, proc::Output::kInherit); }

proc::Options Discarded(const Context& ctx) { return bothStreams(ctx, proc::Output::kDiscard); }

Status GhClone(const Context& ctx, const std::string& repo, const std::string& dir) {
  return gh::Exec({"repo", "clone", repo, dir, "--", "--depth=1"}, PassThrough(ctx)).status;
}

// The steps build on each other: add also stages new files, and push sends what commit recorded.
// git commit exits with an error when nothing changed, so publishing files identical to those in
// the repository ends there, before the push.
Status CommitAndPush(const Context& ctx, const std::string& dir, std::string_view op,
                     const std::string& message, const std::vector<std::string>& pushArgs) {
  if (auto c = git::Exec(dir, {"add", "."}, Discarded(ctx)); !c.ok())
    return Wrapf(c.status.error(), "{}: git add failed", op);
  if (auto c = git::Exec(dir, {"commit", "-m", message}, PassThrough(ctx)); !c.ok())
    return Wrapf(c.status.error(), "{}: git commit failed", op);
  if (auto c = git::Exec(dir, pushArgs, PassThrough(ctx)); !c.ok())
    return Wrapf(c.status.error(), "{}: git push failed", op);
  return Ok();
}

// Each entry's data must be set and still alive, as it is dereferenced here. On a failure the
// entries before it keep their text, the rest stay as they were.
Status RenderPackageFiles(std::string_view op, std::vector<PackageFile>& files) {
  for (auto& f : files) {
    auto text = renderTemplate(Templates(), f.templatePath, *f.data);
    if (!text) return Wrapf(text.error(), "{}: failed to render {}", op, f.what);
    f.text = std::move(*text);
  }
  return Ok();
}

Status WriteOfficialFiles(std::string_view op, const std::string& dir,
                          const std::vector<PackageFile>& files) {
  // Each folder the files need, once; a folder that holds another one is made
  // with it.
  std::vector<std::string> folders;
  for (const auto& f : files) folders.push_back(base::DirName(base::Join({dir, f.name})));
  for (const auto& folder : folders) {
    // For "out/tool.nuspec" and "out/tools/install.ps1" the folders are "out" and "out/tools";
    // "out" is skipped because making "out/tools" creates it too. The added "/" keeps "out/tool"
    // from counting as the parent of "out/tools".
    bool inner = std::any_of(folders.begin(), folders.end(), [&](const std::string& other) {
      return other.size() > folder.size() && other.starts_with(folder + "/");
    });
    if (inner) continue;
    if (auto st = base::MkdirAll(folder, 0755); !st)
      return Wrapf(st.error(), "{}: failed to create output directory", op);
  }
  for (const auto& f : files) {
    if (auto st = base::WriteFileAtomic(base::Join({dir, f.name}), f.text, 0644); !st)
      return Wrapf(st.error(), "{}: failed to write {}", op, f.what);
  }
  return Ok();
}

// repo.clone has to be set, since calling an empty std::function throws; repo.folder may stay
// unset. The temporary folder must outlast the push, so tmp is held to the end.
Status UpdatePackageRepo(const Context& ctx, std::string_view op, const PackageRepo& repo,
                         const std::vector<PackageFile>& files) {
  auto tmp = base::ScopedTempDir::Make(repo.tempPrefix);
  if (!tmp) return Wrapf(tmp.error(), "{}: failed to create temp directory", op);
  Say(ctx, repo.cloning);
  if (auto st = repo.clone(tmp->path()); !st) return st;
  std::string dir = tmp->path();
  // Runs after the clone because the callback is given the filled folder and may choose a place by
  // what it finds there.
  if (repo.folder) {
    auto folder = repo.folder(tmp->path());
    if (!folder) return folder.error();
    dir = *folder;
  }
  for (const auto& f : files) {
    if (auto st = base::WriteFile(base::Join({dir, f.name}), f.text, 0644); !st)
      return Wrapf(st.error(), "{}: failed to write {}", op, f.what);
  }
  // Commits from the root of the clone rather than from dir, so `git add .` also picks up changes
  // outside the chosen folder.
  if (auto st = CommitAndPush(ctx, tmp->path(), op, repo.message, repo.pushArgs); !st) return st;
  Say(ctx, repo.done);
  return Ok();
}

// Leaves tempPrefix, message and done empty for the caller to fill. With folder unset, the files
// go to the root of the clone.
PackageRepo GhPackageRepo(const Context& ctx, std::string_view op, std::string_view kind,
                          const std::string& name) {
  PackageRepo repo;
  repo.cloning = fmt::format("Cloning {} {}...", kind, name);
  // op and kind are views that may end before the callback runs, so it keeps its own strings; ctx
  // is held by reference only.
  repo.clone = [&ctx, op = std::string(op), kind = std::string(kind),
                name](const std::string& dir) -> Status {
    if (auto st = GhClone(ctx, name, dir); !st)
      return Wrapf(st.error(), "{}: failed to clone {}", op, kind);
    return Ok();
  };
  repo.pushArgs = {"push"};
  return repo;
}

// Everything is rendered before anything is written, so a broken template leaves both the folder
// and the repository untouched. The official files are written first and remain when the
// repository step fails. With neither destination set, the call just renders.
Status PublishPackageFiles(const Context& ctx, std::string_view op, PackageSteps steps) {
  if (auto st = RenderPackageFiles(op, steps.files); !st) return st;
  if (!steps.folder.empty()) {
    if (auto st = WriteOfficialFiles(op, steps.folder, steps.files); !st) return st;
    Say(ctx, steps.wrote);
  }
  if (steps.repo) return UpdatePackageRepo(ctx, op, *steps.repo, steps.files);
  return Ok();
}

// The check covers the resolved value wherever it came from, so callers can rely on the owner/name
// form.
Result<std::string> ResolvePackageRepository(std::string_view op, const Release& release,
                                             const ReleaseConfig* relCfg) {
  auto repo = ResolveRepository(release, relCfg);
  if (!repo) return Wrapf(repo.error(), "{}: could not determine repository", op);
  if (auto st = CheckRepository(op, *repo); !st) return st.error();
  return repo;
}

// The project name is checked even when a setting replaces it as package, because both are
// returned. An empty setting needs no check of its own: for project "tool" the package is then
// "tool" as well, which has already passed.
Result<PackageNames> ResolvePackageNames(std::string_view op, const Release& release,
                                         const ReleaseConfig* relCfg, const std::string& setting,
                                         std::string_view settingField) {
  auto repo = ResolvePackageRepository(op, release, relCfg);
  if (!repo) return repo.error();
  PackageNames names{.repository = *repo, .project = ResolveProjectName(relCfg, *repo)};
  names.package = setting.empty() ? names.project : setting;
  if (auto st = CheckName(op, "project name", names.project); !st) return st.error();
  if (!setting.empty())
    if (auto st = CheckName(op, settingField, setting); !st) return st.error();
  return names;
}

// Renders through the same renderTemplate call as a real run, so a template that fails shows up in
// the dry run too.
Status ShowRenderedFile(DryRunBlock& b, std::string_view op, std::string_view heading,
                        const char* templatePath, const base::TemplateData& data) {
  auto text = renderTemplate(Templates(), templatePath, data);
  if (!text) return Wrap(text.error(), op);
  b.File(heading, *text);
  b.Blank();
  return Ok();
}

// The two destinations are independent, so both lines, one or none may appear. official is
// dereferenced only after OfficialEnabled accepts it; with an empty Output and defaultSub
// "homebrew" the folder shown is "dist/homebrew".
void ShowPackageDestinations(DryRunBlock& b, std::string_view kind, const std::string& name,
                             const std::optional<OfficialConfig>& official,
                             std::string_view defaultSub) {
  if (!name.empty()) b.Line(fmt::format("Would commit to {}: {}", kind, name));
  if (OfficialEnabled(official)) {
    const std::string& out = official->Output;
    b.Line("Would write files for official PR to: " +
           (out.empty() ? "dist/" + std::string(defaultSub) : out));
  }
}

}  // namespace nolk::release::publishers
