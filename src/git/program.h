// Running the git program: "git" from the search path, the repository as
// working folder, the inherited environment. Every git run of nolk goes
// through here.
//
//   auto branch = git::Output(repo, {"rev-parse", "--abbrev-ref", "HEAD"});
//   if (branch) use(*branch);            // trimmed
#pragma once

#include <string>
#include <vector>

#include "errors/error.h"
#include "proc/proc.h"

namespace nolk::git {

// Runs git with its output captured and returns stdout trimmed of white
// space. On failure the error is the runner's ("exit status 128") and, when
// git wrote to stderr, ": " and that text trimmed follow.
Result<std::string> Output(const std::string& dir, const std::vector<std::string>& args);

// Same, untrimmed stdout (for porcelain output whose leading blanks matter).
Result<std::string> RawOutput(const std::string& dir, const std::vector<std::string>& args);

// Runs git and returns the whole completion; the caller chooses the streams
// in opts (argv and dir are filled in here).
proc::Completion Exec(const std::string& dir, const std::vector<std::string>& args,
                      proc::Options opts = {});

// Runs git with both streams on the terminal; the error is the runner's.
Status Interactive(const std::string& dir, const std::vector<std::string>& args);

}  // namespace nolk::git
