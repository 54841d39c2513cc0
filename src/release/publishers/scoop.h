// The Scoop publisher: renders a manifest pointing at the release's Windows
// archives and commits it to the project's bucket (cloned with gh), or
// writes it into the project for an official submission, or both.
#pragma once

#include <optional>
#include <string>

#include "base/template.h"
#include "release/publisher.h"

namespace nolk::release::publishers {

struct ScoopConfig {
  std::string Bucket;  // owner/scoop-bucket, as `gh repo clone` takes it
  std::optional<OfficialConfig> Official;
};

// The settings from the entry's extended settings (`bucket`, `official`).
ScoopConfig parseScoopConfig(const Loose& extended);

class ScoopPublisher : public Publisher {
 public:
  std::string Name() const override { return "scoop"; }
  Status Publish(const Context& ctx, const Release& release, const PublisherConfig& pubCfg,
                 const ReleaseConfig* relCfg, bool dryRun) const override;
};

// The manifest's template record: the common data and PackageName, every
// text JSON-escaped (the manifest is JSON).
base::TemplateData scoopTemplateData(const std::string& projectName, const std::string& repository,
                                     const Release& release);

}  // namespace nolk::release::publishers
