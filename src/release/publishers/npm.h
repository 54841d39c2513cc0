// The npm publisher: publishes a small wrapper package (package.json, an
// install script that downloads and verifies the release's archive for the
// user's machine, and a launcher) with `npm publish`.
#pragma once

#include <string>

#include "base/template.h"
#include "release/publisher.h"

namespace nolk::release::publishers {

struct NpmConfig {
  std::string Package;          // the npm package name, scoped or not; required
  std::string Access = "public";
};

// The settings from the entry's extended settings (`package`, `access`).
NpmConfig parseNpmConfig(const Loose& extended);

class NpmPublisher : public Publisher {
 public:
  std::string Name() const override { return "npm"; }
  // A real run needs NPM_TOKEN; it reaches npm through the environment and
  // the .npmrc names only the variable, never the value.
  Status Publish(const Context& ctx, const Release& release, const PublisherConfig& pubCfg,
                 const ReleaseConfig* relCfg, bool dryRun) const override;
};

// The project name: relCfg's, else the last "/"-separated part of the
// package name ("@acme/tool" -> "tool").
std::string npmProjectName(const ReleaseConfig* relCfg, const std::string& package);

// The record of all three templates, every text JSON-escaped (package.json
// is JSON; the scripts hold the values in double-quoted string literals).
base::TemplateData npmTemplateData(const NpmConfig& cfg, const std::string& projectName,
                                   const std::string& repository, const Release& release);

}  // namespace nolk::release::publishers
