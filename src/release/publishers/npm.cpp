/*
 * Publishes an npm wrapper package, or shows in a dry run what would be published.
 * NpmPublisher::Publish reads the settings, resolves the repository and gathers names, version and
 * template values into one Plan, which dryRunPublish or executePublish then takes unchanged. The
 * dry run renders only package.json and needs no token. The real run builds the package in a
 * temporary folder, adds an .npmrc and starts npm there.
 */
#include "release/publishers/npm.h"

#include "base/files.h"
#include "base/paths.h"
#include "base/services.h"
#include "proc/proc.h"
#include "release/publishers/package_values.h"
#include "release/publishers/publish_steps.h"
#include "release/publishers/table.h"

namespace nolk::release::publishers {

namespace {

constexpr std::string_view kOp = "npm.Publish";
constexpr const char* kPackageTemplate = "templates/npm/package.json.tmpl";
constexpr const char* kInstallTemplate = "templates/npm/install.js.tmpl";
constexpr const char* kRunTemplate = "templates/npm/run.js.tmpl";

// binaryName holds the result of npmProjectName, which also fills the ProjectName template field.
struct Plan : PackagePlan<NpmConfig> {
  std::string binaryName;
};

Status dryRunPublish(const Context& ctx, const Plan& p) {
  DryRunBlock b(ctx.Out(), "npm Publish");
  b.Begin();
  b.Label("Package", p.cfg.Package);
  b.Label("Version", p.version);
  b.Label("Access", p.cfg.Access);
  b.Label("Repository", p.repository);
  b.Label("Binary", p.binaryName);
  b.Blank();
  if (auto st =
          ShowRenderedFile(b, "npm.dryRunPublish", "Generated package.json:", kPackageTemplate, p.data);
      !st)
    return st;
  b.Line("Would run: npm publish --access " + p.cfg.Access);
  b.End();
  return Ok();
}

// Inside this unnamed namespace the name hides the PackageFile of publish_steps.h, whose steps
// take a different struct.
struct PackageFile {
  const char* tmpl;
  const char* path;  // inside the package
  const char* what;  // for messages
  mode_t mode;
};

// Paths below bin rely on the folder that executePublish makes before its loop; another subfolder
// would need its own MkdirAll. run.js gets the execute bits because it is the launcher.
constexpr PackageFile kFiles[] = {
    {kPackageTemplate, "package.json", "package.json", 0644},
    {kInstallTemplate, "install.js", "install.js", 0644},
    {kRunTemplate, "bin/run.js", "run.js", 0755},
};

// The token is checked before anything is created, so a run without NPM_TOKEN leaves no files
// behind. Each later failure returns before npm starts.
Status executePublish(const Context& ctx, const Plan& p) {
  std::string token = base::Getenv("NPM_TOKEN");
  if (token.empty()) return Errorf("{}: NPM_TOKEN environment variable is required", kOp);
  auto tmp = base::ScopedTempDir::Make("npm-publish-");
  if (!tmp) return Wrapf(tmp.error(), "{}: failed to create temp directory", kOp);
  // A reference into tmp, which therefore has to live until npm has returned.
  const std::string& dir = tmp->path();
  if (auto st = base::MkdirAll(base::Join({dir, "bin"}), 0755); !st)
    return Wrapf(st.error(), "{}: failed to create bin directory", kOp);
  for (const auto& f : kFiles) {
    auto text = renderTemplate(Templates(), f.tmpl, p.data);
    if (!text) return Wrapf(text.error(), "{}: failed to render {}", kOp, f.what);
    if (auto st = base::WriteFile(base::Join({dir, f.path}), *text, f.mode); !st)
      return Wrapf(st.error(), "{}: failed to write {}", kOp, f.what);
  }
  // npm expands ${NPM_TOKEN} when it reads the file: the token itself is
  // never written to disk.
  std::string npmrc = "//" + std::string(services::kNpmRegistryHost) + "/:_authToken=${NPM_TOKEN}\n";
  if (auto st = base::WriteFile(base::Join({dir, ".npmrc"}), npmrc, 0600); !st)
    return Wrapf(st.error(), "{}: failed to write .npmrc", kOp);
  Say(ctx, "Publishing " + p.cfg.Package + "@" + p.version + " to npm...");
  // npm publishes the package in its working directory and reads the .npmrc there, so o.dir must
  // be the folder just filled. The variable named in .npmrc is passed along in o.env.
  proc::Options o = PassThrough(ctx);
  o.argv = {"npm", "publish", "--access", p.cfg.Access};
  o.dir = dir;
  o.env = {{"NPM_TOKEN", token}};
  if (auto c = proc::Run(o); !c.ok()) return Wrapf(c.status.error(), "{}: npm publish failed", kOp);
  Say(ctx, "Published " + p.cfg.Package + "@" + p.version + " to npm");
  Say(ctx, "  " + std::string(services::kNpmWeb) + "/package/" + p.cfg.Package);
  return Ok();
}

}  // namespace

std::unique_ptr<Publisher> NewNpmPublisher() { return std::make_unique<NpmPublisher>(); }

NpmConfig parseNpmConfig(const Loose& extended) {
  NpmConfig c;
  ReadString(extended, "package", &c.Package);
  ReadString(extended, "access", &c.Access);
  return c;
}

std::string npmProjectName(const ReleaseConfig* relCfg, const std::string& package) {
  std::string name = relCfg ? relCfg->GetProjectName() : "";
  if (!name.empty()) return name;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so "tool" stays whole; for
  // "@acme/tool" the slash is at 5 and the text from 6 on is "tool".
  return package.substr(package.rfind('/') + 1);
}

base::TemplateData npmTemplateData(const NpmConfig& cfg, const std::string& projectName,
                                   const std::string& repository, const Release& release) {
  base::TemplateData data = CommonTemplateData(projectName, repository, release);
  data.Set("Package", cfg.Package);
  data.Set("ProjectName", projectName);
  data.Set("Access", cfg.Access);
  // Escaping comes after the last Set because it replaces the stored texts; a value set later
  // would reach the templates raw, and a second pass would escape the backslashes again. A new
  // text field for the templates must be added to this list.
  EscapeFields(data,
               {"Package", "Version", "Description", "License", "Repository", "BinaryName",
                "ProjectName", "Access", "Tag", "SourceWeb"},
               &JsonEscape);
  return data;
}

// The package name is checked first because npmProjectName may fall back to it. The repository is
// resolved before the dry run branches off, so a bad one fails in both modes.
Status NpmPublisher::Publish(const Context& ctx, const Release& release,
                             const PublisherConfig& pubCfg, const ReleaseConfig* relCfg,
                             bool dryRun) const {
  Plan p;
  p.cfg = parseNpmConfig(pubCfg.Extended);
  if (p.cfg.Package.empty())
    return Errorf("{}: package name is required (set publish.npm.package in config)", kOp);
  auto repo = ResolvePackageRepository(kOp, release, relCfg);
  if (!repo) return repo.error();
  p.repository = *repo;
  p.binaryName = npmProjectName(relCfg, p.cfg.Package);
  p.version = PackageVersion(release.Version);
  p.data = npmTemplateData(p.cfg, p.binaryName, p.repository, release);
  if (dryRun) return dryRunPublish(ctx, p);
  return executePublish(ctx, p);
}

}  // namespace nolk::release::publishers
