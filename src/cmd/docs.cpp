// nolk docs: documentation coverage of the workspace's repositories (docs
// list) and one package-documentation tree gathered from their docs folders
// (docs sync). Only the local clones are read.
#include "docs/docs.h"

#include <iostream>
#include <memory>

#include "base/files.h"
#include "base/paths.h"
#include "cmd/families.h"
#include "cmd/workspace_common.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

struct DocsSyncFlags {
  std::string registry;
  bool dryRun = false;
  std::string output;
};

struct LoadedRegistry {
  repos::Registry registry;
  // The registry file's folder, or the working folder when it was scanned.
  std::string base;
};

// Fails with openWorkspace's own error. The folder is read before the registry is moved out, so
// folder() is not asked of a workspace that has already lost its registry.
Result<LoadedRegistry> loadRegistry(const std::string& registryPath) {
  auto ws = openWorkspace(registryPath);
  if (!ws) return ws.error();
  std::string base = ws->folder();
  return LoadedRegistry{std::move(ws->registry), std::move(base)};
}

// An empty path stands for "not found" and gives the dash. The result carries its style, so
// callers pad it with PadRight, which counts visible columns.
std::string mark(const std::string& path) {
  return path.empty() ? term::docsMissingStyle.Render("—") : term::docsFoundStyle.Render("✓");
}

// Prints one row per repository as soon as it is scanned, so a long workspace fills in gradually.
// A registry that can't be opened ends the command before the header is printed.
Status runDocsList(const std::string& registryPath) {
  using namespace term;
  auto loaded = loadRegistry(registryPath);
  if (!loaded) return loaded.error();
  std::ostream& out = std::cout;
  // Widths count visible columns, so styles (and their padding) keep the grid.
  out << "\n"
      << PadRight(headerStyle.Render("Repo"), 20) << "  "
      << PadRight(headerStyle.Render("README"), 8) << "  "
      << PadRight(headerStyle.Render("CLAUDE"), 8) << "  "
      << PadRight(headerStyle.Render("CHANGELOG"), 10) << "  " << headerStyle.Render("docs/")
      << "\n";
  out << Rule(70) << "\n";
  // The last line follows the scan's HasDocs, not the file count shown in the docs/ column. A
  // repository raises exactly one of the two counters, so together they equal the number of rows.
  int with = 0, without = 0;
  for (const repos::Repo* repo : loaded->registry.List()) {
    docs::RepoDocInfo info = docs::scanRepoDocs(*repo);
    std::string files = info.DocsFiles.empty()
                            ? docsMissingStyle.Render("—")
                            : docsFoundStyle.Render(fmt::format("{} files", info.DocsFiles.size()));
    out << PadRight(repoNameStyle.Render(info.Name), 20) << "  " << PadRight(mark(info.Readme), 8)
        << "  " << PadRight(mark(info.ClaudeMd), 8) << "  " << PadRight(mark(info.Changelog), 10)
        << "  " << files << "\n";
    (info.HasDocs ? with : without)++;
  }
  out << "\n"
      << dimStyle.Render("Coverage:") << " " << with << " with docs, " << without << " without\n";
  return Ok();
}

// Works in two phases: it first gathers what would be copied and prints the whole plan, then
// copies after a confirmation. outputDir is taken by value because an empty one is replaced here
// by the default.
Status runDocsSync(const std::string& registryPath, std::string outputDir, bool dryRun) {
  using namespace term;
  auto loaded = loadRegistry(registryPath);
  if (!loaded) return loaded.error();
  // With a base of /ws the default becomes /ws/nolk-php/docs/packages. The base is the registry's
  // folder, so the command may be started from elsewhere with --registry.
  if (outputDir.empty()) outputDir = base::Join({loaded->base, "nolk-php", "docs", "packages"});
  std::ostream& out = std::cout;

  std::vector<docs::RepoDocInfo> taking;
  size_t files = 0;
  for (const repos::Repo* repo : loaded->registry.List()) {
    // The name is tested before the scan, so excluded repositories cost no reading of their
    // folders.
    if (!docs::shouldSyncRepo(repo->Name)) continue;
    docs::RepoDocInfo info = docs::scanRepoDocs(*repo);
    // A repository without files under docs/ is left out even when the scan sets HasDocs, because
    // there would be nothing to copy.
    if (!info.HasDocs || info.DocsFiles.empty()) continue;
    // Must stay before the push_back: info is moved from there, and its DocsFiles can't be counted
    // afterwards.
    files += info.DocsFiles.size();
    taking.push_back(std::move(info));
  }
  // Finding nothing is a success, not an error, and ends before the question is asked.
  if (taking.empty()) {
    out << "No documentation found in any repos.\n";
    return Ok();
  }

  out << "\n"
      << dimStyle.Render("Found") << " " << taking.size() << " repo(s) with docs/ directories\n\n";
  for (const auto& info : taking) {
    out << "  " << repoNameStyle.Render(info.Name) << " → "
        << docsFileStyle.Render("packages/" + docs::packageOutputName(info.Name) + "/") << " "
        << dimStyle.Render(fmt::format("({} files)", info.DocsFiles.size())) << "\n";
    for (const auto& f : info.DocsFiles) out << "    " << dimStyle.Render(f) << "\n";
  }
  out << "\n"
      << dimStyle.Render("Total:") << " " << files << " files from " << taking.size() << " repos → "
      << outputDir << "\n";

  // Comes after the full plan and before the confirmation, so a dry run shows the same list as a
  // real one but neither asks nor writes.
  if (dryRun) {
    out << "\n" << dimStyle.Render("Dry run - no files copied") << "\n";
    return Ok();
  }
  out << "\n";
  if (!confirm("Sync?")) {
    out << "Aborted.\n";
    return Ok();
  }
  out << "\n";
  // Counts the packages for which SyncRepo returned true, so the final figure can be lower than
  // the number of repositories announced above.
  int synced = 0;
  for (const auto& info : taking) {
    if (docs::SyncRepo(info, outputDir, out)) synced++;
  }
  out << "\n" << successStyle.Render("Done:") << " Synced " << synced << " packages\n";
  return Ok();
}

// The flag parser keeps plain pointers into the shared struct; the action's copy of the shared_ptr
// keeps that struct alive after this function returns.
void addDocsSyncCommand(cli::Command& docsCmd) {
  auto flags = std::make_shared<DocsSyncFlags>();
  auto& cmd = docsCmd.AddCommand("sync", "Sync documentation to nolk-php/docs/packages/");
  cmd.StringFlag("registry", "Path to repos.yaml", &flags->registry);
  cmd.BoolFlag("dry-run", "Show what would be synced without copying", &flags->dryRun);
  cmd.StringFlag("output", "Output directory (default: nolk-php/docs/packages)", &flags->output);
  cmd.Action([flags] { return runDocsSync(flags->registry, flags->output, flags->dryRun); });
}

void addDocsListCommand(cli::Command& docsCmd) {
  auto registry = std::make_shared<std::string>();
  auto& cmd = docsCmd.AddCommand("list", "List documentation across repos");
  cmd.StringFlag("registry", "Path to repos.yaml", registry.get());
  cmd.Action([registry] { return runDocsList(*registry); });
}

}  // namespace

void AddDocsCommand(cli::App& app) {
  auto& cmd = app.Root().AddCommand("docs", "Documentation management");
  cmd.LongDescription(
      "Manage documentation across all repos.\n"
      "Scan for docs, check coverage, and sync to nolk-php/docs/packages/.");
  addDocsSyncCommand(cmd);
  addDocsListCommand(cmd);
}

}  // namespace nolk::cmd
