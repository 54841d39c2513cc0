// The task commands' helpers, shared with their tests.
#pragma once

#include <chrono>
#include <iosfwd>
#include <string>
#include <vector>

#include "agentic/types.h"

namespace nolk::cmd {

// "[HIGH]" etc. and the status, each in its style.
std::string formatTaskPriority(const std::string& priority);
std::string formatTaskStatus(const std::string& status);

void printTaskList(std::ostream& out, const std::vector<agentic::Task>& tasks);
void printTaskDetails(std::ostream& out, const agentic::Task& task);
// The relative age of a task time; the zero time is as old as it gets.
std::string taskAge(const agentic::Time& t, std::chrono::system_clock::time_point now);

}  // namespace nolk::cmd
