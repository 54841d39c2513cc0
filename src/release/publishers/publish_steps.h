// Steps the package publishers share: progress lines, the repository they
// publish for, the dry run's file blocks, and their one sequence: render the
// package files, write them for an official pull request, then clone, commit
// and push a package repository (tap, bucket, AUR package).
//
//   PackageSteps steps{.files = {{"tool.rb", "formula", kFormulaTemplate, &data}}};
//   steps.folder = dir;                       // the official files, when asked for
//   steps.wrote = "Wrote Homebrew formula for official PR: " + dir + "/tool.rb";
//   steps.repo = GhPackageRepo(ctx, kOp, "tap", "acme/homebrew-tap");
//   return PublishPackageFiles(ctx, kOp, std::move(steps));
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/template.h"
#include "proc/proc.h"
#include "release/publisher.h"
#include "release/publishers/table.h"

namespace nolk::release::publishers {

// Writes line and a line end to ctx.Out() and flushes, so the line stands
// before the output of the program that runs next.
void Say(const Context& ctx, std::string_view line);

// Runner options for a publishing step: tied to the stop token, both
// streams on the terminal (or discarded).
proc::Options PassThrough(const Context& ctx);
proc::Options Discarded(const Context& ctx);

// `gh repo clone REPO DIR -- --depth=1`, output on the terminal.
Status GhClone(const Context& ctx, const std::string& repo, const std::string& dir);

// In dir: `git add .` (output discarded), `git commit -m MESSAGE` and
// `git PUSHARGS...` (output on the terminal). Failures read
// "<op>: git add failed: %w", "<op>: git commit failed: %w" and
// "<op>: git push failed: %w".
Status CommitAndPush(const Context& ctx, const std::string& dir, std::string_view op,
                     const std::string& message, const std::vector<std::string>& pushArgs);

// One file of a package: its place below the package folder, the word its
// failures use ("formula", "PKGBUILD", "install script"), its template and
// data, and the rendered text.
struct PackageFile {
  std::string name;  // "tool.rb", "tools/chocolateyinstall.ps1"
  std::string what;
  const char* templatePath = nullptr;
  const base::TemplateData* data = nullptr;
  std::string text;  // set by RenderPackageFiles
};

// Renders every file in order; the first failure reads
// "<op>: failed to render <what>: %w".
Status RenderPackageFiles(std::string_view op, std::vector<PackageFile>& files);

// Makes dir and the folders the file names need ("<op>: failed to create
// output directory: %w"), then writes each file whole through a temporary
// file ("<op>: failed to write <what>: %w").
Status WriteOfficialFiles(std::string_view op, const std::string& dir,
                          const std::vector<PackageFile>& files);

// A package repository that takes the files as one commit.
struct PackageRepo {
  std::string tempPrefix;  // of the temporary clone: "homebrew-tap-"
  std::string cloning;     // the line before the clone: "Cloning tap acme/tap..."
  // Fills the empty folder with the repository; its failure is returned as is.
  std::function<Status(const std::string& dir)> clone;
  // The folder below the clone that takes the files; the clone itself when unset.
  std::function<Result<std::string>(const std::string& clone)> folder;
  std::string message;                // of the commit
  std::vector<std::string> pushArgs;  // {"push"}
  std::string done;                   // the line after the push
};

// Clones the repository into a temporary folder ("<op>: failed to create temp
// directory: %w"), writes the files into its folder ("<op>: failed to write
// <what>: %w"), commits and pushes (CommitAndPush), then says repo.done.
Status UpdatePackageRepo(const Context& ctx, std::string_view op, const PackageRepo& repo,
                         const std::vector<PackageFile>& files);

// What a package publisher settles before it renders: its settings, the
// release's repository, the package version and the template values.
template <class Config>
struct PackagePlan {
  Config cfg;
  std::string repository;
  std::string version;  // "1.2.3" for the tag "v1.2.3"
  base::TemplateData data;
};

// A repository on the source host cloned with gh (a tap or a bucket): the line
// before the clone is "Cloning <kind> <name>...", a failed clone reads
// "<op>: failed to clone <kind>: %w", and a plain `git push` sends the commit.
// The rest is left to the caller; the clone step refers to ctx, which must
// outlive the result.
PackageRepo GhPackageRepo(const Context& ctx, std::string_view op, std::string_view kind,
                          const std::string& name);

// What a package publisher does with its files once its values are checked.
struct PackageSteps {
  std::vector<PackageFile> files;
  std::string folder;               // written here first (WriteOfficialFiles) when not empty
  std::string wrote;                // the line said after that
  std::optional<PackageRepo> repo;  // then committed here (UpdatePackageRepo) when set
};

// Renders the files (RenderPackageFiles), then writes the folder and updates
// the repository as the steps ask; the first failure is returned as the step
// words it.
Status PublishPackageFiles(const Context& ctx, std::string_view op, PackageSteps steps);

// The repository of the release (ResolveRepository), checked as a package
// file value (CheckRepository); "<op>: could not determine repository: %w".
Result<std::string> ResolvePackageRepository(std::string_view op, const Release& release,
                                             const ReleaseConfig* relCfg);

// The names a package file holds: the repository, the project, and the
// package (the publisher's own setting, else the project).
struct PackageNames {
  std::string repository;
  std::string project;
  std::string package;
};

// Resolves the names and checks each as a value that stands in a script:
// the repository (ResolvePackageRepository), then the project name and a
// package setting that is not empty (CheckName with "project name" and
// settingField, "package" or "formula"), in this order.
Result<PackageNames> ResolvePackageNames(std::string_view op, const Release& release,
                                         const ReleaseConfig* relCfg, const std::string& setting,
                                         std::string_view settingField);

// A dry run's rendered file: heading, the text between "---" lines, a blank
// line. A template that fails reads "<op>: %w" (op "homebrew.dryRunPublish").
Status ShowRenderedFile(DryRunBlock& b, std::string_view op, std::string_view heading,
                        const char* templatePath, const base::TemplateData& data);

// A dry run's destinations: "Would commit to <kind>: <name>" when name is set,
// and "Would write files for official PR to: <folder>" (dist/<defaultSub>
// when the official output is unset) when official files are asked for.
void ShowPackageDestinations(DryRunBlock& b, std::string_view kind, const std::string& name,
                             const std::optional<OfficialConfig>& official,
                             std::string_view defaultSub);

}  // namespace nolk::release::publishers
