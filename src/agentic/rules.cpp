/*
 * Holds the decisions behind the task commands as functions of their arguments alone, with no
 * shared state. sortByPriority orders by the numbers from priorityRank, and commitSubject puts the
 * type from inferCommitType in front of the message.
 */
#include "agentic/rules.h"

#include <algorithm>

#include "base/strings.h"

namespace nolk::agentic {

std::string taskIDFromArgs(const std::vector<std::string>& args, const std::string& word) {
  // Written as i + 1 < size because size - 1 would wrap around on an empty list.
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != word) continue;
    const std::string& next = args[i + 1];
    // A flag after the word does not end the search; a later occurrence of the word may still give
    // the id.
    if (next.empty() || next[0] != '-') return next;
  }
  return "";
}

int priorityRank(const std::string& priority) {
  if (priority == kPriorityHigh) return 1;
  if (priority == kPriorityMedium) return 2;
  if (priority == kPriorityLow) return 3;
  return 0;  // critical, and any value the service invents
}

void sortByPriority(std::vector<Task>& tasks) {
  std::sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) {
    return priorityRank(a.Priority) < priorityRank(b.Priority);
  });
}

std::string inferCommitType(const std::vector<std::string>& labels) {
  // The order of the labels decides, not that of the checks: "docs" before "Bug" gives "docs".
  for (const auto& label : labels) {
    std::string l = base::ToLower(label);
    if (l == "bug" || l == "fix" || l == "bugfix") return "fix";
    if (l == "docs" || l == "documentation") return "docs";
    if (l == "refactor" || l == "refactoring") return "refactor";
    if (l == "test" || l == "tests" || l == "testing") return "test";
    if (l == "ci") return "ci";
    if (l == "build") return "build";
    if (l == "perf" || l == "performance") return "perf";
    if (l == "style") return "style";
    if (l == "chore") return "chore";
  }
  return "feat";
}

std::string commitSubject(const std::vector<std::string>& labels, const std::string& scope,
                          const std::string& message) {
  std::string type = inferCommitType(labels);
  return scope.empty() ? type + ": " + message : type + "(" + scope + "): " + message;
}

}  // namespace nolk::agentic
