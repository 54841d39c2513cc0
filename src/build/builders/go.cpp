/*
 * Cross-compiles a Go project, one go build run and one artifact per target. Build checks that
 * targets exist and makes the output folder, then buildTarget handles the targets in the given
 * order. The first failure ends the loop, and the result then carries the error together with the
 * artifacts already built.
 */
#include <fmt/format.h>

#include "base/paths.h"
#include "base/strings.h"
#include "build/builders/builders.h"
#include "build/builders/internal.h"
#include "build/discovery.h"

namespace nolk::build::builders {
namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  // Testing the size first keeps the unsigned subtraction from wrapping for short strings.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

Result<Artifact> buildTarget(const Context& ctx, const Config& config, const Target& target) {
  std::string name = config.Name.empty() ? internal::projectBase(config) : config.Name;
  // For windows "svc" becomes "svc.exe", while "svc.exe" stays as it is.
  if (target.OS == "windows" && !endsWith(name, ".exe")) name += ".exe";
  // A folder such as linux_arm64 per target keeps equal binary names from overwriting each other.
  const std::string dir = base::Join({config.OutputDir, target.OS + "_" + target.Arch});
  if (auto st = internal::mkdirAll(dir); !st) {
    return Wrap(st.error(), "failed to create platform directory");
  }
  const std::string output = base::Join({dir, name});
  std::vector<std::string> argv = {"go", "build", "-trimpath"};
  if (!config.LDFlags.empty()) {
    argv.push_back("-ldflags");
    argv.push_back(base::JoinStrings(config.LDFlags, " "));
  }
  // go runs inside ProjectDir, so a relative output path may have to be made absolute for it; the
  // artifact keeps the path as nolk sees it.
  argv.insert(argv.end(), {"-o", internal::forProgramIn(config.ProjectDir, output), "."});
  auto done =
      internal::runCaptured(ctx, std::move(argv), config.ProjectDir,
                            {{"GOOS", target.OS}, {"GOARCH", target.Arch}, {"CGO_ENABLED", "0"}});
  if (!done.ok()) return internal::withOutput(done, "go build failed: ");
  return Artifact{output, target.OS, target.Arch, ""};
}

}  // namespace

ArtifactsResult GoBuilder::Build(const Context& ctx, const Config& config,
                                 const std::vector<Target>& targets) const {
  if (auto st = internal::checkTargetsAndOutput("builders.GoBuilder.Build", config, targets); !st)
    return internal::failed(st.error());
  ArtifactsResult result;
  for (const auto& target : targets) {
    auto artifact = buildTarget(ctx, config, target);
    if (!artifact) {
      result.status =
          Wrapf(artifact.error(), "builders.GoBuilder.Build: failed to build {}", target.String());
      return result;
    }
    result.artifacts.push_back(std::move(*artifact));
  }
  return result;
}

Result<bool> GoBuilder::Detect(const std::string& dir) const { return IsGoProject(dir); }

}  // namespace nolk::build::builders
