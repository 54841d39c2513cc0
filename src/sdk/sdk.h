// The SDK library: finds a project's OpenAPI description and generates typed
// API clients from it, one language at a time, through the generators.
//
//   auto s = nolk::sdk::New(projectDir, nolk::sdk::DefaultConfig());
//   auto spec = s.DetectSpec();        // the description's path, or an error
//   auto st = s.Generate(stop, std::cout);  // each configured language in order
//
// Generation prints plain progress lines on the stream it is given; the
// generator programs write straight to the terminal.
#pragma once

#include <optional>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "errors/error.h"

namespace nolk::sdk {

struct PackageConfig {
  std::string Name;
  std::string Version;
};

struct DiffConfig {
  bool Enabled = false;
  bool FailOnBreaking = false;
};

struct PublishConfig {
  std::string Repo;
  std::string Path;
};

// The SDK settings (the `sdk` section of the release settings).
struct Config {
  std::string Spec;  // relative to the project folder; "" means search
  std::vector<std::string> Languages;
  std::string Output;  // each language gets a sub-folder of this
  PackageConfig Package;
  DiffConfig Diff;
  PublishConfig Publish;
};

// typescript, python, go, php; output "sdk"; diff enabled.
Config DefaultConfig();

// The places searched for a description, in order.
extern const char* const commonSpecPaths[8];

class SDK {
 public:
  SDK(std::string projectDir, std::optional<Config> config, std::string version = {});

  // Stores the version and writes it into the settings' package version.
  void SetVersion(std::string version);

  // The description's path: the configured spec (below the project folder),
  // else the first of commonSpecPaths that exists. Fails with
  // "sdk.DetectSpec: configured spec not found: %s" or
  // "sdk.DetectSpec: no OpenAPI spec found (checked config, common paths, Scramble)".
  Result<std::string> DetectSpec() const;

  // GenerateLanguage for each configured language; stops at the first error.
  Status Generate(std::stop_token ctx, std::ostream& out) const;

  // One language into <project>/<output>/<lang>. Fails with the search's
  // error, "sdk.GenerateLanguage: unknown language: %s" or
  // "sdk.GenerateLanguage: %s generation failed: %w".
  Status GenerateLanguage(std::stop_token ctx, const std::string& lang, std::ostream& out) const;

  const std::optional<Config>& config() const { return config_; }
  const std::string& projectDir() const { return projectDir_; }
  const std::string& version() const { return version_; }

  // The Scramble step of the search; never yields a path.
  Result<std::string> detectScramble() const;

 private:
  std::optional<Config> config_;
  std::string projectDir_;
  std::string version_;
};

// A new SDK; DefaultConfig() when config is empty.
SDK New(std::string projectDir, std::optional<Config> config);

// Whether composer.json text names the Scramble package.
bool containsScramble(const std::string& data);

}  // namespace nolk::sdk
