#include "release/publishers/chocolatey.h"

#include <cctype>

#include "base/files.h"
#include "base/paths.h"
#include "base/services.h"
#include "proc/proc.h"
#include "release/publishers/package_values.h"
#include "release/publishers/publish_steps.h"
#include "release/publishers/table.h"

namespace nolk::release::publishers {

namespace {

constexpr std::string_view kOp = "chocolatey.Publish";
constexpr std::string_view kDryOp = "chocolatey.dryRunPublish";
constexpr const char* kNuspecTemplate = "templates/chocolatey/package.nuspec.tmpl";
constexpr const char* kInstallTemplate = "templates/chocolatey/tools/chocolateyinstall.ps1.tmpl";

struct Plan : PackagePlan<ChocolateyConfig> {
  std::string packageName;
  base::TemplateData xmlData;  // the same, XML-escaped, for the nuspec
};

Status dryRunPublish(const Context& ctx, const Plan& p) {
  DryRunBlock b(ctx.Out(), "Chocolatey Publish");
  b.Begin();
  b.Label("Package", p.packageName);
  b.Label("Version", p.version);
  b.Label("Push", p.cfg.Push);
  b.Label("Repository", p.repository);
  b.Blank();
  if (auto st = ShowRenderedFile(b, kDryOp, "Generated package.nuspec:", kNuspecTemplate, p.xmlData);
      !st)
    return st;
  if (auto st =
          ShowRenderedFile(b, kDryOp, "Generated chocolateyinstall.ps1:", kInstallTemplate, p.data);
      !st)
    return st;
  b.Line(p.cfg.Push ? "Would push to Chocolatey community repo"
                    : "Would generate package files only (push=false)");
  b.End();
  return Ok();
}

Status pushToChocolatey(const Context& ctx, const Plan& p, const std::string& folder) {
  std::string key = base::Getenv("CHOCOLATEY_API_KEY");
  if (key.empty())
    return Errorf("{}: CHOCOLATEY_API_KEY environment variable is required for push", kOp);
  std::string nuspec = base::Join({folder, p.packageName + ".nuspec"});
  proc::Options pack = PassThrough(ctx);
  pack.argv = {"choco", "pack", nuspec, "-OutputDirectory", folder};
  if (auto c = proc::Run(pack); !c.ok())
    return Wrapf(c.status.error(), "{}: choco pack failed", kOp);
  // The runner's errors name no argument, so the key stays out of every message.
  std::string package = base::Join({folder, p.packageName + "." + p.version + ".nupkg"});
  proc::Options push = PassThrough(ctx);
  push.argv = {"choco",     "push", package, "--source", std::string(services::kChocolateyPush),
               "--api-key", key};
  if (auto c = proc::Run(push); !c.ok())
    return Wrapf(c.status.error(), "{}: choco push failed", kOp);
  Say(ctx, "Published to Chocolatey: " + std::string(services::kChocolateyGallery) + "/packages/" +
               p.packageName);
  return Ok();
}

Status executePublish(const Context& ctx, const Release& release, const Plan& p) {
  PackageSteps steps{
      .files = {{p.packageName + ".nuspec", "nuspec", kNuspecTemplate, &p.xmlData},
                {"tools/chocolateyinstall.ps1", "install script", kInstallTemplate, &p.data}}};
  // The package is always written: choco packs it from there.
  steps.folder = base::Join({release.ProjectDir, "dist", "chocolatey"});
  if (OfficialEnabled(p.cfg.Official) && !p.cfg.Official->Output.empty())
    steps.folder = OfficialOutputDir(*p.cfg.Official, release.ProjectDir, "chocolatey");
  steps.wrote = "Wrote Chocolatey package files: " + steps.folder;
  const std::string folder = steps.folder;
  if (auto st = PublishPackageFiles(ctx, kOp, std::move(steps)); !st) return st;
  if (p.cfg.Push) return pushToChocolatey(ctx, p, folder);
  return Ok();
}

}  // namespace

std::unique_ptr<Publisher> NewChocolateyPublisher() {
  return std::make_unique<ChocolateyPublisher>();
}

ChocolateyConfig parseChocolateyConfig(const Loose& extended) {
  ChocolateyConfig c;
  ReadString(extended, "package", &c.Package);
  ReadBool(extended, "push", &c.Push);
  c.Official = ReadOfficial(extended);
  return c;
}

std::string titleCase(std::string_view s) {
  std::string out(s);
  bool start = true;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    bool wordChar = std::isalnum(u) || c == '_' || u >= 0x80;
    if (start && std::islower(u)) c = static_cast<char>(std::toupper(u));
    start = !wordChar;
  }
  return out;
}

base::TemplateData chocolateyTemplateData(const std::string& projectName,
                                          const std::string& repository, const Release& release,
                                          const ChocolateyConfig& cfg) {
  base::TemplateData data = CommonTemplateData(projectName, repository, release);
  data.Set("PackageName", cfg.Package.empty() ? projectName : cfg.Package);
  data.Set("Title", titleCase(projectName) + " CLI");
  data.Set("Authors", repository.substr(0, repository.find('/')));
  data.Set("Tags", "cli " + projectName);
  return data;
}

Status ChocolateyPublisher::Publish(const Context& ctx, const Release& release,
                                    const PublisherConfig& pubCfg, const ReleaseConfig* relCfg,
                                    bool dryRun) const {
  Plan p;
  p.cfg = parseChocolateyConfig(pubCfg.Extended);
  // The install script is PowerShell run as administrator on the user's
  // machine: no value may close its quotes.
  auto names = ResolvePackageNames(kOp, release, relCfg, p.cfg.Package, "package");
  if (!names) return names.error();
  p.repository = names->repository;
  p.packageName = names->package;
  p.version = PackageVersion(release.Version);
  if (auto st = CheckVersion(kOp, p.version); !st) return st;
  p.data = chocolateyTemplateData(names->project, p.repository, release, p.cfg);
  p.xmlData = p.data;
  EscapeFields(p.xmlData,
               {"Description", "License", "Repository", "Version", "BinaryName", "Tag", "SourceWeb",
                "PackageName", "Title", "Authors", "Tags"},
               &XmlEscape);
  if (dryRun) return dryRunPublish(ctx, p);
  return executePublish(ctx, release, p);
}

}  // namespace nolk::release::publishers
