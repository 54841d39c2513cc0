// The task commands' work, one operation per command: each loads the
// settings, starts the command's deadline, talks to the task service, runs
// git and gh in the project folder and prints its lines to out.
//
//   auto st = agentic::RunTaskCommit({.ID = "42", .Message = "login flow", .Scope = "auth"},
//                                    std::cout);
//
// Errors are returned, never printed ("task ID required", "failed to load
// config: %w", "failed to get task: %w", ...); only RunTask shows a failed
// context and goes on. Every Dir of "" means the working folder; it is where
// the .env is read and git and gh run.
#pragma once

#include <iosfwd>
#include <string>

#include "errors/error.h"

namespace nolk::agentic {

struct TasksOptions {
  std::string Status, Priority;
  std::string Labels;  // comma-separated, sent unchanged
  int Limit = 0;       // 0: 20; negative: no limit
  std::string Project;
  std::string Dir;
};
// The service's tasks as a list, or "No tasks found.".
Status RunTasks(const TasksOptions& opts, std::ostream& out);

struct TaskOptions {
  std::string ID;        // ignored with Auto
  bool Auto = false;     // the most urgent pending task, claimed
  bool Claim = false;    // claimed when its status is pending
  bool Context = false;  // the gathered context in place of the details
  std::string Dir;
};
// One task's details or context, then the claim.
Status RunTask(const TaskOptions& opts, std::ostream& out);

struct TaskUpdateOptions {
  std::string ID, Status;
  int Progress = 0;
  std::string Notes;
  std::string Dir;
};
// Refuses an update that sets none of the three before loading the settings.
Status RunTaskUpdate(const TaskUpdateOptions& opts, std::ostream& out);

struct TaskCompleteOptions {
  std::string ID, Output;
  bool Failed = false;
  std::string Error;  // sent with or without Failed
  std::string Dir;
};
Status RunTaskComplete(const TaskCompleteOptions& opts, std::ostream& out);

struct TaskCommitOptions {
  std::string ID, Message, Scope;
  bool Push = false;
  std::string Dir;
};
// Commits the whole tree (an untracked .env left out, and said) with the
// subject the task's labels and the scope give; a clean tree commits nothing.
Status RunTaskCommit(const TaskCommitOptions& opts, std::ostream& out);

struct TaskPROptions {
  std::string ID, Title;  // Title "": the task's
  bool Draft = false;
  std::string Labels;  // comma-separated, not trimmed
  std::string Base;
  std::string Dir;
};
// Pushes the current branch (setting its upstream when it has none) and
// opens a pull request with gh; refuses main and master before any push.
Status RunTaskPR(const TaskPROptions& opts, std::ostream& out);

}  // namespace nolk::agentic
