/*
 * Builds one prompt and hands it to a single claude run in the repository, whose outcome becomes
 * the returned status; the child inherits all three streams, so none of its output is captured
 * here.
 */
#include "git/assistant.h"

#include <ostream>

#include "base/files.h"
#include "base/paths.h"
#include "base/services.h"
#include "proc/proc.h"

namespace nolk::git {

std::string AssistantCommitPrompt(const std::string& instructionsDir) {
  std::string prompt;
  if (auto agents = base::ReadFile(base::Join({instructionsDir, "AGENTS.md"}))) prompt = *agents + "\n\n";
  prompt += "Review the uncommitted changes and create an appropriate commit. ";
  prompt += "Use Co-Authored-By: Claude Opus 4.5 <";
  prompt += services::kCoAuthorMail;
  prompt += ">. Be concise.";
  return prompt;
}

nolk::Status AssistantCommit(const AssistantCommitOptions& opts) {
  proc::Options run;
  run.argv = {"claude", "-p", AssistantCommitPrompt(opts.InstructionsDir), "--allowedTools",
              "Bash,Read,Glob,Grep"};
  run.dir = opts.RepoPath;
  run.in = proc::Input::kInherit;
  run.out = proc::Output::kInherit;
  run.err = proc::Output::kInherit;
  run.stop = opts.Stop;
  // The child writes past this stream's buffer, so text still waiting there would appear after the
  // assistant's output.
  if (opts.Out != nullptr) opts.Out->flush();
  proc::Completion c = proc::Run(run);
  if (!c.ok()) return c.status.error();
  return Ok();
}

}  // namespace nolk::git
