// health and impact: read-only summaries of the workspace.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "errors/error.h"
#include "repos/registry.h"

namespace nolk::cmd {

// Up to five names joined by ", "; beyond that the first five and " +N more".
std::string formatRepoList(const std::vector<std::string>& names);
// The one line of figures of health, on standard output.
void printHealthSummary(int total, int dirty, int ahead, int behind, int errors);
nolk::Status runHealth(const std::string& registryPath, bool verbose);

// Repository name to the entries that list it in depends_on (registry order).
std::map<std::string, std::vector<std::string>> buildDependentsGraph(const repos::Registry& registry);
// Everyone who depends on repoName directly or through others, each once, in
// depth-first order; repoName itself never counts.
std::vector<std::string> findAllDependents(
    const std::string& repoName, const std::map<std::string, std::vector<std::string>>& dependents);
// The first word after the command word that does not begin with "-", or "".
std::string impactRepoName(const std::vector<std::string>& processArgs);
nolk::Status runImpact(const std::string& registryPath, const std::string& repoName);

}  // namespace nolk::cmd
