/*
 * Turns release settings into built, archived and checksummed files and hands them to the
 * configured publishers. Run works out the version and the changelog, calls buildArtifacts, then
 * takes the publisher entries in order, converting an entry's settings to loose values before its
 * publisher is called. Errors before the build is done come back without a release; a publisher
 * error comes back with one, because the files in dist exist by then. The dry-run flag reaches the
 * publishers alone, so a dry run still builds.
 */
#include "release/release.h"

#include "base/paths.h"
#include "build/archive.h"
#include "build/builders/builders.h"
#include "build/config.h"
#include "build/discovery.h"
#include "git/program.h"
#include "release/changelog.h"
#include "release/publishers/table.h"

namespace nolk::release {

publishers::Loose toAnySlice(const std::vector<std::string>& items) {
  publishers::Loose list = publishers::Loose::array();
  for (const auto& item : items) list.push_back(item);
  return list;
}

// Empty texts, empty lists and a false Push leave no key, so a reader can tell unset from set.
// Type, Prerelease and Draft are left out because Run passes them to NewPublisherConfig
// separately.
publishers::Loose buildExtendedConfig(const PublisherConfig& p) {
  publishers::Loose ext = publishers::Loose::object();
  auto text = [&](const char* key, const std::string& value) {
    if (!value.empty()) ext[key] = value;
  };
  auto list = [&](const char* key, const std::vector<std::string>& value) {
    if (!value.empty()) ext[key] = toAnySlice(value);
  };
  text("config", p.Config);
  list("formats", p.Formats);
  list("platforms", p.Platforms);
  text("registry", p.Registry);
  text("image", p.Image);
  text("dockerfile", p.Dockerfile);
  list("tags", p.Tags);
  if (!p.BuildArgs.empty()) {
    publishers::Loose args = publishers::Loose::object();
    for (const auto& [k, v] : p.BuildArgs) args[k] = v;
    ext["build_args"] = std::move(args);
  }
  text("package", p.Package);
  text("access", p.Access);
  text("tap", p.Tap);
  text("formula", p.Formula);
  text("bucket", p.Bucket);
  text("maintainer", p.Maintainer);
  if (p.Push) ext["push"] = true;
  if (p.Official) {
    // A present but disabled Official is still written, as {"enabled": false}; an output folder is
    // added when one is given.
    publishers::Loose off = {{"enabled", p.Official->Enabled}};
    if (!p.Official->Output.empty()) off["output"] = p.Official->Output;
    ext["official"] = std::move(off);
  }
  return ext;
}

Result<std::unique_ptr<build::Builder>> getBuilder(const std::string& projectType) {
  if (projectType == build::kProjectTypeGo)
    return std::unique_ptr<build::Builder>(std::make_unique<build::builders::GoBuilder>());
  if (projectType == build::kProjectTypeWails)
    return std::unique_ptr<build::Builder>(std::make_unique<build::builders::WailsBuilder>());
  if (projectType == build::kProjectTypePHP) return Error("PHP builder not yet implemented");
  if (projectType == build::kProjectTypeNode) return Error("Node.js builder not yet implemented");
  return Errorf("unsupported project type: {}", projectType);
}

Result<std::unique_ptr<publishers::Publisher>> getPublisher(const std::string& type) {
  auto pub = publishers::NewPublisher(type);
  if (!pub) return Errorf("unsupported publisher type: {}", type);
  return pub;
}

Result<std::vector<build::Artifact>> buildArtifacts(const Context& ctx, const Config& cfg,
                                                    const std::string& projectDir,
                                                    const std::string& version) {
  auto buildCfg = build::LoadConfig(projectDir);
  if (!buildCfg) return Wrap(buildCfg.error(), "failed to load build config");

  // The first list with entries wins: release settings, then build settings, then the defaults.
  std::vector<build::Target> targets;
  for (const auto& t : cfg.Build.Targets) targets.push_back({t.OS, t.Arch});
  if (targets.empty()) targets = buildCfg->ToTargets();
  if (targets.empty())
    for (const auto& t : DefaultTargets()) targets.push_back({t.OS, t.Arch});

  // Falls back from the release project name to the build binary, the build project name and last
  // the folder: /src/tool gives tool.
  std::string name = cfg.Project.Name;
  if (name.empty()) name = buildCfg->Project.Binary;
  if (name.empty()) name = buildCfg->Project.Name;
  if (name.empty()) name = base::BaseName(projectDir);

  std::string outputDir = base::Join({projectDir, "dist"});

  // Detecting the type and finding a builder come before Build, so an unsupported project fails
  // before dist is made.
  auto type = build::PrimaryType(projectDir);
  if (!type) return Wrap(type.error(), "failed to detect project type");
  auto builder = getBuilder(*type);
  if (!builder) return builder.error();

  build::Config input;
  input.ProjectDir = projectDir;
  input.OutputDir = outputDir;
  input.Name = name;
  input.Version = version;
  input.LDFlags = buildCfg->Build.LDFlags;

  build::Context bctx;
  bctx.stop = ctx.stop;
  bctx.out = &ctx.Out();
  // Each stage works on the list of the one before: the checksums are of the archives, not of the
  // bare binaries.
  auto built = (*builder)->Build(bctx, input, targets);
  if (!built.ok()) return Wrap(built.status.error(), "build failed");
  auto archived = build::ArchiveAll(built.artifacts);
  if (!archived.ok()) return Wrap(archived.status.error(), "archive failed");
  auto summed = build::ChecksumAll(archived.artifacts);
  if (!summed.ok()) return Wrap(summed.status.error(), "checksum failed");
  std::string checksumPath = base::Join({outputDir, build::kChecksumFileName});
  if (auto st = build::WriteChecksumFile(summed.artifacts, checksumPath); !st)
    return Wrap(st.error(), "failed to write checksums file");

  // The list is moved out once the checksum file has been written from it. That file goes last,
  // with no platform or checksum, and so is not listed in itself.
  std::vector<build::Artifact> out = std::move(summed.artifacts);
  out.push_back({checksumPath, "", "", ""});
  return out;
}

namespace {

// Whether git knows ref as a commit, so that a changelog range ending there resolves.
bool refResolves(const std::string& dir, const std::string& ref) {
  proc::Options o;
  o.out = proc::Output::kDiscard;
  o.err = proc::Output::kDiscard;
  // The ^{commit} suffix follows an annotated tag to its commit and fails for a name that leads to
  // none.
  return git::Exec(dir, {"rev-parse", "--verify", "--quiet", ref + "^{commit}"}, o).ok();
}

}  // namespace

RunResult Run(const Context& ctx, const Config* cfg, bool dryRun) {
  if (!cfg) return {std::nullopt, Error("release.Run: config is nil")};
  // An absolute path keeps the artifact paths valid for child programs started in another folder.
  std::string projectDir = base::Abs(cfg->ProjectDir().empty() ? "." : cfg->ProjectDir());

  // An override is taken as it stands: 1.2.3 gets no leading v.
  std::string version = cfg->VersionOverride();
  if (version.empty()) {
    auto v = DetermineVersion(projectDir);
    if (!v) return {std::nullopt, Wrap(v.error(), "release.Run: failed to determine version")};
    version = *v;
  }

  // A tag that does not exist yet is the usual reason this fails, and needs
  // no word; any other reason is said before the plain notes stand in.
  std::string changelog;
  if (auto text = Generate(projectDir, "", version)) {
    changelog = *text;
  } else {
    changelog = "Release " + version;
    if (refResolves(projectDir, version)) {
      ctx.Out() << "Warning: " << text.error().text() << "; using the release notes "
                << Quote(changelog) << "\n";
    }
  }

  auto artifacts = buildArtifacts(ctx, *cfg, projectDir, version);
  if (!artifacts) return {std::nullopt, Wrap(artifacts.error(), "release.Run: build failed")};

  Release release = publishers::NewRelease(version, *artifacts, changelog, projectDir);
  if (!cfg->Publishers.empty()) {
    const publishers::Release pubRelease = publishers::NewRelease(version, *artifacts, changelog, projectDir);
    for (const auto& entry : cfg->Publishers) {
      auto pub = getPublisher(entry.Type);
      // The result takes a copy of release, so a caller can still see what was built. Entries
      // before this one have had their turn, and nothing here undoes them.
      if (!pub) return {release, Wrap(pub.error(), "release.Run")};
      auto pubCfg = publishers::NewPublisherConfig(entry.Type, entry.Prerelease, entry.Draft,
                                                   buildExtendedConfig(entry));
      // Buffered lines go out first, so text a publisher's child program writes straight to the
      // terminal cannot land ahead of them.
      ctx.Out().flush();
      if (auto st = (*pub)->Publish(ctx, pubRelease, pubCfg, cfg, dryRun); !st)
        return {release, Wrapf(st.error(), "release.Run: publish to {} failed", entry.Type)};
    }
  }
  return {release, Ok()};
}

}  // namespace nolk::release
