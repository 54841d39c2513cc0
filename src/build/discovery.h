// Project-type detection from marker files in a folder.
//
//   auto type = nolk::build::PrimaryType(cwd);   // "wails", "go", "node", "php" or ""
//
// Markers, in this order: wails.json -> wails, go.mod -> go,
// package.json -> node, composer.json -> php. A marker counts when it exists
// and is not a folder.
#pragma once

#include <string>
#include <vector>

#include "build/build.h"
#include "errors/error.h"

namespace nolk::build {

// Every type whose marker is present, in marker order, without repeats.
// Never fails: an unreadable folder simply has no markers.
Result<std::vector<ProjectType>> Discover(const std::string& dir);

// The first type of Discover, or "" when no marker is present (not an error).
Result<ProjectType> PrimaryType(const std::string& dir);

// go.mod or wails.json is a regular file in dir.
bool IsGoProject(const std::string& dir);
// wails.json is a regular file in dir.
bool IsWailsProject(const std::string& dir);

}  // namespace nolk::build
