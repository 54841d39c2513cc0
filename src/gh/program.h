// Running the gh program: "gh" from the search path, the inherited
// environment. Every gh run of nolk goes through here.
#pragma once

#include <string>
#include <vector>

#include "errors/error.h"
#include "proc/proc.h"

namespace nolk::gh {

// Captured stdout, trimmed; the error is the runner's, plus ": " and the
// stderr text when there is one.
Result<std::string> Output(const std::vector<std::string>& args, const std::string& dir = {});

// The whole completion, streams as chosen in opts.
proc::Completion Exec(const std::vector<std::string>& args, proc::Options opts = {});

// Both streams on the terminal.
Status Interactive(const std::vector<std::string>& args, const std::string& dir = {});

// Whether gh is on the search path and answers "gh --version".
bool Available();

}  // namespace nolk::gh
