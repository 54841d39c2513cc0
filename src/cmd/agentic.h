// The task commands' helpers, shared with their tests.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

#include "agentic/types.h"

namespace nolk::cmd {

// The id that stands right after the command's word in the process
// arguments; "" when that word has no next element or it starts with "-".
std::string taskIDFromArgs(const std::vector<std::string>& args, const std::string& word);

// critical 0, high 1, medium 2, low 3; any other value counts as critical.
int priorityRank(const std::string& priority);
void sortByPriority(std::vector<agentic::Task>& tasks);

// The conventional-commit type the first matching label gives; "feat" else.
std::string inferCommitType(const std::vector<std::string>& labels);

// "[HIGH]" etc. and the status, each in its style.
std::string formatTaskPriority(const std::string& priority);
std::string formatTaskStatus(const std::string& status);

void printTaskList(std::ostream& out, const std::vector<agentic::Task>& tasks);
void printTaskDetails(std::ostream& out, const agentic::Task& task);
// The relative age of a task time; the zero time is as old as it gets.
std::string taskAge(const agentic::Time& t, std::chrono::system_clock::time_point now);

}  // namespace nolk::cmd
