/*
 * Compares the API description with its state at the previous git tag, then generates client code
 * for the configured languages. RunSDK settles the version, runs checkBreakingChanges when the
 * diff is enabled, and hands a converted configuration to the generator. The check goes through
 * DiffAtRevision, whose base side is read from git by the ReaderAtRevision callback. Failures
 * travel as Result values, but a check that cannot run is printed as a warning and the run goes
 * on.
 */
#include "sdk/sdk_release.h"

#include <limits.h>
#include <stdlib.h>

#include <optional>

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "git/program.h"

namespace nolk::sdk {

// Publish settings are not carried over, and an empty Output stays empty here; RunSDK puts in its
// own default afterwards.
Config toSDKConfig(const release::SDKConfig& cfg) {
  Config c;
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

// The real path (links resolved) where it exists, as git reports its top;
// a file gone from the working tree keeps its folder's real path.
std::string realPath(const std::string& p) {
  // realpath() needs room for PATH_MAX bytes. With /tmp linked to /private/tmp, a deleted
  // /tmp/r/old.yaml still becomes /private/tmp/r/old.yaml and so compares as inside the root
  // /private/tmp/r.
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) != nullptr) return buf;
  std::string abs = base::Abs(p);
  if (::realpath(base::DirName(abs).c_str(), buf) != nullptr)
    return base::Join({buf, base::BaseName(abs)});
  return abs;
}

}  // namespace

SpecReader ReaderAtRevision(const std::string& dir, const std::string& rev) {
  // Shared by all copies of the returned callback, so git is asked for the top folder once; a
  // failed lookup is kept as well and returned for later reads.
  auto top = std::make_shared<std::optional<Result<std::string>>>();
  return [dir, rev, top](const std::string& location) -> Result<std::string> {
    if (location == "-") return Errorf("standard input has no revisions");
    if (!*top) {
      auto t = git::Output(dir, {"rev-parse", "--show-toplevel"});
      *top = t ? Result<std::string>(realPath(*t)) : Result<std::string>(t.error());
    }
    if (!**top) return (**top).error();
    const std::string& root = ***top;
    std::string abs = realPath(location);
    if (!base::IsWithin(abs, root)) return Errorf("{} is outside the repository", location);
    // git counts the path after "REV:" from the top of the repository, not from dir: with root /r,
    // /r/api/openapi.yaml at v1 is asked for as v1:api/openapi.yaml.
    std::string rel = abs == root ? "" : abs.substr(root.size() + 1);
    auto text = git::RawOutput(dir, {"show", rev + ":" + rel});
    if (!text) return Wrapf(text.error(), "failed to read {} at {}", location, rev);
    return text;
  };
}

Result<std::unique_ptr<DiffResult>> DiffAtRevision(const std::string& dir, const std::string& rev,
                                                   const std::string& current) {
  // Both sides get the same location; the reader is what makes the base side come from rev.
  return Diff(current, current, {.read = ReaderAtRevision(dir, rev)});
}

bool IsRevision(const std::string& dir, const std::string& base) {
  // An existing path wins over a revision of the same name, and a leading dash is turned away
  // before git could take it for an option. The empty() test has to come before base[0].
  if (base == "-" || base.starts_with("http://") || base.starts_with("https://") || base.empty() ||
      base[0] == '-' || base::Exists(base))
    return false;
  // The ^{commit} suffix peels an annotated tag to its commit and makes the name of a blob or tree
  // fail.
  return git::Output(dir, {"rev-parse", "--verify", "--quiet", base + "^{commit}"}).has_value();
}

Result<bool> checkBreakingChanges(const std::string& projectDir, const release::SDKConfig& cfg) {
  // Only git's exit status: its own complaint ("fatal: No names found")
  // says nothing the warning does not.
  proc::Options quiet;
  quiet.err = proc::Output::kDiscard;
  // Starting at the parent, HEAD^, keeps a tag already put on the commit being released from being
  // compared with itself.
  auto described = git::Exec(projectDir, {"describe", "--tags", "--abbrev=0", "HEAD^"}, quiet);
  if (!described.ok()) return Wrap(described.status.error(), "no previous tag found");
  std::string tag = base::TrimSpace(described.out);

  std::string current = cfg.Spec;
  if (current.empty()) {
    auto found = New(projectDir, DefaultConfig()).DetectSpec();
    if (!found) return found.error();
    current = *found;
  }
  auto diff = DiffAtRevision(projectDir, tag, current);
  if (!diff) return diff.error();
  return (*diff)->Breaking;
}

Result<SDKRelease> RunSDK(std::stop_token ctx, const release::Config* cfg, bool dryRun,
                          std::ostream& out) {
  if (cfg == nullptr) return Errorf("release.RunSDK: config is nil");
  if (!cfg->SDK) return Errorf("release.RunSDK: sdk not configured in .nolk/release.yaml");
  const release::SDKConfig& section = *cfg->SDK;

  std::string projectDir = cfg->ProjectDir().empty() ? "." : cfg->ProjectDir();

  std::string version = cfg->VersionOverride();
  if (version.empty()) {
    auto v = release::DetermineVersion(projectDir);
    if (!v) return Wrap(v.error(), "release.RunSDK: failed to determine version");
    version = *v;
  }

  // The check also runs on a dry run, which can therefore fail on a breaking change.
  if (section.Diff.Enabled) {
    auto breaking = checkBreakingChanges(projectDir, section);
    if (!breaking) {
      out << "Warning: diff check failed: " << breaking.error().text() << "\n" << std::flush;
    } else if (*breaking) {
      if (section.Diff.FailOnBreaking)
        return Errorf("release.RunSDK: breaking API changes detected");
      out << "Warning: breaking API changes detected\n" << std::flush;
    }
  }

  SDKRelease rel{version, section.Languages, section.Output.empty() ? "sdk" : section.Output};
  if (dryRun) return rel;

  Config sdkCfg = toSDKConfig(section);
  // The run reports "sdk" as the output folder when the settings give none,
  // so that is where the clients go (not loose in the project folder).
  sdkCfg.Output = rel.Output;
  auto gen = New(projectDir, sdkCfg);
  // SetVersion also overwrites Package.Version, so the version settled above replaces the one
  // toSDKConfig copied.
  gen.SetVersion(version);
  if (auto st = gen.Generate(ctx, out); !st)
    return Wrap(st.error(), "release.RunSDK: generation failed");
  return rel;
}

}  // namespace nolk::sdk
