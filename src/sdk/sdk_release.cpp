/*
 * Carries out an SDK release: settles the version, compares the API description with the one at
 * the previous tag when asked, then drives the SDK library. checkBreakingChanges finds the tag and
 * the current description, and specAtRef fetches the old text from git into a temporary file for
 * the comparison. A dry run goes through all of this and stops just before generation.
 */
#include "sdk/sdk_release.h"

#include <limits.h>
#include <stdlib.h>

#include <iostream>

#include "base/files.h"
#include "base/paths.h"
#include "git/program.h"
#include "sdk/diff.h"

namespace nolk::release {

// Publish is not carried over, so it stays empty in the result.
sdk::Config toSDKConfig(const SDKConfig& cfg) {
  sdk::Config c;
  c.Spec = cfg.Spec;
  c.Languages = cfg.Languages;
  c.Output = cfg.Output;
  c.Package.Name = cfg.Package.Name;
  c.Package.Version = cfg.Package.Version;
  c.Diff.Enabled = cfg.Diff.Enabled;
  c.Diff.FailOnBreaking = cfg.Diff.FailOnBreaking;
  return c;
}

namespace {

// The real path (links resolved) where it exists, as git reports its top.
std::string realPath(const std::string& p) {
  char buf[PATH_MAX];
  // realpath fails when part of the path does not exist; the absolute form is used then.
  if (::realpath(p.c_str(), buf) != nullptr) return buf;
  return base::Abs(p);
}

}  // namespace

Result<std::string> specAtRef(const std::string& dir, const std::string& ref,
                              const std::string& path, const std::string& tempDir) {
  auto top = git::Output(dir, {"rev-parse", "--show-toplevel"});
  if (!top) return top.error();
  // Both sides go through realPath, since a link in just one of them would make a path inside the
  // repository look outside it.
  std::string root = realPath(*top);
  std::string abs = realPath(path);
  if (!base::IsWithin(abs, root)) return Errorf("{} is outside the repository", path);
  // The + 1 skips the slash: root "/r" and "/r/api/a.yaml" give substr(3), "api/a.yaml". When both
  // are equal, substr would start past the end and throw, hence the separate case.
  std::string rel = abs == root ? "" : abs.substr(root.size() + 1);
  auto text = git::RawOutput(dir, {"show", ref + ":" + rel});
  if (!text) return Wrapf(text.error(), "failed to read {} at {}", path, ref);
  // Keeping the base name keeps the extension; 0600 lets only the owner read the copy.
  std::string out = base::Join({tempDir, "base-" + base::BaseName(path)});
  if (auto st = base::WriteFile(out, *text, 0600); !st) return st.error();
  return out;
}

// Starting at HEAD^ passes over a tag on HEAD itself: with v1.2.0 on HEAD and v1.1.0 on an earlier
// commit, the comparison is against v1.1.0.
Result<bool> checkBreakingChanges(const std::string& projectDir, const SDKConfig& cfg) {
  // The previous tag with git's own reason when there is none.
  auto tag = git::Output(projectDir, {"describe", "--tags", "--abbrev=0", "HEAD^"});
  if (!tag) return Wrap(tag.error(), "no previous tag found");

  std::string current = cfg.Spec;
  if (current.empty()) {
    auto found = sdk::New(projectDir, sdk::DefaultConfig()).DetectSpec();
    if (!found) return found.error();
    current = *found;
  }

  auto tmp = base::ScopedTempDir::Make("nolk-sdk-");
  if (!tmp) return tmp.error();
  auto old = specAtRef(projectDir, *tag, current, tmp->path());
  if (!old) return old.error();
  // Old first, current second. The temporary folder must outlive this call, as the old path points
  // into it.
  auto diff = sdk::Diff(*old, current);
  if (!diff) return diff.error();
  return (*diff)->Breaking;
}

Result<SDKRelease> RunSDK(std::stop_token ctx, const Config* cfg, bool dryRun) {
  if (cfg == nullptr) return Errorf("release.RunSDK: config is nil");
  if (!cfg->SDK) return Errorf("release.RunSDK: sdk not configured in .nolk/release.yaml");
  const SDKConfig& section = *cfg->SDK;

  std::string projectDir = cfg->ProjectDir().empty() ? "." : cfg->ProjectDir();

  std::string version = cfg->VersionOverride();
  // An override wins, and DetermineVersion is then not called.
  if (version.empty()) {
    auto v = DetermineVersion(projectDir);
    if (!v) return Wrap(v.error(), "release.RunSDK: failed to determine version");
    version = *v;
  }

  if (section.Diff.Enabled) {
    auto breaking = checkBreakingChanges(projectDir, section);
    // A first release with no earlier tag lands here and goes on, even with FailOnBreaking set.
    if (!breaking) {
      std::cout << "Warning: diff check failed: " << breaking.error().text() << "\n" << std::flush;
    } else if (*breaking) {
      if (section.Diff.FailOnBreaking)
        return Errorf("release.RunSDK: breaking API changes detected");
      std::cout << "Warning: breaking API changes detected\n" << std::flush;
    }
  }

  SDKRelease rel{version, section.Languages, section.Output.empty() ? "sdk" : section.Output};
  // The check above has already run, so a dry run can still fail on breaking changes.
  if (dryRun) return rel;

  sdk::Config sdkCfg = toSDKConfig(section);
  // The run reports "sdk" as the output folder when the settings give none,
  // so that is where the clients go (not loose in the project folder).
  sdkCfg.Output = rel.Output;
  auto gen = sdk::New(projectDir, sdkCfg);
  // Replaces the package version copied from the settings with the release's version.
  gen.SetVersion(version);
  if (auto st = gen.Generate(ctx); !st)
    return Wrap(st.error(), "release.RunSDK: generation failed");
  return rel;
}

}  // namespace nolk::release
