// The Docker publisher: builds the project's Dockerfile for several
// platforms with docker buildx and pushes the image under several tags.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "release/publisher.h"

namespace nolk::release::publishers {

struct DockerConfig {
  std::string Registry;    // default: the default container registry
  std::string Image;       // default: the release settings' repository
  std::string Dockerfile;  // absolute; default <project>/Dockerfile
  std::vector<std::string> Platforms;
  std::vector<std::string> Tags;  // may hold "{{.Version}}" / "{{Version}}"
  std::map<std::string, std::string> BuildArgs;
};

// The settings with their defaults; relative Dockerfile paths are joined to
// the project folder. Git is never asked for the repository.
DockerConfig parseDockerConfig(const Loose& extended, const std::string& projectDir,
                               const ReleaseConfig* relCfg);

// Each tag with "{{.Version}}", then "{{Version}}", replaced by version.
std::vector<std::string> resolveTags(const std::vector<std::string>& tags, const std::string& version);
// "registry/image:tag", or "image:tag" without a registry.
std::string buildFullTag(const std::string& registry, const std::string& image, const std::string& tag);
// The `docker` arguments: buildx build [--platform P,Q] -t REF... -f FILE
// [--build-arg K=V]... --build-arg VERSION=V --push .
std::vector<std::string> buildBuildxArgs(const DockerConfig& cfg, const std::vector<std::string>& tags,
                                         const std::string& version);

class DockerPublisher : public Publisher {
 public:
  std::string Name() const override { return "docker"; }
  Status Publish(const Context& ctx, const Release& release, const PublisherConfig& pubCfg,
                 const ReleaseConfig* relCfg, bool dryRun) const override;
};

}  // namespace nolk::release::publishers
