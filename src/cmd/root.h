// The command layer's entry: builds the tree of every family and runs it.
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"
#include "errors/error.h"

namespace nolk::cmd {

inline constexpr const char* kAppName = "nolk";
inline constexpr const char* kAppDescription =
    "CLI for Go/PHP development, multi-repo management, and deployment";
inline constexpr const char* kAppVersion = "0.1.0";

// Builds the tree and runs it over the process arguments (without argv[0]).
Status Execute(const std::vector<std::string>& args);

// The group "api" under parent with its sync command.
void AddAPICommands(cli::Command& parent);

}  // namespace nolk::cmd
