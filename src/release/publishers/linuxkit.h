// The LinuxKit publisher: builds VM images from the project's LinuxKit
// YAML file for every format and platform into dist/linuxkit and attaches
// each image to the GitHub release of the version.
#pragma once

#include <string>
#include <vector>

#include "release/publisher.h"

namespace nolk::release::publishers {

struct LinuxKitConfig {
  std::string Config;  // absolute; default <project>/.nolk/linuxkit/server.yml
  std::vector<std::string> Formats;
  std::vector<std::string> Platforms;
};

// The settings with their defaults (formats iso, platforms linux/amd64);
// a relative config path is joined to the project folder.
LinuxKitConfig parseLinuxKitConfig(const Loose& extended, const std::string& projectDir);

// "linuxkit-" + the package version.
std::string buildBaseName(const std::string& version);
// The processor of "os/arch", or "amd64" when the text is not two parts.
std::string platformArch(const std::string& platform);
// build -format F -name N -dir D [-arch A] CONFIG (no -arch for amd64).
std::vector<std::string> buildLinuxKitArgs(const std::string& configPath, const std::string& format,
                                           const std::string& outputName, const std::string& outputDir,
                                           const std::string& arch);
// outputDir/outputName + the format's extension.
std::string getArtifactPath(const std::string& outputDir, const std::string& outputName,
                            const std::string& format);
// ".iso", ".raw", ".qcow2", ... or "." + format for formats outside the table.
std::string getFormatExtension(const std::string& format);

class LinuxKitPublisher : public Publisher {
 public:
  std::string Name() const override { return "linuxkit"; }
  Status Publish(const Context& ctx, const Release& release, const PublisherConfig& pubCfg,
                 const ReleaseConfig* relCfg, bool dryRun) const override;
};

}  // namespace nolk::release::publishers
