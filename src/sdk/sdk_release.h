// The SDK release: an optional breaking-change check of the API description
// against the previous tag, then SDK generation for the configured
// languages. `release --target sdk` runs it.
//
//   auto cfg = nolk::release::LoadConfig(cwd);
//   auto rel = nolk::release::RunSDK(stop, &*cfg, /*dryRun=*/false);
//   if (rel) use(rel->Version, rel->Languages, rel->Output);
//
// It lives beside the SDK library it drives (the release library does not
// link the generators); it prints only its two warnings.
#pragma once

#include <stop_token>
#include <string>
#include <vector>

#include "errors/error.h"
#include "release/config.h"
#include "sdk/sdk.h"

namespace nolk::release {

struct SDKRelease {
  std::string Version;
  std::vector<std::string> Languages;  // as configured, possibly empty
  std::string Output;                  // "sdk" when the settings give none
};

// Fails with "release.RunSDK: config is nil",
// "release.RunSDK: sdk not configured in .nolk/release.yaml",
// "release.RunSDK: failed to determine version: %w",
// "release.RunSDK: breaking API changes detected" or
// "release.RunSDK: generation failed: %w". A failed check is a warning.
Result<SDKRelease> RunSDK(std::stop_token ctx, const Config* cfg, bool dryRun);

// Whether the API description changed in a breaking way since the previous
// tag. Fails with "no previous tag found: %w", the search's error, the
// reading of the old description, or the comparison's error.
Result<bool> checkBreakingChanges(const std::string& projectDir, const SDKConfig& cfg);

sdk::Config toSDKConfig(const SDKConfig& cfg);

// The description at path (relative to dir) as it stood at the git ref,
// written to a file in tempDir; the file's path.
Result<std::string> specAtRef(const std::string& dir, const std::string& ref,
                              const std::string& path, const std::string& tempDir);

}  // namespace nolk::release
