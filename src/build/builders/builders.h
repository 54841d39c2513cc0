// The five builders behind the one Builder interface, and the lookup of a
// builder by project type.
//
//   auto builder = nolk::build::builders::GetBuilder(type);  // "go", "wails", ...
//   if (!builder) return builder.error();   // "PHP builder not yet implemented", ...
//   auto built = (*builder)->Build(ctx, cfg, targets);
//
// The Go and Wails builders capture their programs' output and show it only
// inside a failure; the Docker, LinuxKit and Task builders let their tools
// write to the terminal and print progress lines to ctx.out.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "build/build.h"
#include "errors/error.h"

namespace nolk::build::builders {

// go build per target into <OutputDir>/<os>_<arch>/<name>[.exe].
class GoBuilder : public Builder {
 public:
  ArtifactsResult Build(const Context& ctx, const Config& config,
                        const std::vector<Target>& targets) const override;
  Result<bool> Detect(const std::string& dir) const override;
  std::string Name() const override { return "go"; }
};

// The frontend (once), then wails3 build per target into <OutputDir>/<os>_<arch>.
class WailsBuilder : public Builder {
 public:
  ArtifactsResult Build(const Context& ctx, const Config& config,
                        const std::vector<Target>& targets) const override;
  Result<bool> Detect(const std::string& dir) const override;
  std::string Name() const override { return "wails"; }
};

// One multi-platform image through docker buildx.
class DockerBuilder : public Builder {
 public:
  ArtifactsResult Build(const Context& ctx, const Config& config,
                        const std::vector<Target>& targets) const override;
  Result<bool> Detect(const std::string& dir) const override;
  std::string Name() const override { return "docker"; }
};

// linuxkit build per Linux target and format.
class LinuxKitBuilder : public Builder {
 public:
  ArtifactsResult Build(const Context& ctx, const Config& config,
                        const std::vector<Target>& targets) const override;
  Result<bool> Detect(const std::string& dir) const override;
  std::string Name() const override { return "linuxkit"; }
};

// The project's own `task build`, per target or once.
class TaskfileBuilder : public Builder {
 public:
  ArtifactsResult Build(const Context& ctx, const Config& config,
                        const std::vector<Target>& targets) const override;
  Result<bool> Detect(const std::string& dir) const override;
  std::string Name() const override { return "taskfile"; }
};

// The builder of a project type, matched exactly: go, wails, docker,
// linuxkit, taskfile. "php" fails with "PHP builder not yet implemented",
// "node" with "Node.js builder not yet implemented", anything else with
// "unsupported project type: %s".
Result<std::unique_ptr<Builder>> GetBuilder(const ProjectType& type);

// Folders searched, in order, for linuxkit and task when the search path
// lacks them.
inline constexpr std::string_view kToolDirs[] = {"/usr/local/bin", "/opt/homebrew/bin"};

// The program's full path: the search path first, then each of dirs
// (default kToolDirs) where <dir>/<name> exists. Empty when none.
std::string LookupTool(const std::string& name);
std::string LookupTool(const std::string& name, const std::vector<std::string>& dirs);

// The file extension a LinuxKit output format produces (".iso", ".qcow2", ...).
std::string GetFormatExtension(const std::string& format);

}  // namespace nolk::build::builders
