// The AUR publisher: renders a PKGBUILD and .SRCINFO describing the
// release's Linux archives as the prebuilt package NAME-bin and pushes both
// to the package's repository on the Arch user repository over SSH, or, with
// the official option, only writes them into the project.
#pragma once

#include <optional>
#include <string>

#include "base/template.h"
#include "release/publisher.h"

namespace nolk::release::publishers {

struct AURConfig {
  std::string Package;     // package name in place of the project name, without "-bin"
  std::string Maintainer;  // required
  std::optional<OfficialConfig> Official;
};

// The settings from the entry's extended settings (`package`, `maintainer`, `official`).
AURConfig parseAURConfig(const Loose& extended);

class AURPublisher : public Publisher {
 public:
  std::string Name() const override { return "aur"; }
  Status Publish(const Context& ctx, const Release& release, const PublisherConfig& pubCfg,
                 const ReleaseConfig* relCfg, bool dryRun) const override;
};

// "ssh://aur@<AUR host>/<package>-bin.git".
std::string aurRemote(const std::string& packageName);

// The template record of both files: the common data, PackageName,
// Maintainer and TagPrefix.
base::TemplateData aurTemplateData(const std::string& projectName, const std::string& repository,
                                   const Release& release, const AURConfig& cfg);

}  // namespace nolk::release::publishers
