// setup and pkg install, list, update and outdated: the workspace's
// repositories cloned, listed, pulled and counted against their upstreams.
// Each takes the registry file the caller found, so nothing here depends on
// the working folder, and prints its lines to out.
//
//   auto st = pkg::Install({.Repo = "acme/shop", .AddToRegistry = true, .Registry = path},
//                          std::cout);
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "errors/error.h"

namespace nolk::pkg {

struct InstallOptions {
  std::string Repo;       // "org/repo"
  std::string TargetDir;  // "" for the registry's package folder, else "."
  bool AddToRegistry = false;
  std::string Registry;  // the registry file, "" when there is none
};

// Clones the repository into the target folder (skipped when it is there)
// and, with AddToRegistry, appends it to the registry file; a failed append
// is shown and does not fail the install. Fails on a bad word or name, a
// target that can't be made, or a failed clone (with its error).
Status Install(const InstallOptions& opts, std::ostream& out);

// The registry's repositories, present or missing in the base folder.
Status List(const std::string& registry, std::ostream& out);

struct UpdateOptions {
  std::vector<std::string> Packages;  // names, ignored with All
  bool All = false;                   // every registry repository
  std::string Registry;
};
// `git pull --ff-only` in each present repository; failed pulls are shown
// and counted, never the command's failure.
Status Update(const UpdateOptions& opts, std::ostream& out);

// The commits each present repository lacks from its upstream.
Status Outdated(const std::string& registry, std::ostream& out);

struct SetupOptions {
  std::string Registry;  // the registry file
  std::string Only;      // comma-separated wanted types, "" for all
  bool DryRun = false;
};
// Clones every registry repository missing from the package folder. Fails
// on registry problems or an organisation name that can't be used; failed
// clones are shown and counted.
Status Setup(const SetupOptions& opts, std::ostream& out);

}  // namespace nolk::pkg
