/*
 * Builds a Wails project in two stages: the web frontend once, then one wails3 run per target.
 * Build checks its input, installs and builds the frontend if that folder exists, and calls
 * buildTarget for the targets in order. buildTarget gives each OS and architecture its own folder,
 * so that findArtifact can search it without meeting another target's files. The first failure
 * ends the run, with the tool's output in the error.
 */
#include <fmt/format.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/paths.h"
#include "build/builders/builders.h"
#include "build/builders/internal.h"
#include "build/discovery.h"

namespace nolk::build::builders {
namespace {

struct LockFile {
  const char* file;
  const char* manager;
};

// The order decides when several lock files exist: with pnpm-lock.yaml and yarn.lock side by side,
// pnpm is chosen.
constexpr LockFile kLockFiles[] = {
    {"bun.lockb", "bun"},
    {"pnpm-lock.yaml", "pnpm"},
    {"yarn.lock", "yarn"},
    {"package-lock.json", "npm"},
};

std::string packageManager(const std::string& frontend) {
  for (const auto& l : kLockFiles) {
    // IsFile skips a folder that happens to carry a lock file's name.
    if (base::IsFile(base::Join({frontend, l.file}))) return l.manager;
  }
  return "npm";
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// File names to try, best first. For "myapp" on darwin these are myapp.dmg, myapp.app, then myapp;
// on windows the installer comes before the plain exe.
std::vector<std::string> candidates(const std::string& os, const std::string& name) {
  if (os == "darwin") return {name + ".dmg", name + ".app", name};
  if (os == "windows")
    return {name + "-installer.exe", name + ".exe", name + "-amd64-installer.exe"};
  return {name};
}

// Tries the expected names first and falls back to the first suitable entry of the listing. On
// windows that is a name ending in .exe, elsewhere a folder or something with an execute bit. The
// .go and .json files are passed over even when executable.
Result<std::string> findArtifact(const std::string& dir, const std::string& os,
                                 const std::string& name) {
  for (const auto& c : candidates(os, name)) {
    std::string p = base::Join({dir, c});
    if (internal::exists(p)) return p;
  }
  auto names = base::ReadDirNames(dir);
  if (!names) return Wrap(names.error(), "failed to read platform directory");
  for (const auto& entry : *names) {
    if (endsWith(entry, ".go") || endsWith(entry, ".json")) continue;
    std::string p = base::Join({dir, entry});
    struct stat st;
    // lstat looks at a link itself, not its target, and an entry that cannot be read is skipped
    // instead of failing the search.
    if (::lstat(p.c_str(), &st) != 0) continue;
    if (os == "windows") {
      if (endsWith(entry, ".exe")) return p;
    } else if ((st.st_mode & 0111) != 0 || S_ISDIR(st.st_mode)) {
      return p;
    }
  }
  return Errorf("no artifact found in {}", dir);
}

Status runManager(const Context& ctx, const std::string& manager, const std::string& frontend,
                  std::vector<std::string> args, std::string_view what) {
  std::vector<std::string> argv = {manager};
  argv.insert(argv.end(), args.begin(), args.end());
  auto done = internal::runCaptured(ctx, std::move(argv), frontend);
  // The manager and the step form the message: "npm" with "run build" gives "npm run build failed:
  // ".
  if (!done.ok()) return internal::withOutput(done, fmt::format("{} {} failed: ", manager, what));
  return Ok();
}

Result<Artifact> buildTarget(const Context& ctx, const Config& config, const Target& target) {
  const std::string name = config.Name.empty() ? internal::projectBase(config) : config.Name;
  const std::string dir = base::Join({config.OutputDir, target.OS + "_" + target.Arch});
  if (auto st = internal::mkdirAll(dir); !st) {
    return Wrap(st.error(), "failed to create platform directory");
  }
  // The tool runs inside ProjectDir, so the folder goes through forProgramIn for it, while
  // findArtifact below uses dir as this process sees it.
  auto done = internal::runCaptured(
      ctx, {"wails3", "build", "-o", internal::forProgramIn(config.ProjectDir, dir)},
      config.ProjectDir, {{"GOOS", target.OS}, {"GOARCH", target.Arch}});
  if (!done.ok()) return internal::withOutput(done, "wails3 build failed: ");
  auto path = findArtifact(dir, target.OS, name);
  if (!path) return Wrap(path.error(), "failed to find build artifact");
  return Artifact{*path, target.OS, target.Arch, ""};
}

}  // namespace

ArtifactsResult WailsBuilder::Build(const Context& ctx, const Config& config,
                                    const std::vector<Target>& targets) const {
  if (auto st = internal::checkTargetsAndOutput("builders.WailsBuilder.Build", config, targets); !st)
    return internal::failed(st.error());
  ArtifactsResult result;
  const std::string frontend = base::Join({config.ProjectDir, "frontend"});
  if (base::IsDir(frontend)) {
    const std::string manager = packageManager(frontend);
    // An existing node_modules folder skips the install step; the frontend build still runs.
    if (!base::IsDir(base::Join({frontend, "node_modules"}))) {
      if (auto st = runManager(ctx, manager, frontend, {"install"}, "install"); !st) {
        result.status = Wrap(
            st.error(), "builders.WailsBuilder.Build: failed to install frontend dependencies");
        return result;
      }
    }
    if (auto st = runManager(ctx, manager, frontend, {"run", "build"}, "run build"); !st) {
      result.status = Wrap(st.error(), "builders.WailsBuilder.Build: failed to build frontend");
      return result;
    }
  }
  for (const auto& target : targets) {
    auto artifact = buildTarget(ctx, config, target);
    if (!artifact) {
      result.status = Wrapf(artifact.error(), "builders.WailsBuilder.Build: failed to build {}",
                            target.String());
      // Artifacts of earlier targets stay in the result beside the error, so callers must check
      // the status before using the list.
      return result;
    }
    result.artifacts.push_back(std::move(*artifact));
  }
  return result;
}

Result<bool> WailsBuilder::Detect(const std::string& dir) const { return IsWailsProject(dir); }

}  // namespace nolk::build::builders
