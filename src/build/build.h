// The build model shared by every project build: targets, artifacts, the
// input of one builder run and the builder interface.
//
//   auto builder = nolk::build::builders::GetBuilder("go");
//   if (!builder) return builder.error();
//   nolk::build::Config cfg{.ProjectDir = cwd, .OutputDir = "dist", .Name = "app"};
//   auto built = (*builder)->Build({}, cfg, {{"linux", "amd64"}});
//   if (!built.ok()) return built.status.error();   // built.artifacts: the finished ones
//
// Field names follow the settings and the JSON artifact list ("Path", "OS",
// "Arch", "Checksum"), so they are written as the file and the list spell them.
#pragma once

#include <iosfwd>
#include <map>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace nolk::build {

// A kind of project and, at the same time, the name of the builder for it.
using ProjectType = std::string;

inline constexpr std::string_view kProjectTypeGo = "go";
inline constexpr std::string_view kProjectTypeWails = "wails";
inline constexpr std::string_view kProjectTypeNode = "node";
inline constexpr std::string_view kProjectTypePHP = "php";
inline constexpr std::string_view kProjectTypeDocker = "docker";
inline constexpr std::string_view kProjectTypeLinuxKit = "linuxkit";
inline constexpr std::string_view kProjectTypeTaskfile = "taskfile";

// One build target: an OS and an architecture as the Go toolchain spells them.
struct Target {
  std::string OS;
  std::string Arch;

  // "linux/amd64"; an empty field stays empty ("/arm64").
  std::string String() const { return OS + "/" + Arch; }
  friend bool operator==(const Target&, const Target&) = default;
};

// One build output. Path is a file, a folder (an app bundle) or, for a
// Docker build, the image reference. Checksum is the lower-case hex SHA-256
// once the checksum step has run, else empty.
struct Artifact {
  std::string Path;
  std::string OS;
  std::string Arch;
  std::string Checksum;
  friend bool operator==(const Artifact&, const Artifact&) = default;
};

// The input of one builder run, filled by the caller.
struct Config {
  std::string ProjectDir;  // every program a builder runs has it as working folder
  std::string OutputDir;   // relative to the process's working folder unless absolute
  std::string Name;        // empty: the last element of ProjectDir
  std::string Version;
  std::vector<std::string> LDFlags;  // joined with single spaces into one -ldflags value
  std::string Dockerfile;            // empty: <ProjectDir>/Dockerfile
  std::string Registry;              // empty: the default container registry
  std::string Image;                 // empty: Name, then the last element of ProjectDir
  std::vector<std::string> Tags;     // empty: "latest" and the version
  std::map<std::string, std::string> BuildArgs;
  bool Push = false;
  std::string LinuxKitConfig;        // empty: linuxkit.yml, then .nolk/linuxkit/*.yml
  std::vector<std::string> Formats;  // empty: {"qcow2-bios"}
};

// What a build runs under: the stop token ends the running program; out
// receives the progress lines of the builders that print (nullptr: std::cout).
struct Context {
  std::stop_token stop;
  std::ostream* out = nullptr;
};

// A list of artifacts together with the failure that ended the list early:
// on failure, artifacts holds those finished before it.
struct ArtifactsResult {
  std::vector<Artifact> artifacts;
  Status status;

  bool ok() const { return status.has_value(); }
};

// The interface of the five builders. Builders hold no state.
class Builder {
 public:
  virtual ~Builder() = default;
  // Builds the project for the targets; the artifacts come in target order.
  virtual ArtifactsResult Build(const Context& ctx, const Config& config,
                                const std::vector<Target>& targets) const = 0;
  // Whether dir looks like a project of this builder. Never fails.
  virtual Result<bool> Detect(const std::string& dir) const = 0;
  // "go", "wails", "docker", "linuxkit" or "taskfile".
  virtual std::string Name() const = 0;
};

}  // namespace nolk::build
