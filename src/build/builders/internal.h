// Helpers shared by the builders; not part of the library's interface.
#pragma once

#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "build/build.h"
#include "errors/error.h"
#include "proc/proc.h"

namespace nolk::build::builders::internal {

std::ostream& out(const Context& ctx);

// mkdir -p with the given mode; an empty path fails as Go's MkdirAll does.
Status mkdirAll(const std::string& path, mode_t mode = 0755);

// A build that failed: the error and no artifacts.
ArtifactsResult failed(Error e);

// config.OutputDir, or <project>/dist when that is empty, made with its
// parents; fails with "<op>: failed to create output directory: %w".
Result<std::string> makeOutputDir(const Config& config, std::string_view op);

// The first checks of a builder that builds target by target: targets given
// ("<op>: no targets specified") and config.OutputDir made ("<op>: failed to
// create output directory: %w").
Status checkTargetsAndOutput(std::string_view op, const Config& config,
                             const std::vector<Target>& targets);

// Exists as anything (following links).
bool exists(const std::string& path);

// Shell-style match of a name against a pattern whose only wildcard is "*".
bool matchStar(std::string_view pattern, std::string_view name);

// The entries of dir matching the "*"-pattern, as dir/name, in name order.
std::vector<std::string> glob(const std::string& dir, std::string_view pattern);

// A path relative to nolk's working folder as a program running in dir must
// be given it: unchanged when dir is that folder (the usual case), else
// absolute.
std::string forProgramIn(const std::string& dir, const std::string& path);

// The last element of the project folder, for names left empty.
std::string projectBase(const Config& config);

// Runs with stdout and stderr captured together.
proc::Completion runCaptured(const Context& ctx, std::vector<std::string> argv,
                             const std::string& dir,
                             std::vector<std::pair<std::string, std::string>> env = {});

// Runs with the output on the terminal (ctx.out is flushed first so the
// lines stay in order).
proc::Completion runInherit(const Context& ctx, std::vector<std::string> argv,
                            const std::string& dir,
                            std::vector<std::pair<std::string, std::string>> env = {});

// "<prefix><run error>\nOutput: <captured>".
Error withOutput(const proc::Completion& done, std::string_view prefix);

}  // namespace nolk::build::builders::internal
