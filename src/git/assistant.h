// Commits made by the AI coding assistant: the prompt that asks for them
// and the `claude` run that makes them in one repository.
//
//   auto st = git::AssistantCommit({.RepoPath = repo, .InstructionsDir = dir, .Out = &std::cout});
//   if (!st) report(st.error());
#pragma once

#include <iosfwd>
#include <stop_token>
#include <string>

#include "errors/error.h"

namespace nolk::git {

struct AssistantCommitOptions {
  std::string RepoPath;         // where the assistant runs and commits
  std::string InstructionsDir;  // the folder whose AGENTS.md leads the prompt
  std::stop_token Stop;
  // Flushed before the assistant writes to the same terminal; may be null.
  std::ostream* Out = nullptr;
};

// The instructions file's whole text and "\n\n" when it can be read, then
// the request to commit with the co-author line.
std::string AssistantCommitPrompt(const std::string& instructionsDir);

// Runs `claude -p PROMPT --allowedTools Bash,Read,Glob,Grep` in the
// repository on nolk's own terminal; the error is the runner's (a prompt
// holding NUL fails to start rather than reach the assistant cut short).
nolk::Status AssistantCommit(const AssistantCommitOptions& opts);

}  // namespace nolk::git
