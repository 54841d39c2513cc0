// Commits, pushes and pull requests that refer to a task, made with git and
// gh in the project folder under the caller's deadline (a program still
// running when it passes is stopped).
//
//   if (auto st = agentic::AutoCommit(ctx, &task, dir, "feat: login"); !st)
//     return Wrap(st.error(), "failed to commit");
//   auto url = agentic::CreatePR(ctx, &task, dir, {.Draft = true});
//
// Failures are operation errors ("agentic.AutoCommit: failed to create
// commit: exit status 1: <git's error output>").
#pragma once

#include <string>
#include <vector>

#include "agentic/call_context.h"
#include "agentic/types.h"
#include "errors/error.h"

namespace nolk::agentic {

struct PROptions {
  std::string Title;  // empty: the task's title
  std::string Body;   // empty: the generated body
  bool Draft = false;
  std::vector<std::string> Labels;
  std::string Base;  // empty: gh chooses
};

// git add -A, then git commit -m "<message>\n\nTask: #<id>\nCo-Authored-By: ...".
// An untracked, un-ignored file named .env is never staged (the task
// service's token usually lives there); such paths, from the top of the
// repository, go to *leftOut.
Status AutoCommit(const Context& ctx, const Task* task, const std::string& dir,
                  const std::string& message, std::vector<std::string>* leftOut = nullptr);
// A plain git push.
Status PushChanges(const Context& ctx, const std::string& dir);
Result<std::string> GetCurrentBranch(const Context& ctx, const std::string& dir);
// True when git status --porcelain reports anything.
Result<bool> HasUncommittedChanges(const Context& ctx, const std::string& dir);
// gh pr create ...; the new pull request's address.
Result<std::string> CreatePR(const Context& ctx, const Task* task, const std::string& dir,
                             const PROptions& opts);

// The full commit message and the pull request body.
std::string buildCommitMessage(const Task& task, const std::string& message);
std::string buildPRBody(const Task& task);

// Runners: the program's stdout untrimmed, or its error ("%w: %s" with its
// stderr when that is not empty). runGitCommand has no deadline and drops
// git's stderr.
Result<std::string> runCommandCtx(const Context& ctx, const std::string& dir,
                                  const std::string& program, const std::vector<std::string>& args);
Result<std::string> runGitCommandCtx(const Context& ctx, const std::string& dir,
                                     const std::vector<std::string>& args);
Result<std::string> runGitCommand(const std::string& dir, const std::vector<std::string>& args);

}  // namespace nolk::agentic
