// The SDK release: an optional breaking-change check of the API description
// against the previous tag, then SDK generation for the configured
// languages. `release --target sdk` runs it.
//
//   auto cfg = nolk::release::LoadConfig(cwd);
//   auto rel = nolk::sdk::RunSDK(stop, &*cfg, /*dryRun=*/false, std::cout);
//   if (rel) use(rel->Version, rel->Languages, rel->Output);
//
// It lives in the SDK library it drives (the release library does not link
// the generators); it prints its two warnings, and the generators their
// progress, on the stream it is given.
#pragma once

#include <memory>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "errors/error.h"
#include "release/config.h"
#include "sdk/diff.h"
#include "sdk/sdk.h"

namespace nolk::sdk {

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
Result<SDKRelease> RunSDK(std::stop_token ctx, const release::Config* cfg, bool dryRun,
                          std::ostream& out);

// Whether the API description changed in a breaking way since the previous
// tag. Fails with "no previous tag found: %w" (git's exit status only),
// the search's error, or the comparison's error.
Result<bool> checkBreakingChanges(const std::string& projectDir, const release::SDKConfig& cfg);

Config toSDKConfig(const release::SDKConfig& cfg);

// Reads description files as they stood at a git revision of the
// repository that holds dir: a location is a path in the working tree,
// read with `git show REV:PATH`, so the references of the old description
// are followed in the old tree.
SpecReader ReaderAtRevision(const std::string& dir, const std::string& rev);

// The comparison of the description at `current` as it stood at `rev`
// (referenced files included) with the one in the working tree.
Result<std::unique_ptr<DiffResult>> DiffAtRevision(const std::string& dir, const std::string& rev,
                                                   const std::string& current);
// Whether a diff's base, being no file, address, option or "-", names a git
// revision (a commit) of the repository at dir.
bool IsRevision(const std::string& dir, const std::string& base);

}  // namespace nolk::sdk
