// The workspace registry: the repositories of a workspace as named by its
// repos.yaml, or as found by scanning a folder of sibling git repositories.
//
//   auto path = repos::FindRegistry();
//   auto reg = path ? repos::LoadRegistry(*path) : repos::ScanDirectory(*base::Getwd());
//   if (!reg) return reg.error();
//   for (repos::Repo* r : reg->List()) if (r->IsGitRepo()) use(r->Path);
//
// The library prints nothing and never writes the file.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace nolk::repos {

struct RegistryDefaults {
  std::string CI;       // yaml: ci
  std::string License;  // yaml: license
  std::string Branch;   // yaml: branch
};

struct Repo {
  std::string Name;  // the key under repos, never read from the entry
  std::string Type;  // yaml: type
  std::vector<std::string> DependsOn;  // yaml: depends_on
  std::string Description;             // yaml: description
  bool Docs = false;                   // yaml: docs
  std::string CI;                      // yaml: ci (defaults.ci when empty)
  std::string Domain;                  // yaml: domain
  std::optional<bool> Clone;           // yaml: clone; unset is not false
  std::string Path;                    // base_path joined with Name

  // Path exists and is a folder.
  bool Exists() const;
  // Path/.git exists and is a folder (a worktree's ".git" file does not count).
  bool IsGitRepo() const;
};

struct Registry {
  int Version = 0;
  std::string Org;
  std::string BasePath;
  // Entries by name. Commands keep and pass the Repo pointers, which stay
  // valid for the registry's life.
  std::map<std::string, std::shared_ptr<Repo>> Repos;
  RegistryDefaults Defaults;

  // Every entry; callers that need a stable listing sort it themselves.
  std::vector<Repo*> List() const;
  // The entry of exactly that name, or nullptr.
  Repo* Get(std::string_view name) const;
  std::vector<Repo*> ByType(std::string_view type) const;
  // Every entry after the entries it depends on; fails with
  // "circular dependency detected: NAME" or "unknown repo: NAME".
  Result<std::vector<Repo*>> TopologicalOrder() const;
};

// The path of repos.yaml: the working folder and each parent up to the root,
// then ~/Code/brennik/repos.yaml, then ~/.config/nolk/repos.yaml. The first
// path where any entry exists wins (it is not opened). "repos.yaml not found"
// when none does.
Result<std::string> FindRegistry();

// Reads and parses the file; "failed to read registry file: ..." or
// "failed to parse registry file: ...".
Result<Registry> LoadRegistry(const std::string& path);

// A registry of the folder's sub-folders that hold ".git" (name order, type
// "module", organisation from the first that names a hosting remote).
// "failed to read directory: ..." when the folder cannot be listed.
Result<Registry> ScanDirectory(const std::string& dir);

// The hosting organisation from repoPath/.git/config, or "".
std::string detectOrg(const std::string& repoPath);

}  // namespace nolk::repos
