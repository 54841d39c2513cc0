// The whole project build of `nolk build`: settings, project type, targets,
// the builder, signing, archives, checksums and the signed checksum list.
//
//   auto built = nolk::build::RunProjectBuild({.CI = false}, std::cout);
//   if (!built.ok()) return built.status.error();   // its "Error:" line is printed
//   // built.artifacts: the checksummed archives (or what the last step made)
//
// The styled report goes to the given stream; builders and signers print
// their own progress lines there too, in CI mode as well.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "build/build.h"
#include "errors/error.h"

namespace nolk::build {

// The build command's flags, as the user gave them.
struct ProjectBuildOptions {
  std::string Type;     // empty: detected from the marker files
  bool CI = false;      // no report lines; failures print nothing
  std::string Targets;  // "linux/amd64, darwin/arm64"; empty: the settings'
  std::string Output;   // empty: "dist"
  bool Archive = true;
  bool Checksum = true;
  std::string ConfigPath;  // the Dockerfile or the LinuxKit file
  std::string Format;      // LinuxKit formats, comma-separated
  bool Push = false;
  std::string Image;
  bool NoSign = false;
  bool Notarize = false;
  std::string WorkDir;  // the project folder; empty: the working folder
};

// Splits "linux/amd64, darwin/arm64" into targets; empty pieces are skipped.
// Fails on a piece that is not OS/arch and when no target is left.
Result<std::vector<Target>> ParseTargets(const std::string& text);

// "linux/amd64, darwin/arm64".
std::string FormatTargets(const std::vector<Target>& targets);

// Runs every step in order and stops at the first failure; a failing step
// from the build on prints its "Error: <step> failed: <error>" line first
// (not in CI mode). On success, artifacts is the last list made: the
// checksummed one, else the archives, else the builder's own.
ArtifactsResult RunProjectBuild(const ProjectBuildOptions& opts, std::ostream& out);

}  // namespace nolk::build
