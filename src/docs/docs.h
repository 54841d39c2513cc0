// What the docs commands read from a repository's local clone: its README,
// assistant notes and changelog, and the Markdown files of its docs folder;
// and how a repository's documentation is named in the package tree.
//
//   docs::RepoDocInfo info = docs::scanRepoDocs(*repo);
//   if (info.HasDocs && docs::shouldSyncRepo(repo->Name)) ...
//   std::string target = base::Join({out, docs::packageOutputName(repo->Name)});
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "errors/error.h"
#include "repos/registry.h"

namespace nolk::docs {

struct RepoDocInfo {
  std::string Name;
  std::string Path;
  bool HasDocs = false;   // any of the next four was found
  std::string Readme;     // Path/README.md, or ""
  std::string ClaudeMd;   // Path/CLAUDE.md, or ""
  std::string Changelog;  // Path/CHANGELOG.md, or ""
  // The ".md" regular files under Path/docs (links, FIFOs and devices are
  // passed over), relative to it, depth first in name order; any folder
  // named "plans" is left out with all it holds.
  std::vector<std::string> DocsFiles;
};

RepoDocInfo scanRepoDocs(const repos::Repo& repo);

// "go" for "nolk", the rest after "nolk-", else the name itself.
std::string packageOutputName(const std::string& name);

// False for the framework repository itself ("nolk-php") and "nolk-template".
bool shouldSyncRepo(const std::string& name);

// Reads src whole and writes it to dst (created or truncated, mode 0644).
// src must be a regular file itself: a link, a FIFO or a device fails.
Status copyFile(const std::string& src, const std::string& dst);

// Rebuilds outputDir/<output name> from the repository's docs files,
// printing a line per failed file and the closing "✓" line to out. False,
// after an "✗" line, when the output name can't be a folder (checked as a
// name) or the folder can't be made.
bool SyncRepo(const RepoDocInfo& info, const std::string& outputDir, std::ostream& out);

}  // namespace nolk::docs
