// The production Dockerfile of a PHP project served by FrankenPHP: the
// settings derived from composer.json, package.json and the lock files, and
// the Dockerfile text rendered from them alone.
//
//   auto cfg = nolk::php::DetectDockerfileConfig(dir);
//   if (!cfg) return cfg.error();
//   std::string text = nolk::php::GenerateDockerfileFromConfig(*cfg);
#pragma once

#include <map>
#include <string>
#include <vector>

#include "errors/error.h"

namespace nolk::php {

struct DockerfileConfig {
  std::string PHPVersion = "8.3";  // major.minor
  std::string BaseImage = "dunglas/frankenphp";
  std::vector<std::string> PHPExtensions;  // sorted, distinct
  bool HasAssets = false;                  // package.json has a "build" script
  std::string PackageManager;              // set only with HasAssets
  bool IsLaravel = false;                  // require has laravel/framework
  bool HasOctane = false;                  // require has laravel/octane
  bool UseAlpine = true;
  bool HasComposerLock = false;  // composer.lock exists: copied and installed from
  bool HasPackageLock = false;   // PackageManager's lock file exists: a frozen install
};

// The part of composer.json read here.
struct ComposerJSON {
  std::string Name;
  std::map<std::string, std::string> Require;
  std::map<std::string, std::string> RequireDev;
};

// The settings of the project folder. Fails with "failed to read
// composer.json: %w" or "failed to parse composer.json: %w".
Result<DockerfileConfig> DetectDockerfileConfig(const std::string& dir);
// The Dockerfile text; never fails.
std::string GenerateDockerfileFromConfig(const DockerfileConfig& config);
// Detection and rendering in one; fails as DetectDockerfileConfig does.
Result<std::string> GenerateDockerfile(const std::string& dir);

namespace internal {
// "^8.2" -> "8.2", "~8.2.0" -> "8.2", "8.*" -> "8.0", "*" -> "8.3"; only the
// leading version counts ("^8.1|^8.2" -> "8.1").
std::string extractPHPVersion(const std::string& constraint);
std::vector<std::string> detectPHPExtensions(const ComposerJSON& composer);
bool hasNodeAssets(const std::string& dir);
// The lock file of a JavaScript package manager ("npm" for any other name).
std::string packageLockFile(const std::string& manager);
}  // namespace internal

}  // namespace nolk::php
