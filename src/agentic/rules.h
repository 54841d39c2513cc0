// The task commands' rules that do not depend on the terminal: where the
// task id stands, how priorities rank, which commit type labels give, and
// how service text is made safe to print.
//
//   std::string id = agentic::taskIDFromArgs(cli::ProcessArguments(), "task:commit");
//   std::string subject = agentic::commitSubject(task.Labels, scope, message);
#pragma once

#include <string>
#include <string_view>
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

// Text from the service with every control character (C0, DEL, C1) shown
// as U+FFFD, so a task can't drive the terminal. Tabs stay; line ends stay
// only in multi-line text such as a description.
enum class Lines { kOne, kMany };
std::string printable(std::string_view text, Lines lines = Lines::kOne);

}  // namespace nolk::agentic
