/*
 * Answers which repositories are touched by a change to one of them. The registry records what a
 * repository depends on; buildDependentsGraph turns that around, and findAllDependents walks the
 * result to collect direct and transitive dependents. runImpact separates the two kinds, sorts
 * them and prints them with a share of the whole registry. The repository's name is taken from the
 * process arguments rather than from a flag.
 */
#include <algorithm>
#include <iostream>
#include <memory>
#include <set>

#include "cmd/families.h"
#include "base/strings.h"
#include "cmd/health.h"
#include "cmd/workspace_common.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

struct ImpactFlags {
  std::string registry;
};

// Gives an empty string for a name the registry doesn't hold or a repository without a
// description, so callers can append the result unconditionally.
std::string descriptionPart(const repos::Registry& registry, const std::string& name) {
  const repos::Repo* repo = registry.Get(name);
  if (!repo || repo->Description.empty()) return "";
  return term::dimStyle.Render(" - " + base::Truncate(repo->Description, 40));
}

}  // namespace

// If a and b both list c, the entry for c is [a, b]. A dependency the registry doesn't know still
// gets a key, while a repository nobody lists gets none, so lookups must cope with a missing key.
// A name repeated in one DependsOn is repeated here as well.
std::map<std::string, std::vector<std::string>> buildDependentsGraph(const repos::Registry& registry) {
  std::map<std::string, std::vector<std::string>> graph;
  for (const repos::Repo* repo : registry.List()) {
    for (const auto& dep : repo->DependsOn) graph[dep].push_back(repo->Name);
  }
  return graph;
}

// With a → [b, c], b → [d] and d → [a], a search from a gives b, d, c: d is reached through b
// before c is taken, and the way back to a is ignored.
std::vector<std::string> findAllDependents(
    const std::string& repoName, const std::map<std::string, std::vector<std::string>>& dependents) {
  std::vector<std::string> result;
  // Starting with repoName itself both keeps it out of the result and ends cycles that lead back
  // to it.
  std::set<std::string> seen{repoName};
  // An explicit stack of (name, next index) keeps deep chains off the call stack.
  std::vector<std::pair<const std::vector<std::string>*, size_t>> stack;
  // Stands in for the list of a name without dependents. It is static so that the stack can hold
  // its address like that of a real list.
  static const std::vector<std::string> none;
  auto listOf = [&](const std::string& name) {
    auto it = dependents.find(name);
    return it == dependents.end() ? &none : &it->second;
  };
  stack.emplace_back(listOf(repoName), 0);
  while (!stack.empty()) {
    // These references point into the stack and become invalid when emplace_back below grows it,
    // so they must not be used after that call. name stays valid, as it refers to a string in the
    // dependents map.
    auto& [list, next] = stack.back();
    if (next >= list->size()) {
      stack.pop_back();
      continue;
    }
    // The index advances before the descent, so the walk resumes at the following sibling when
    // this level is on top again.
    const std::string& name = (*list)[next++];
    if (!seen.insert(name).second) continue;
    result.push_back(name);
    stack.emplace_back(listOf(name), 0);
  }
  return result;
}

// Index 0 is the program and 1 the command word, so the search begins at 2. An empty argument
// counts as a word and is returned, which the caller treats like a missing name.
std::string impactRepoName(const std::vector<std::string>& processArgs) {
  for (size_t i = 2; i < processArgs.size(); ++i) {
    const std::string& word = processArgs[i];
    if (word.empty() || word[0] != '-') return word;
  }
  return "";
}

nolk::Status runImpact(const std::string& registryPath, const std::string& repoName) {
  auto path =
      registryFile(registryPath, "impact analysis requires repos.yaml with dependency information");
  if (!path) return path.error();
  auto reg = repos::LoadRegistry(*path);
  if (!reg) return Wrap(reg.error(), "failed to load registry");
  const repos::Repo* repo = reg->Get(repoName);
  if (!repo) return Errorf("repo '{}' not found in registry", repoName);

  auto graph = buildDependentsGraph(*reg);
  std::vector<std::string> direct;
  if (auto it = graph.find(repoName); it != graph.end()) {
    // A repository listing itself is no dependent of its own.
    std::copy_if(it->second.begin(), it->second.end(), std::back_inserter(direct),
                 [&](const std::string& n) { return n != repoName; });
  }
  std::vector<std::string> all = findAllDependents(repoName, graph);
  std::set<std::string> directSet(direct.begin(), direct.end());
  std::vector<std::string> indirect;
  // What the walk found minus the direct ones. A repository that depends on the target both
  // directly and through another is therefore listed once, as direct.
  for (const auto& name : all) {
    if (!directSet.count(name)) indirect.push_back(name);
  }
  std::sort(direct.begin(), direct.end());
  // unique removes only neighbouring duplicates, hence the sort before it. Duplicates arise when a
  // repository names the same dependency twice.
  direct.erase(std::unique(direct.begin(), direct.end()), direct.end());
  std::sort(indirect.begin(), indirect.end());

  std::ostream& out = std::cout;
  out << "\n"
      << term::dimStyle.Render("Impact analysis for") << " " << term::repoNameStyle.Render(repoName)
      << "\n";
  if (!repo->Description.empty()) out << term::dimStyle.Render(repo->Description) << "\n";
  out << "\n";
  if (all.empty()) {
    out << term::impactSafeStyle.Render("✓") << " No repos depend on " << repoName << "\n";
    return Ok();
  }
  auto block = [&](const term::Style& style, std::string_view mark, const char* what,
                   const std::vector<std::string>& names) {
    if (names.empty()) return;
    out << style.Render(mark) << " " << names.size() << " " << what << ":\n";
    for (const auto& name : names) out << "    " << name << descriptionPart(*reg, name) << "\n";
    out << "\n";
  };
  block(term::impactDirectStyle, "●", "direct dependent(s)", direct);
  block(term::impactIndirectStyle, "○", "transitive dependent(s)", indirect);
  // The target is left out of the denominator, as it can't be its own dependent: three dependents
  // in a registry of twelve print "3/11 repos".
  out << term::dimStyle.Render("Summary:") << " Changes to " << term::repoNameStyle.Render(repoName)
      << " affect "
      << term::impactDirectStyle.Render(fmt::format("{}/{} repos", all.size(), reg->Repos.size() - 1))
      << "\n";
  return Ok();
}

void AddImpactCommand(cli::App& app) {
  auto flags = std::make_shared<ImpactFlags>();
  auto& cmd = app.Root().AddCommand("impact", "Show impact of changing a repo");
  cmd.LongDescription(
      "Analyzes the dependency graph to show which repos\n"
      "would be affected by changes to the specified repo.");
  cmd.StringFlag("registry", "Path to repos.yaml (auto-detected if not specified)", &flags->registry);
  cmd.Action([flags] {
    std::string name = impactRepoName(cli::ProcessArguments());
    if (name.empty()) return nolk::Status(Errorf("usage: nolk impact <repo-name>"));
    return runImpact(flags->registry, name);
  });
}

}  // namespace nolk::cmd
