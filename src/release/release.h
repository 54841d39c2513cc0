// The release run: version, changelog, build, archives and checksums into
// dist, then each configured publisher in the order of the settings.
//
//   auto cfg = nolk::release::LoadConfig(cwd);
//   auto run = nolk::release::Run(ctx, &*cfg, /*dryRun=*/true);
//   if (!run.ok()) ...;            // run.release is set when a publisher failed
//   run.release->Artifacts.size(); // archives + CHECKSUMS.txt
//
// The run prints nothing itself; builders and publishers print their own lines.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build/build.h"
#include "errors/error.h"
#include "release/config.h"
#include "release/publisher.h"

namespace nolk::release {

// The result of a run: the same four fields the publishers receive.
using Release = publishers::Release;
using Context = publishers::Context;

struct RunResult {
  std::optional<Release> release;  // set on success and on publisher failures
  Status status;

  bool ok() const { return status.has_value(); }
};

// Fails with "release.Run: config is nil", "release.Run: failed to resolve
// project directory: %w", "release.Run: build failed: %w",
// "release.Run: %w" (an unsupported publisher type) or
// "release.Run: publish to %s failed: %w". A dry run builds for real and
// only simulates publishing.
RunResult Run(const Context& ctx, const Config* cfg, bool dryRun);

// The archives (with checksums) and, last, dist/CHECKSUMS.txt. Fails with
// "failed to load build config: %w", "failed to detect project type: %w",
// the builder lookup's own text, "build failed: %w", "archive failed: %w",
// "checksum failed: %w" or "failed to write checksums file: %w".
Result<std::vector<build::Artifact>> buildArtifacts(const Context& ctx, const Config& cfg,
                                                    const std::string& projectDir,
                                                    const std::string& version);

// The Go or the Wails builder; "PHP builder not yet implemented",
// "Node.js builder not yet implemented" or "unsupported project type: %s".
Result<std::unique_ptr<build::Builder>> getBuilder(const std::string& projectType);

// A fresh publisher of the exact type; "unsupported publisher type: %s".
Result<std::unique_ptr<publishers::Publisher>> getPublisher(const std::string& type);

// The entry's own settings as a map of loose values; a key only when set.
publishers::Loose buildExtendedConfig(const PublisherConfig& entry);

// The texts as a list of loose values.
publishers::Loose toAnySlice(const std::vector<std::string>& items);

}  // namespace nolk::release
