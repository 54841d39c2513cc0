#include "release/publishers/aur.h"

#include "base/files.h"
#include "base/paths.h"
#include "base/services.h"
#include "git/program.h"
#include "release/publishers/package_values.h"
#include "release/publishers/publish_steps.h"
#include "release/publishers/table.h"

namespace nolk::release::publishers {

namespace {

constexpr std::string_view kOp = "aur.Publish";
constexpr std::string_view kDryOp = "aur.dryRunPublish";
constexpr const char* kPkgbuildTemplate = "templates/aur/PKGBUILD.tmpl";
constexpr const char* kSrcinfoTemplate = "templates/aur/.SRCINFO.tmpl";

struct Plan : PackagePlan<AURConfig> {
  std::string packageName;  // without "-bin"
};

Status dryRunPublish(const Context& ctx, const Plan& p) {
  DryRunBlock b(ctx.Out(), "AUR Publish");
  b.Begin();
  b.Label("Package", p.packageName + "-bin");
  b.Label("Version", p.version);
  b.Label("Maintainer", p.cfg.Maintainer);
  b.Label("Repository", p.repository);
  b.Blank();
  if (auto st = ShowRenderedFile(b, kDryOp, "Generated PKGBUILD:", kPkgbuildTemplate, p.data); !st)
    return st;
  if (auto st = ShowRenderedFile(b, kDryOp, "Generated .SRCINFO:", kSrcinfoTemplate, p.data); !st)
    return st;
  b.Line("Would push to AUR: " + aurRemote(p.packageName));
  b.End();
  return Ok();
}

// An existing package is cloned; a package that does not exist yet (or a
// remote without access) starts as a new repository, and the push decides.
Status cloneOrInit(const Context& ctx, const std::string& remote, const std::string& dir) {
  if (git::Exec("", {"clone", remote, dir}, Discarded(ctx)).ok()) {
    // A package that does not exist yet clones as an empty repository whose
    // branch follows the user's default; the AUR takes only master.
    if (!git::Exec(dir, {"rev-parse", "--verify", "--quiet", "HEAD"}, Discarded(ctx)).ok())
      git::Exec(dir, {"symbolic-ref", "HEAD", "refs/heads/master"}, Discarded(ctx));
    return Ok();
  }
  if (auto c = git::Exec("", {"init", "-b", "master", dir}, Discarded(ctx)); !c.ok())
    return Wrapf(c.status.error(), "{}: failed to initialize repo", kOp);
  if (auto c = git::Exec("", {"-C", dir, "remote", "add", "origin", remote}, Discarded(ctx));
      !c.ok())
    return Wrapf(c.status.error(), "{}: failed to add remote", kOp);
  return Ok();
}

Status executePublish(const Context& ctx, const Release& release, const Plan& p) {
  PackageSteps steps{.files = {{"PKGBUILD", "PKGBUILD", kPkgbuildTemplate, &p.data},
                                {".SRCINFO", ".SRCINFO", kSrcinfoTemplate, &p.data}}};
  const std::string remote = aurRemote(p.packageName);
  if (OfficialEnabled(p.cfg.Official)) {
    // Files for an official package take the place of the push.
    steps.folder = OfficialOutputDir(*p.cfg.Official, release.ProjectDir, "aur");
    steps.wrote = "Wrote AUR files: " + steps.folder;
  } else {
    PackageRepo aur;
    aur.tempPrefix = "aur-package-";
    aur.cloning = "Cloning AUR package " + p.packageName + "-bin...";
    aur.clone = [&](const std::string& dir) { return cloneOrInit(ctx, remote, dir); };
    aur.message = "Update to " + p.version;
    aur.pushArgs = {"push", "origin", "master"};
    aur.done = "Published to AUR: https://" + std::string(services::kAurHost) + "/packages/" +
               p.packageName + "-bin";
    steps.repo = std::move(aur);
  }
  return PublishPackageFiles(ctx, kOp, std::move(steps));
}

}  // namespace

std::unique_ptr<Publisher> NewAURPublisher() { return std::make_unique<AURPublisher>(); }

AURConfig parseAURConfig(const Loose& extended) {
  AURConfig c;
  ReadString(extended, "package", &c.Package);
  ReadString(extended, "maintainer", &c.Maintainer);
  c.Official = ReadOfficial(extended);
  return c;
}

std::string aurRemote(const std::string& packageName) {
  return "ssh://aur@" + std::string(services::kAurHost) + "/" + packageName + "-bin.git";
}

base::TemplateData aurTemplateData(const std::string& projectName, const std::string& repository,
                                   const Release& release, const AURConfig& cfg) {
  base::TemplateData data = CommonTemplateData(projectName, repository, release);
  data.Set("PackageName", cfg.Package.empty() ? projectName : cfg.Package);
  data.Set("Maintainer", cfg.Maintainer);
  data.Set("TagPrefix", TagPrefix(release.Version));
  return data;
}

Status AURPublisher::Publish(const Context& ctx, const Release& release,
                             const PublisherConfig& pubCfg, const ReleaseConfig* relCfg,
                             bool dryRun) const {
  Plan p;
  p.cfg = parseAURConfig(pubCfg.Extended);
  if (p.cfg.Maintainer.empty())
    return Errorf("{}: maintainer is required (set publish.aur.maintainer in config)", kOp);
  // The PKGBUILD is a shell script that makepkg runs: names stand unquoted
  // in it, and no value may close a quote or expand.
  auto names = ResolvePackageNames(kOp, release, relCfg, p.cfg.Package, "package");
  if (!names) return names.error();
  p.repository = names->repository;
  p.packageName = names->package;
  p.version = PackageVersion(release.Version);
  if (auto st = CheckText(kOp, "maintainer", p.cfg.Maintainer); !st) return st;
  if (auto st = CheckVersion(kOp, p.version); !st) return st;
  p.data = aurTemplateData(names->project, p.repository, release, p.cfg);
  if (dryRun) return dryRunPublish(ctx, p);
  return executePublish(ctx, release, p);
}

}  // namespace nolk::release::publishers
