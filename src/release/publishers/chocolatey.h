// The Chocolatey publisher: writes a Chocolatey package (nuspec and an
// install script that downloads the release's Windows archive) into the
// project and, with `push`, packs it and pushes it with choco.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/template.h"
#include "release/publisher.h"

namespace nolk::release::publishers {

struct ChocolateyConfig {
  std::string Package;  // package id in place of the project name
  bool Push = false;
  std::optional<OfficialConfig> Official;
};

// The settings from the entry's extended settings (`package`, `push`, `official`).
ChocolateyConfig parseChocolateyConfig(const Loose& extended);

// Upper-cases each letter that begins a word; words begin at the start and
// after any ASCII character other than a letter, a digit or "_"
// ("my-tool" -> "My-Tool", "my_tool" -> "My_tool").
std::string titleCase(std::string_view s);

class ChocolateyPublisher : public Publisher {
 public:
  std::string Name() const override { return "chocolatey"; }
  Status Publish(const Context& ctx, const Release& release, const PublisherConfig& pubCfg,
                 const ReleaseConfig* relCfg, bool dryRun) const override;
};

// The template record of both files: the common data, PackageName, Title,
// Authors and Tags (not escaped; the nuspec is rendered from an XML-escaped copy).
base::TemplateData chocolateyTemplateData(const std::string& projectName,
                                          const std::string& repository, const Release& release,
                                          const ChocolateyConfig& cfg);

}  // namespace nolk::release::publishers
