/*
 * Publishes a release by running the gh program. Publish first checks that gh is installed and
 * logged in, then settles the repository, and then either prints a preview or runs the create
 * command. Both ways build their arguments with buildCreateArgs, so the preview shows the flags
 * that a real run passes; artifact paths are added only for the real run. UploadArtifact stands
 * apart and adds one file to an existing release without the checks.
 */
#include "release/publishers/github.h"

#include <ostream>

#include "base/paths.h"
#include "base/services.h"
#include "base/strings.h"
#include "gh/program.h"

namespace nolk::release::publishers {

namespace {

proc::Options streams(proc::Output out, proc::Output err) {
  proc::Options o;
  o.out = out;
  o.err = err;
  return o;
}

// Probes run in nolk's own folder and do not take the stop token: they are
// short, and a probe must not be mistaken for the publishing step.
Status validateGhCli() {
  // Only the exit status counts here, so the output is thrown away. The next call merges stderr
  // into the captured text because that text is searched.
  auto version = gh::Exec({"--version"}, streams(proc::Output::kDiscard, proc::Output::kDiscard));
  if (!version.ok())
    return Errorf("github: gh CLI not found. Install it from {}", services::kInstallGh);
  auto auth = gh::Exec({"auth", "status"}, streams(proc::Output::kCapture, proc::Output::kMerge));
  // Both the status and the phrase are required. The search is case-sensitive, so "You are not
  // logged into any GitHub hosts." does not match even when gh exits with 0.
  if (!auth.ok() || auth.out.find("Logged in") == std::string::npos)
    return Error("github: not authenticated with gh CLI. Run 'gh auth login' first");
  return Ok();
}

void dryRunPublish(const Context& ctx, const Release& release, const PublisherConfig& pubCfg,
                   const std::string& repository) {
  DryRunBlock b(ctx.Out(), "GitHub Release");
  b.Begin();
  b.Label("Repository", repository);
  b.Label("Version", release.Version);
  b.Label("Draft", pubCfg.Draft);
  b.Label("Prerelease", pubCfg.Prerelease);
  b.Blank();
  b.Line("Would create release with command:");
  // The arguments are joined with plain spaces and no quoting, so a changelog of several lines
  // spreads over several lines here. The text is for reading only; the real run passes a list.
  b.Line("  gh " + base::JoinStrings(buildCreateArgs(release, pubCfg, repository), " "));
  b.Blank();
  // Without artifacts only the heading and list are skipped. Both Blank calls still run, which
  // leaves two blank lines before the changelog.
  if (!release.Artifacts.empty()) {
    b.Line("Would upload artifacts:");
    for (const auto& a : release.Artifacts) b.Item(base::BaseName(a.Path));
  }
  b.Blank();
  b.File("Changelog:", release.Changelog);
  b.End();
}

}  // namespace

std::unique_ptr<Publisher> NewGitHubPublisher() { return std::make_unique<GitHubPublisher>(); }

std::vector<std::string> buildCreateArgs(const Release& release, const PublisherConfig& pubCfg,
                                         const std::string& repository) {
  std::vector<std::string> args = {"release", "create", release.Version};
  if (!repository.empty()) {
    args.push_back("--repo");
    args.push_back(repository);
  }
  args.push_back("--title");
  args.push_back(release.Version);
  // Exactly one of the two notes flags is passed; with an empty changelog GitHub writes the notes
  // itself.
  if (!release.Changelog.empty()) {
    args.push_back("--notes");
    args.push_back(release.Changelog);
  } else {
    args.push_back("--generate-notes");
  }
  if (pubCfg.Draft) args.push_back("--draft");
  if (pubCfg.Prerelease) args.push_back("--prerelease");
  return args;
}

Status GitHubPublisher::Publish(const Context& ctx, const Release& release,
                                const PublisherConfig& pubCfg, const ReleaseConfig* relCfg,
                                bool dryRun) const {
  // Runs before dryRun is looked at, so a dry run also fails when gh is missing or logged out.
  if (auto st = validateGhCli(); !st) return st;
  auto repo = ResolveRepository(release, relCfg);
  if (!repo) return Wrap(repo.error(), "github.Publish: could not determine repository");
  if (dryRun) {
    dryRunPublish(ctx, release, pubCfg, *repo);
    return Ok();
  }
  auto args = buildCreateArgs(release, pubCfg, *repo);
  // Arguments that follow the version without a flag are the files gh attaches to the release.
  for (const auto& a : release.Artifacts) args.push_back(a.Path);
  // gh writes straight to the terminal, so text still buffered here would otherwise appear after
  // gh's output.
  ctx.Out().flush();
  proc::Options o = streams(proc::Output::kInherit, proc::Output::kInherit);
  o.dir = release.ProjectDir;
  o.stop = ctx.stop;
  auto c = gh::Exec(args, o);
  if (!c.ok()) return Wrap(c.status.error(), "github.Publish: gh release create failed");
  return Ok();
}

// The release for this version must already exist, since gh release upload only adds files to one.
// A missing gh shows up as the wrapped error below, as nothing is probed first.
Status UploadArtifact(const Context& ctx, const std::string& repo, const std::string& version,
                      const std::string& artifactPath) {
  ctx.Out().flush();
  proc::Options o = streams(proc::Output::kInherit, proc::Output::kInherit);
  o.stop = ctx.stop;
  auto c = gh::Exec({"release", "upload", version, artifactPath, "--repo", repo}, o);
  if (!c.ok())
    return Wrapf(c.status.error(), "github.UploadArtifact: failed to upload {}", artifactPath);
  return Ok();
}

}  // namespace nolk::release::publishers
