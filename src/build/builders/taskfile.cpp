/*
 * Hands the build over to the project's own Taskfile by running "task build", then works out the
 * artifacts from what lies in the output folder. With targets, runTask and outputsOf alternate,
 * one run and one search per target. Without them there is a single run, and outputsWithoutTargets
 * lists the folder. A failing run ends the build with its error and no artifacts.
 */
#include <fmt/format.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/paths.h"
#include "build/builders/builders.h"
#include "build/builders/internal.h"

namespace nolk::build::builders {
namespace {

constexpr std::string_view kTaskInstallModule = "github.com/go-task/task/v3/cmd/task@latest";
constexpr std::string_view kTaskInstallPage = "https://taskfile.dev/installation/";

// Detect accepts a folder holding one of these names; their order does not affect the answer.
constexpr const char* kTaskFiles[] = {"Taskfile.yml", "Taskfile.yaml", "Taskfile", "taskfile.yml",
                                      "taskfile.yaml"};

Status runTask(const Context& ctx, const std::string& tool, const Config& config,
               const std::string& os, const std::string& arch) {
  // The same pairs are passed twice, as KEY=value arguments and as environment variables. Empty
  // settings are left out and not sent as blanks: linux/arm64 with just Version "1.2" set runs
  // "task build GOOS=linux GOARCH=arm64 VERSION=1.2".
  std::vector<std::pair<std::string, std::string>> vars;
  if (!os.empty()) vars.emplace_back("GOOS", os);
  if (!arch.empty()) vars.emplace_back("GOARCH", arch);
  if (!config.OutputDir.empty()) vars.emplace_back("OUTPUT_DIR", config.OutputDir);
  if (!config.Name.empty()) vars.emplace_back("NAME", config.Name);
  if (!config.Version.empty()) vars.emplace_back("VERSION", config.Version);
  std::vector<std::string> argv = {tool, "build"};
  for (const auto& [k, v] : vars) argv.push_back(k + "=" + v);

  auto& out = internal::out(ctx);
  if (!os.empty() && !arch.empty()) {
    out << fmt::format("Running task build for {}/{}\n", os, arch);
  } else {
    out << "Running task build\n";
  }
  auto done = internal::runInherit(ctx, std::move(argv), config.ProjectDir, vars);
  if (!done.ok()) return Wrap(done.status.error(), "taskfile.Build: task build failed");
  return Ok();
}

// With no target to match names against, this takes the folder's entries except hidden ones,
// CHECKSUMS.txt and subfolders, and leaves OS and Arch empty.
std::vector<Artifact> outputsWithoutTargets(const std::string& dir) {
  std::vector<Artifact> found;
  auto names = base::ReadDirNames(dir);
  if (!names) return found;
  for (const auto& name : *names) {
    if (name.empty() || name[0] == '.' || name == "CHECKSUMS.txt") continue;
    std::string path = base::Join({dir, name});
    struct stat st;
    // lstat examines the entry itself, so a link to a folder is kept while a real folder is
    // skipped.
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    found.push_back({path, "", "", ""});
  }
  return found;
}

// Patterns run from strict to loose, and the first that yields a file wins; results are not
// merged. For linux/arm64 "app_linux_arm64" fails "*-linux-arm64*" and is found by
// "*_linux_arm64*", so "*-arm64*" is not tried.
std::vector<Artifact> outputsOf(const std::string& dir, const Target& t) {
  const std::string patterns[] = {fmt::format("*-{}-{}*", t.OS, t.Arch),
                                  fmt::format("*_{}_{}*", t.OS, t.Arch),
                                  fmt::format("*-{}*", t.Arch)};
  for (const auto& pattern : patterns) {
    std::vector<Artifact> found;
    for (const auto& match : internal::glob(dir, pattern)) {
      // A folder can match the pattern too, and one that does must not stop the search at this
      // pattern.
      if (base::IsFile(match)) found.push_back({match, t.OS, t.Arch, ""});
    }
    if (!found.empty()) return found;
  }
  // Finding nothing is no error: the target simply adds no artifacts.
  return {};
}

}  // namespace

ArtifactsResult TaskfileBuilder::Build(const Context& ctx, const Config& config,
                                       const std::vector<Target>& targets) const {
  const std::string tool = LookupTool("task");
  if (tool.empty()) {
    return internal::failed(Errorf(
        "taskfile: task CLI not found. Install with: brew install go-task (macOS), go install {}, "
        "or see {}",
        kTaskInstallModule, kTaskInstallPage));
  }
  auto madeDir = internal::makeOutputDir(config, "taskfile.Build");
  if (!madeDir) return internal::failed(madeDir.error());
  const std::string& outDir = *madeDir;
  ArtifactsResult result;
  if (targets.empty()) {
    if (auto st = runTask(ctx, tool, config, "", ""); !st) return internal::failed(st.error());
    result.artifacts = outputsWithoutTargets(outDir);
    return result;
  }
  for (const auto& t : targets) {
    // Empty OS and Arch are what tell runTask to omit GOOS and GOARCH, so a target's own values
    // are passed here.
    if (auto st = runTask(ctx, tool, config, t.OS, t.Arch); !st) return internal::failed(st.error());
    auto found = outputsOf(outDir, t);
    result.artifacts.insert(result.artifacts.end(), found.begin(), found.end());
  }
  return result;
}

Result<bool> TaskfileBuilder::Detect(const std::string& dir) const {
  for (const char* name : kTaskFiles) {
    if (internal::exists(base::Join({dir, name}))) return true;
  }
  return false;
}

}  // namespace nolk::build::builders
