/*
 * Renders one Ruby formula from a release and describes where it should go: a folder for an
 * official submission, a tap repository, or both. Publish parses the settings, insists on at least
 * one destination, checks the names and version, and gathers the results in a Plan before anything
 * is shown or written. The dry run and the real run both work from that Plan, so they use the same
 * template data. The real run fills in PackageSteps and leaves the writing, cloning and committing
 * to PublishPackageFiles.
 */
#include "release/publishers/homebrew.h"

#include <cctype>

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "release/publishers/package_values.h"
#include "release/publishers/publish_steps.h"
#include "release/publishers/table.h"

namespace nolk::release::publishers {

namespace {

constexpr std::string_view kOp = "homebrew.Publish";
constexpr std::string_view kDryOp = "homebrew.dryRunPublish";
constexpr const char* kFormulaTemplate = "templates/homebrew/formula.rb.tmpl";

struct Plan : PackagePlan<HomebrewConfig> {
  std::string formulaClass;
  std::string fileName;  // mytool.rb
};

Status dryRunPublish(const Context& ctx, const Plan& p) {
  DryRunBlock b(ctx.Out(), "Homebrew Publish");
  b.Begin();
  b.Label("Formula", p.formulaClass);
  b.Label("Version", p.version);
  b.Label("Tap", p.cfg.Tap);
  b.Label("Repository", p.repository);
  b.Blank();
  if (auto st = ShowRenderedFile(b, kDryOp, "Generated formula.rb:", kFormulaTemplate, p.data); !st)
    return st;
  ShowPackageDestinations(b, "tap", p.cfg.Tap, p.cfg.Official, "homebrew");
  b.End();
  return Ok();
}

Status executePublish(const Context& ctx, const Release& release, const Plan& p) {
  // The step keeps a pointer to p.data, so the Plan has to outlive the PublishPackageFiles call;
  // Publish holds it on its stack until then.
  PackageSteps steps{.files = {{p.fileName, "formula", kFormulaTemplate, &p.data}}};
  if (OfficialEnabled(p.cfg.Official)) {
    steps.folder = OfficialOutputDir(*p.cfg.Official, release.ProjectDir, "homebrew");
    steps.wrote = "Wrote Homebrew formula for official PR: " + base::Join({steps.folder, p.fileName});
  }
  // An empty tap gets here only with the official option on, since Publish refuses a release with
  // neither. steps.repo stays unset.
  if (p.cfg.Tap.empty()) return PublishPackageFiles(ctx, kOp, std::move(steps));
  PackageRepo tap = GhPackageRepo(ctx, kOp, "tap", p.cfg.Tap);
  tap.tempPrefix = "homebrew-tap-";
  // Receives the clone's path and returns the folder for the formula, creating Formula for a tap
  // that has none yet.
  tap.folder = [](const std::string& clone) -> Result<std::string> {
    std::string dir = base::Join({clone, "Formula"});
    if (auto st = base::MkdirAll(dir, 0755); !st)
      return Wrapf(st.error(), "{}: failed to create Formula directory", kOp);
    return dir;
  };
  tap.message = "Update " + p.formulaClass + " to " + p.version;
  tap.done = "Updated Homebrew tap: " + p.cfg.Tap;
  steps.repo = std::move(tap);
  return PublishPackageFiles(ctx, kOp, std::move(steps));
}

}  // namespace

std::unique_ptr<Publisher> NewHomebrewPublisher() { return std::make_unique<HomebrewPublisher>(); }

HomebrewConfig parseHomebrewConfig(const Loose& extended) {
  HomebrewConfig c;
  ReadString(extended, "tap", &c.Tap);
  ReadString(extended, "formula", &c.Formula);
  c.Official = ReadOfficial(extended);
  return c;
}

std::string toFormulaClass(std::string_view name) {
  std::string out;
  for (const std::string& part : base::Split(name, "-")) {
    // Leading, trailing and doubled hyphens give empty parts, and part[0] needs a character:
    // "a--b" becomes "AB".
    if (part.empty()) continue;
    // toupper is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the cast.
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(part[0])));
    out += part.substr(1);
  }
  return out;
}

base::TemplateData homebrewTemplateData(const std::string& projectName,
                                        const std::string& repository, const Release& release,
                                        const HomebrewConfig& cfg) {
  base::TemplateData data = CommonTemplateData(projectName, repository, release);
  data.Set("FormulaClass", toFormulaClass(cfg.Formula.empty() ? projectName : cfg.Formula));
  return data;
}

Status HomebrewPublisher::Publish(const Context& ctx, const Release& release,
                                  const PublisherConfig& pubCfg, const ReleaseConfig* relCfg,
                                  bool dryRun) const {
  Plan p;
  p.cfg = parseHomebrewConfig(pubCfg.Extended);
  if (p.cfg.Tap.empty() && !OfficialEnabled(p.cfg.Official))
    return Errorf("{}: tap is required (set publish.homebrew.tap in config)", kOp);
  // The formula is Ruby: keep every value from closing its string or
  // interpolating code.
  auto names = ResolvePackageNames(kOp, release, relCfg, p.cfg.Formula, "formula");
  if (!names) return names.error();
  p.repository = names->repository;
  // Checked in the form the formula will contain: "v1.2.3" has become "1.2.3" by then.
  p.version = PackageVersion(release.Version);
  if (auto st = CheckVersion(kOp, p.version); !st) return st;
  p.data = homebrewTemplateData(names->project, p.repository, release, p.cfg);
  // Dereferenced without a test because homebrewTemplateData sets FormulaClass on every path.
  p.formulaClass = *p.data.Text("FormulaClass");
  // Built from the class name, so hyphens are lost: "my-tool" gives MyTool and then mytool.rb.
  p.fileName = base::ToLower(p.formulaClass) + ".rb";
  if (dryRun) return dryRunPublish(ctx, p);
  return executePublish(ctx, release, p);
}

}  // namespace nolk::release::publishers
