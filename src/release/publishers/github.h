// The GitHub publisher: creates a GitHub release with `gh` and attaches the
// release's files to it; and UploadArtifact, the single-file upload that the
// LinuxKit publisher uses.
#pragma once

#include <string>
#include <vector>

#include "release/publisher.h"

namespace nolk::release::publishers {

class GitHubPublisher : public Publisher {
 public:
  std::string Name() const override { return "github"; }
  // Probes gh (`gh --version`, `gh auth status`), also in a dry run; then
  // `gh release create ...` with every artifact path, in the project folder.
  Status Publish(const Context& ctx, const Release& release, const PublisherConfig& pubCfg,
                 const ReleaseConfig* relCfg, bool dryRun) const override;
};

// The `gh` arguments that create the release, without artifact paths:
// release create VERSION [--repo R] --title VERSION (--notes TEXT |
// --generate-notes) [--draft] [--prerelease].
std::vector<std::string> buildCreateArgs(const Release& release, const PublisherConfig& pubCfg,
                                         const std::string& repository);

// `gh release upload VERSION PATH --repo REPO` in nolk's working folder,
// output on the terminal. "github.UploadArtifact: failed to upload %s: %w".
Status UploadArtifact(const Context& ctx, const std::string& repo, const std::string& version,
                      const std::string& artifactPath);

}  // namespace nolk::release::publishers
