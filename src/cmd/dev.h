// Helpers of the development environment commands, exposed for their tests.
#pragma once

#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "devops/sources/source.h"

namespace nolk::cmd {

// "\rProgress: N%" whenever the whole percentage changes (never 0%);
// calls without a known total print nothing.
devops::sources::Progress InstallProgress(std::ostream* out = &std::cout);
// "\rProgress: N%" at every call with a known total.
devops::sources::Progress UpdateProgress(std::ostream* out = &std::cout);
// A time rounded to whole seconds as Go prints it: 0s, 45s, 1m2s, 1h0m5s.
std::string FormatElapsed(std::chrono::steady_clock::duration d);
// 45s, 1m, 3h 5m, 1d 1h.
std::string FormatDevUptime(std::chrono::system_clock::duration d);
// The --auth values split at their commas, in order.
std::vector<std::string> SplitAuthKinds(const std::vector<std::string>& values);

}  // namespace nolk::cmd
