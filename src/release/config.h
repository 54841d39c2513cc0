// The release settings file <project>/.nolk/release.yaml, its defaults and
// the version rule.
//
//   auto cfg = nolk::release::LoadConfig(cwd);   // defaults when the file is absent
//   if (!cfg) return nolk::Wrap(cfg.error(), "failed to load config");
//   cfg->SetVersion("v1.2.3");                   // the override Run uses
//   std::string next = nolk::release::DetermineVersion(cwd);   // "v1.4.1"
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "build/config.h"
#include "errors/error.h"
#include "release/publisher.h"

namespace nolk::release {

struct ProjectConfig {
  std::string Name;        // also the name of the built program
  std::string Repository;  // owner/repo
};

// The targets of the release settings are the build settings' records.
using build::TargetConfig;

struct BuildConfig {
  std::vector<TargetConfig> Targets;
  friend bool operator==(const BuildConfig&, const BuildConfig&) = default;
};

struct OfficialConfig {
  bool Enabled = false;
  std::string Output;
  friend bool operator==(const OfficialConfig&, const OfficialConfig&) = default;
};

// One `publishers` entry; each publisher reads only its own keys.
struct PublisherConfig {
  std::string Type;
  bool Prerelease = false;
  bool Draft = false;
  std::string Config;  // linuxkit: the LinuxKit YAML file
  std::vector<std::string> Formats;
  std::vector<std::string> Platforms;
  std::string Registry;
  std::string Image;
  std::string Dockerfile;
  std::vector<std::string> Tags;
  std::map<std::string, std::string> BuildArgs;
  std::string Package;
  std::string Access;
  std::string Tap;
  std::string Formula;
  std::string Bucket;
  std::string Maintainer;
  bool Push = false;
  std::optional<OfficialConfig> Official;
  friend bool operator==(const PublisherConfig&, const PublisherConfig&) = default;
};

struct ChangelogConfig {
  std::vector<std::string> Include;
  std::vector<std::string> Exclude;
  friend bool operator==(const ChangelogConfig&, const ChangelogConfig&) = default;
};

struct SDKPackageConfig {
  std::string Name;
  std::string Version;
  friend bool operator==(const SDKPackageConfig&, const SDKPackageConfig&) = default;
};

struct SDKDiffConfig {
  bool Enabled = false;
  bool FailOnBreaking = false;
  friend bool operator==(const SDKDiffConfig&, const SDKDiffConfig&) = default;
};

struct SDKPublishConfig {
  std::string Repo;
  std::string Path;
  friend bool operator==(const SDKPublishConfig&, const SDKPublishConfig&) = default;
};

struct SDKConfig {
  std::string Spec;  // relative to the project folder; "" means detect it
  std::vector<std::string> Languages;
  std::string Output;  // "" means "sdk"
  SDKPackageConfig Package;
  SDKDiffConfig Diff;
  SDKPublishConfig Publish;
  friend bool operator==(const SDKConfig&, const SDKConfig&) = default;
};

// The release settings. Also the ReleaseConfig the publishers may ask.
class Config : public publishers::ReleaseConfig {
 public:
  int Version = 0;
  ProjectConfig Project;
  BuildConfig Build;
  std::vector<PublisherConfig> Publishers;
  ChangelogConfig Changelog;
  std::optional<SDKConfig> SDK;

  std::string GetProjectName() const override { return Project.Name; }
  std::string GetRepository() const override { return Project.Repository; }

  void SetProjectDir(std::string dir) { projectDir_ = std::move(dir); }
  const std::string& ProjectDir() const { return projectDir_; }
  // The version Run uses in place of DetermineVersion; "" when unset.
  void SetVersion(std::string version) { version_ = std::move(version); }
  const std::string& VersionOverride() const { return version_; }

  // The fields of the file (not the project folder or the override).
  friend bool operator==(const Config& a, const Config& b) {
    return a.Version == b.Version && a.Project.Name == b.Project.Name &&
           a.Project.Repository == b.Project.Repository && a.Build == b.Build &&
           a.Publishers == b.Publishers && a.Changelog == b.Changelog && a.SDK == b.SDK;
  }

 private:
  std::string projectDir_;
  std::string version_;
};

// linux/amd64, linux/arm64, darwin/amd64, darwin/arm64, windows/amd64.
using build::DefaultTargets;

// Version 1, the five default targets, one "github" publisher, changelog
// include feat, fix, perf, refactor and exclude chore, docs, style, test, ci.
Config DefaultConfig();

// <dir>/.nolk/release.yaml
std::string ConfigPath(const std::string& dir);

// The settings of dir, with the defaults applied and the project folder set;
// DefaultConfig when the file is absent. Fails with
// "release.LoadConfig: failed to read config file: %w" or
// "release.LoadConfig: failed to parse config file: %w" (wrong types too).
Result<Config> LoadConfig(const std::string& dir);

// Whether the settings file's status can be queried.
bool ConfigExists(const std::string& dir);

// Writes the settings (block style, keys in file order) atomically, 0644.
// Fails with "release.WriteConfig: failed to create directory: %w",
// "release.WriteConfig: failed to marshal config: %w" or
// "release.WriteConfig: failed to write config file: %w".
Status WriteConfig(const Config& cfg, const std::string& dir);

// The settings as the YAML text WriteConfig writes.
std::string MarshalConfig(const Config& cfg);

// The version of the next release from the git tags of dir; never fails:
// the tag on HEAD ("v" added unless it begins with "v"), else the nearest
// tag's next patch version, else "v0.0.1".
Result<std::string> DetermineVersion(const std::string& dir);

// "v1.4.0" -> "v1.4.1" ("v" added, pre-release and build parts dropped);
// a text that is no semantic version gets ".1" appended.
std::string IncrementVersion(std::string_view current);

}  // namespace nolk::release
