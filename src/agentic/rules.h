// The task commands' rules that do not depend on the terminal: where the
// task id stands, how priorities rank and which commit type labels give.
//
//   std::string id = agentic::taskIDFromArgs(cli::ProcessArguments(), "task:commit");
//   std::string subject = agentic::commitSubject(task.Labels, scope, message);
#pragma once

#include <string>
#include <vector>

#include "agentic/types.h"

namespace nolk::agentic {

// The id that stands right after the command's word in the process
// arguments; "" when that word has no next element or it starts with "-".
std::string taskIDFromArgs(const std::vector<std::string>& args, const std::string& word);

// critical 0, high 1, medium 2, low 3; any other value counts as critical.
int priorityRank(const std::string& priority);
// Most urgent first; the order among equal ranks is not fixed.
void sortByPriority(std::vector<Task>& tasks);

// The conventional-commit type the first matching label gives (lower-cased,
// not trimmed); "feat" when none matches.
std::string inferCommitType(const std::vector<std::string>& labels);
// "type(scope): message", or "type: message" without a scope.
std::string commitSubject(const std::vector<std::string>& labels, const std::string& scope,
                          const std::string& message);

}  // namespace nolk::agentic
