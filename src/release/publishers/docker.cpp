/*
 * Turns a release's loose settings into one `docker buildx build --push` command and either prints
 * it or runs it. Publish probes the CLI, parses the settings and checks that the Dockerfile exists
 * before the dry run and the real run part ways. Both branches then resolve the tags and pass them
 * to buildBuildxArgs, so the printed command carries the same arguments as the one that runs.
 * Version placeholders stay unfilled in the config and are replaced only when tags and arguments
 * are built.
 */
#include "release/publishers/docker.h"

#include <sys/stat.h>

#include "base/paths.h"
#include "base/services.h"
#include "base/strings.h"
#include "proc/proc.h"
#include "release/publishers/publish_steps.h"
#include "release/publishers/table.h"

namespace nolk::release::publishers {

namespace {

constexpr size_t kLabelWidth = 15;

// Text without a placeholder comes back unchanged: with version "1.2.3", "latest" stays "latest"
// and "{{.Version}}-slim" becomes "1.2.3-slim".
std::string fillVersion(const std::string& text, const std::string& version) {
  return base::ReplaceAll(base::ReplaceAll(text, "{{.Version}}", version), "{{Version}}", version);
}

// The probe runs without the stop token and in nolk's own folder.
Status validateDockerCli() {
  proc::Options o;
  o.argv = {"docker", "--version"};
  o.out = proc::Output::kDiscard;
  o.err = proc::Output::kDiscard;
  if (!proc::Run(o).ok())
    return Errorf("docker: docker CLI not found. Install it from {}", services::kInstallDocker);
  return Ok();
}

// Called for a real publish only, since it may start or create a builder. A builder that
// bootstraps is reused; a new one is created only when inspect fails.
Status ensureBuildx(const Context& ctx) {
  proc::Options o = Discarded(ctx);
  o.argv = {"docker", "buildx", "version"};
  if (!proc::Run(o).ok())
    return Errorf("docker: buildx is not available. Install it from {}", services::kInstallBuildx);
  o.argv = {"docker", "buildx", "inspect", "--bootstrap"};
  if (proc::Run(o).ok()) return Ok();
  proc::Options create = PassThrough(ctx);
  // --use makes the new builder the current one, which the later `buildx build` needs because it
  // names no builder itself.
  create.argv = {"docker", "buildx", "create", "--use", "--bootstrap"};
  if (auto c = proc::Run(create); !c.ok())
    return Wrap(c.status.error(), "docker: failed to create buildx builder");
  return Ok();
}

void dryRunPublish(const Context& ctx, const Release& release, const DockerConfig& cfg) {
  DryRunBlock b(ctx.Out(), "Docker Build & Push", kLabelWidth);
  b.Begin();
  b.Label("Version", release.Version);
  b.Label("Registry", cfg.Registry);
  b.Label("Image", cfg.Image);
  b.Label("Dockerfile", cfg.Dockerfile);
  b.Label("Platforms", base::JoinStrings(cfg.Platforms, ", "));
  b.Blank();
  b.Line("Tags to be applied:");
  auto tags = resolveTags(cfg.Tags, release.Version);
  for (const auto& t : tags) b.Item(buildFullTag(cfg.Registry, cfg.Image, t));
  b.Blank();
  b.Line("Would execute command:");
  b.Line("  docker " + base::JoinStrings(buildBuildxArgs(cfg, tags, release.Version), " "));
  if (!cfg.BuildArgs.empty()) {
    b.Blank();
    b.Line("Build arguments:");
    // These are the values as configured, so a placeholder appears here as written; the command
    // above has it filled and also carries the appended VERSION argument.
    for (const auto& [k, v] : cfg.BuildArgs) b.Line("  " + k + "=" + v);
  }
  b.End();
}

Status executePublish(const Context& ctx, const Release& release, const DockerConfig& cfg) {
  if (auto st = ensureBuildx(ctx); !st) return st;
  auto tags = resolveTags(cfg.Tags, release.Version);
  proc::Options o = PassThrough(ctx);
  o.argv = {"docker"};
  for (auto& a : buildBuildxArgs(cfg, tags, release.Version)) o.argv.push_back(std::move(a));
  // The last build argument is ".", so this folder becomes the build context; run elsewhere, COPY
  // lines would look in the wrong tree.
  o.dir = release.ProjectDir;
  Say(ctx, "Building and pushing Docker image: " + cfg.Image);
  if (auto c = proc::Run(o); !c.ok()) return Wrap(c.status.error(), "docker.Publish: buildx build failed");
  return Ok();
}

}  // namespace

std::unique_ptr<Publisher> NewDockerPublisher() { return std::make_unique<DockerPublisher>(); }

DockerConfig parseDockerConfig(const Loose& extended, const std::string& projectDir,
                               const ReleaseConfig* relCfg) {
  // Defaults go in first and the readers then work on the same fields. Without relCfg the image
  // has no default and stays empty unless the settings name one.
  DockerConfig c;
  c.Registry = std::string(services::kContainerRegistry);
  if (relCfg) c.Image = relCfg->GetRepository();
  c.Dockerfile = base::Join({projectDir, "Dockerfile"});
  c.Platforms = {"linux/amd64", "linux/arm64"};
  c.Tags = {"latest", "{{.Version}}"};
  ReadString(extended, "registry", &c.Registry);
  ReadString(extended, "image", &c.Image);
  // Read into a local so that an empty value keeps the default and a relative one can be joined:
  // "build/Dockerfile" in /p becomes /p/build/Dockerfile.
  std::string dockerfile;
  ReadString(extended, "dockerfile", &dockerfile);
  if (!dockerfile.empty())
    c.Dockerfile = base::IsAbs(dockerfile) ? dockerfile : base::Join({projectDir, dockerfile});
  ReadStrings(extended, "platforms", &c.Platforms);
  ReadStrings(extended, "tags", &c.Tags);
  ReadStringMap(extended, "build_args", &c.BuildArgs);
  return c;
}

std::vector<std::string> resolveTags(const std::vector<std::string>& tags, const std::string& version) {
  std::vector<std::string> out;
  out.reserve(tags.size());
  for (const auto& t : tags) out.push_back(fillVersion(t, version));
  return out;
}

std::string buildFullTag(const std::string& registry, const std::string& image, const std::string& tag) {
  if (registry.empty()) return image + ":" + tag;
  return registry + "/" + image + ":" + tag;
}

// Expects tags already passed through resolveTags, while build argument values are filled in here.
std::vector<std::string> buildBuildxArgs(const DockerConfig& cfg, const std::vector<std::string>& tags,
                                         const std::string& version) {
  std::vector<std::string> args = {"buildx", "build"};
  if (!cfg.Platforms.empty()) {
    args.push_back("--platform");
    args.push_back(base::JoinStrings(cfg.Platforms, ","));
  }
  // One -t per tag, so a single build is pushed under several names: "latest" and "1.2.3" give two
  // references to the same image.
  for (const auto& t : tags) {
    args.push_back("-t");
    args.push_back(buildFullTag(cfg.Registry, cfg.Image, t));
  }
  args.push_back("-f");
  args.push_back(cfg.Dockerfile);
  // A std::map iterates in key order, so the same settings give the same command line each time.
  for (const auto& [k, v] : cfg.BuildArgs) {
    args.push_back("--build-arg");
    args.push_back(k + "=" + fillVersion(v, version));
  }
  args.push_back("--build-arg");
  args.push_back("VERSION=" + version);
  args.push_back("--push");
  args.push_back(".");
  return args;
}

Status DockerPublisher::Publish(const Context& ctx, const Release& release,
                                const PublisherConfig& pubCfg, const ReleaseConfig* relCfg,
                                bool dryRun) const {
  // The probe comes before the dryRun test, so a dry run also fails on a machine without docker.
  if (auto st = validateDockerCli(); !st) return st;
  DockerConfig cfg = parseDockerConfig(pubCfg.Extended, release.ProjectDir, relCfg);
  struct stat st;
  if (::stat(cfg.Dockerfile.c_str(), &st) != 0)
    return Errorf("docker.Publish: Dockerfile not found: {}", cfg.Dockerfile);
  if (dryRun) {
    dryRunPublish(ctx, release, cfg);
    return Ok();
  }
  return executePublish(ctx, release, cfg);
}

}  // namespace nolk::release::publishers
