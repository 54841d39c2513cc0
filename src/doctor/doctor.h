// The probes of `nolk doctor`: whether each development tool runs, whether
// an SSH key and a gh login exist, and how many of the registry's
// repositories are cloned. Nothing here prints; the command renders the
// records in its report.
//
//   for (const auto& c : doctor::Checks())
//     if (auto p = doctor::RunCheck(c); p.found) show(c.name, p.version);
#pragma once

#include <string>
#include <vector>

#include "repos/registry.h"

namespace nolk::doctor {

// One row of the tool table.
struct check {
  std::string name;         // what the report shows
  std::string description;  // shown when the tool is missing
  std::string command;
  std::vector<std::string> args;  // the version flag alone
  bool required = false;          // a missing required tool is an issue
  std::string versionFlag;
};

// The tool table, required rows first, in report order.
const std::vector<check>& Checks();

struct Probe {
  bool found = false;
  std::string version;  // the first line of the output, trimmed
};

// Runs the tool with its arguments (stdin empty, both streams captured
// together). A tool that cannot start or exits non-zero is not found.
Probe RunCheck(const check& c);

// One of id_rsa, id_ed25519, id_ecdsa, id_dsa (any kind of entry) in
// home/.ssh; false when home is empty.
bool CheckGitHubSSH(const std::string& home);

// `gh auth status` says "Logged in to", whatever its exit status.
bool CheckGitHubCLI();

struct Clones {
  int cloned = 0;  // entries whose folder in the package folder holds ".git"
  int total = 0;
};

// Counts the clones in the folder setup clones into (pkg::PackageFolder,
// "~/" expanded).
Clones CountCloned(const repos::Registry& reg, const std::string& registryPath);

}  // namespace nolk::doctor
