/*
 * Builds one image for all targets with docker buildx and detects projects by their Dockerfile.
 * Build first probes the tools and makes sure a builder is running, then settles the image name,
 * platforms and tags, assembles a single command line and runs it in the project folder. The
 * result is pushed, loaded into the local Docker or written as an OCI tar file. Every target then
 * gets an artifact carrying the same image reference.
 */
#include <fmt/format.h>

#include "base/paths.h"
#include "base/services.h"
#include "base/strings.h"
#include "build/builders/builders.h"
#include "build/builders/internal.h"

namespace nolk::build::builders {
namespace {

// Accepts both spellings of the placeholder: with version 1.2.0, "v{{.Version}}" and
// "v{{Version}}" both give "v1.2.0". An empty version just removes the placeholder.
std::string withVersion(const std::string& text, const std::string& version) {
  return base::ReplaceAll(base::ReplaceAll(text, "{{.Version}}", version), "{{Version}}", version);
}

// Probes whose output nobody needs; only their success counts.
bool probe(const Context& ctx, std::vector<std::string> argv, bool bounded) {
  proc::Options opts;
  opts.argv = std::move(argv);
  opts.in = proc::Input::kNull;
  opts.out = proc::Output::kDiscard;
  opts.err = proc::Output::kDiscard;
  // Only a bounded probe ends with the build's stop token; the other runs until the program exits.
  if (bounded) opts.stop = ctx.stop;
  return proc::Run(opts).ok();
}

}  // namespace

ArtifactsResult DockerBuilder::Build(const Context& ctx, const Config& config,
                                     const std::vector<Target>& targets) const {
  if (!probe(ctx, {"docker", "--version"}, false)) {
    return internal::failed(
        Errorf("docker: docker CLI not found. Install it from {}", services::kInstallDocker));
  }
  if (!probe(ctx, {"docker", "buildx", "version"}, true)) {
    return internal::failed(
        Errorf("docker: buildx is not available. Install it from {}", services::kInstallBuildx));
  }
  // Inspecting with --bootstrap also starts the current builder. If that fails, a new one is
  // created and selected with --use, so the later build command picks it up without naming it.
  if (!probe(ctx, {"docker", "buildx", "inspect", "--bootstrap"}, true)) {
    auto done =
        internal::runInherit(ctx, {"docker", "buildx", "create", "--use", "--bootstrap"}, "");
    if (!done.ok())
      return internal::failed(Wrap(done.status.error(), "docker: failed to create buildx builder"));
  }

  const std::string dockerfile =
      config.Dockerfile.empty() ? base::Join({config.ProjectDir, "Dockerfile"}) : config.Dockerfile;
  // The check runs in nolk's own working folder, so a relative Dockerfile setting is resolved from
  // there, not from ProjectDir.
  if (!internal::exists(dockerfile)) {
    return internal::failed(Errorf("docker.Build: Dockerfile not found: {}", dockerfile));
  }
  std::string image = config.Image;
  if (image.empty()) image = config.Name;
  if (image.empty()) image = internal::projectBase(config);

  std::vector<std::string> platforms;
  for (const auto& t : targets) platforms.push_back(fmt::format("{}/{}", t.OS, t.Arch));
  if (platforms.empty()) platforms.push_back("linux/amd64");

  const std::string registry =
      config.Registry.empty() ? std::string(services::kContainerRegistry) : config.Registry;
  std::vector<std::string> tags = config.Tags;
  if (tags.empty()) {
    tags.push_back("latest");
    if (!config.Version.empty()) tags.push_back(config.Version);
  }
  std::vector<std::string> refs;
  // Registry "reg", image "app" and tag "v{{.Version}}" at 1.2.0 give reg/app:v1.2.0. There is at
  // least one tag by now, which the use of refs.front() below relies on.
  for (const auto& tag : tags) {
    refs.push_back(fmt::format("{}/{}:{}", registry, image, withVersion(tag, config.Version)));
  }

  std::vector<std::string> argv = {"docker", "buildx", "build", "--platform",
                                   base::JoinStrings(platforms, ",")};
  for (const auto& ref : refs) argv.insert(argv.end(), {"-t", ref});
  // docker runs in the project folder; paths relative to nolk's own folder
  // are handed over in a form that still names the same files there.
  argv.insert(argv.end(), {"-f", internal::forProgramIn(config.ProjectDir, dockerfile)});
  for (const auto& [name, value] : config.BuildArgs) {
    argv.insert(argv.end(),
                {"--build-arg", fmt::format("{}={}", name, withVersion(value, config.Version))});
  }
  // VERSION is passed in addition to the configured build arguments, even if they name it too.
  if (!config.Version.empty()) {
    argv.insert(argv.end(), {"--build-arg", fmt::format("VERSION={}", config.Version)});
  }
  // Pushing wins over the local outputs. A single platform can be loaded into the local Docker;
  // several go to an OCI tar file, because Docker's classic image store cannot load a
  // multi-platform result.
  if (config.Push) {
    argv.push_back("--push");
  } else if (platforms.size() == 1) {
    argv.push_back("--load");
  } else {
    const std::string dest = base::Join({config.OutputDir, image + ".tar"});
    argv.insert(argv.end(),
                {"--output",
                 fmt::format("type=oci,dest={}", internal::forProgramIn(config.ProjectDir, dest))});
  }
  // The build context is the command's positional argument and follows all options.
  argv.push_back(internal::forProgramIn(config.ProjectDir, config.ProjectDir));

  if (auto st = internal::mkdirAll(config.OutputDir); !st) {
    return internal::failed(Wrap(st.error(), "docker.Build: failed to create output directory"));
  }
  auto& out = internal::out(ctx);
  out << fmt::format("Building Docker image: {}\n", image);
  out << fmt::format("  Platforms: {}\n", base::JoinStrings(platforms, ", "));
  out << fmt::format("  Tags: {}\n", base::JoinStrings(refs, ", "));
  auto done = internal::runInherit(ctx, std::move(argv), config.ProjectDir);
  if (!done.ok()) return internal::failed(Wrap(done.status.error(), "docker.Build: buildx build failed"));

  ArtifactsResult result;
  // The path is an image reference and not a file, so the archive and checksum steps hand these
  // artifacts on as they are.
  for (const auto& t : targets) result.artifacts.push_back({refs.front(), t.OS, t.Arch, ""});
  return result;
}

Result<bool> DockerBuilder::Detect(const std::string& dir) const {
  return internal::exists(base::Join({dir, "Dockerfile"}));
}

}  // namespace nolk::build::builders
