/*
 * Publishes a Scoop manifest for a release. Publish checks the settings and gathers the values in
 * a Plan, then hands it either to the preview or to the real run, so both work from the same data.
 * The real run describes the steps, an optional folder and an optional bucket repository, and
 * leaves rendering, writing and committing to PublishPackageFiles.
 */
#include "release/publishers/scoop.h"

#include <sys/stat.h>

#include <cerrno>

#include "base/files.h"
#include "base/paths.h"
#include "release/publishers/package_values.h"
#include "release/publishers/publish_steps.h"
#include "release/publishers/table.h"

namespace nolk::release::publishers {

namespace {

constexpr std::string_view kOp = "scoop.Publish";
constexpr std::string_view kDryOp = "scoop.dryRunPublish";
constexpr const char* kManifestTemplate = "templates/scoop/manifest.json.tmpl";

struct Plan : PackagePlan<ScoopConfig> {
  std::string packageName;
  std::string fileName;  // tool.json
};

Status dryRunPublish(const Context& ctx, const Plan& p) {
  DryRunBlock b(ctx.Out(), "Scoop Publish");
  b.Begin();
  b.Label("Package", p.packageName);
  b.Label("Version", p.version);
  b.Label("Bucket", p.cfg.Bucket);
  b.Label("Repository", p.repository);
  b.Blank();
  if (auto st = ShowRenderedFile(b, kDryOp, "Generated manifest.json:", kManifestTemplate, p.data);
      !st)
    return st;
  ShowPackageDestinations(b, "bucket", p.cfg.Bucket, p.cfg.Official, "scoop");
  b.End();
  return Ok();
}

// Any answer but "does not exist" counts as the bucket having the folder.
bool hasBucketFolder(const std::string& path) {
  struct stat st;
  // errno is read just after stat has failed. A permission error therefore gives true, and the
  // manifest still goes to the bucket folder.
  return ::stat(path.c_str(), &st) == 0 || errno != ENOENT;
}

Status executePublish(const Context& ctx, const Release& release, const Plan& p) {
  // The steps point at p.data, so the plan must outlive the call.
  PackageSteps steps{.files = {{p.fileName, "manifest", kManifestTemplate, &p.data}}};
  if (OfficialEnabled(p.cfg.Official)) {
    steps.folder = OfficialOutputDir(*p.cfg.Official, release.ProjectDir, "scoop");
    steps.wrote = "Wrote Scoop manifest for official PR: " + base::Join({steps.folder, p.fileName});
  }
  if (p.cfg.Bucket.empty()) return PublishPackageFiles(ctx, kOp, std::move(steps));
  PackageRepo bucket = GhPackageRepo(ctx, kOp, "bucket", p.cfg.Bucket);
  bucket.tempPrefix = "scoop-bucket-";
  // Runs on the finished clone, because the layout is unknown before: tool.json lands in bucket/
  // if that folder is there, else at the root.
  bucket.folder = [](const std::string& clone) -> Result<std::string> {
    std::string dir = base::Join({clone, "bucket"});
    return hasBucketFolder(dir) ? dir : clone;
  };
  bucket.message = "Update " + p.packageName + " to " + p.version;
  bucket.done = "Updated Scoop bucket: " + p.cfg.Bucket;
  steps.repo = std::move(bucket);
  return PublishPackageFiles(ctx, kOp, std::move(steps));
}

}  // namespace

std::unique_ptr<Publisher> NewScoopPublisher() { return std::make_unique<ScoopPublisher>(); }

ScoopConfig parseScoopConfig(const Loose& extended) {
  ScoopConfig c;
  ReadString(extended, "bucket", &c.Bucket);
  c.Official = ReadOfficial(extended);
  return c;
}

base::TemplateData scoopTemplateData(const std::string& projectName, const std::string& repository,
                                     const Release& release) {
  base::TemplateData data = CommonTemplateData(projectName, repository, release);
  data.Set("PackageName", projectName);
  data.Set("TagPrefix", TagPrefix(release.Version));
  // Escaping comes after the last Set, so PackageName and TagPrefix are covered; a text set later,
  // or missing from this list, would enter the JSON raw, and a second pass would escape twice.
  EscapeFields(data,
               {"PackageName", "Description", "Repository", "Version", "License", "BinaryName",
                "Tag", "TagPrefix", "SourceWeb"},
               &JsonEscape);
  return data;
}

Status ScoopPublisher::Publish(const Context& ctx, const Release& release,
                               const PublisherConfig& pubCfg, const ReleaseConfig* relCfg,
                               bool dryRun) const {
  Plan p;
  p.cfg = parseScoopConfig(pubCfg.Extended);
  // Either destination is enough; with neither there would be nothing to publish.
  if (p.cfg.Bucket.empty() && !OfficialEnabled(p.cfg.Official))
    return Errorf("{}: bucket is required (set publish.scoop.bucket in config)", kOp);
  auto repo = ResolvePackageRepository(kOp, release, relCfg);
  if (!repo) return repo.error();
  p.repository = *repo;
  p.packageName = ResolveProjectName(relCfg, p.repository);
  p.version = PackageVersion(release.Version);
  p.data = scoopTemplateData(p.packageName, p.repository, release);
  // The file name takes the plain package name, not the escaped one inside p.data.
  p.fileName = p.packageName + ".json";
  // Branching this late lets a dry run report the same setting and repository errors as a real
  // one.
  if (dryRun) return dryRunPublish(ctx, p);
  return executePublish(ctx, release, p);
}

}  // namespace nolk::release::publishers
