// The build settings file <project>/.nolk/build.yaml and its defaults.
//
//   auto cfg = nolk::build::LoadConfig(cwd);   // defaults when the file is absent
//   if (!cfg) return nolk::Wrap(cfg.error(), "failed to load config");
//   std::vector<nolk::build::Target> targets = cfg->ToTargets();
#pragma once

#include <string>
#include <vector>

#include "build/build.h"
#include "build/signing/config.h"
#include "errors/error.h"

namespace nolk::build {

struct Project {
  std::string Name;
  std::string Description;
  std::string Main;
  std::string Binary;
};

struct Build {
  bool CGO = false;
  std::vector<std::string> Flags;
  std::vector<std::string> LDFlags;
  std::vector<std::string> Env;
};

struct TargetConfig {
  std::string OS;
  std::string Arch;
  friend bool operator==(const TargetConfig&, const TargetConfig&) = default;
};

// The parsed settings file; the records mirror the file's keys.
struct BuildConfig {
  int Version = 0;
  ::nolk::build::Project Project;
  ::nolk::build::Build Build;
  std::vector<TargetConfig> Targets;
  signing::SignConfig Sign;

  // The targets in file order.
  std::vector<Target> ToTargets() const;
};

// The settings folder and file name, relative to the project folder.
inline constexpr std::string_view kConfigDir = ".nolk";
inline constexpr std::string_view kConfigFileName = "build.yaml";

// Reads <dir>/.nolk/build.yaml. A missing file gives DefaultConfig() as it
// is (signing enabled, texts from the environment, not expanded). Fails with
// "build.LoadConfig: failed to read config file: %w" or
// "build.LoadConfig: failed to parse config file: %w" (wrong YAML types too).
Result<BuildConfig> LoadConfig(const std::string& dir);

// The settings of an absent file: version 1, main ".", flags {"-trimpath"},
// ldflags {"-s", "-w"}, the five default targets, DefaultSignConfig().
BuildConfig DefaultConfig();

// linux/amd64, linux/arm64, darwin/amd64, darwin/arm64, windows/amd64.
std::vector<TargetConfig> DefaultTargets();

}  // namespace nolk::build
