/*
 * Runs gh and git with captured output to clone one repository, and works out the folders and
 * types that callers need around a clone. GitClone asks GhAuthenticated first, tries gh when it is
 * logged in, and goes on to git when gh was not tried or failed in one of two ways. Nothing is
 * kept between calls.
 */
#include "pkg/clone.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/files.h"
#include "base/paths.h"
#include "base/services.h"
#include "base/strings.h"
#include "gh/program.h"
#include "git/program.h"

namespace nolk::pkg {
namespace {

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// Captured text of a clone, or the runner's error when the program said
// nothing (it could not start, say).
Error cloneError(const proc::Completion& c, const std::string& trimmed) {
  if (trimmed.empty()) return c.status.error();
  return WithText(c.status.error(), trimmed);
}

}  // namespace

proc::Options QuietCombined(std::stop_token ctx) {
  proc::Options o;
  o.in = proc::Input::kNull;
  o.out = proc::Output::kCapture;
  // Merging puts a program's messages in Completion::out whichever stream it wrote them to;
  // GhAuthenticated and GitClone search that field alone.
  o.err = proc::Output::kMerge;
  o.stop = ctx;
  return o;
}

std::string PathArg(const std::string& path) {
  if (!path.empty() && path.front() == '-') return "./" + path;
  return path;
}

int GitEntry(const std::string& folder) {
  struct stat st;
  // lstat does not follow links, so a ".git" link whose target is gone still gives 1. If folder is
  // itself a plain file, errno is ENOTDIR and the answer is -1, not 0.
  if (::lstat(base::Join({folder, ".git"}).c_str(), &st) == 0) return 1;
  return errno == ENOENT ? 0 : -1;
}

bool GhAuthenticated() {
  proc::Completion c = gh::Exec({"auth", "status"}, QuietCombined({}));
  return contains(c.out, "Logged in");
}

Status GitClone(std::stop_token ctx, const std::string& org, const std::string& repo,
                const std::string& path) {
  std::string host(services::kSourceHost);
  if (GhAuthenticated()) {
    std::string url = fmt::format("https://{}/{}/{}.git", host, org, repo);
    proc::Completion c = gh::Exec({"repo", "clone", url, PathArg(path)}, QuietCombined(ctx));
    if (c.ok()) return Ok();
    std::string text = base::TrimSpace(c.out);
    // Any other gh failure is returned at once, without a second attempt over SSH.
    if (!contains(text, "Permission denied") && !contains(text, "could not read")) {
      return cloneError(c, text);
    }
  }
  std::string url = fmt::format("git@{}:{}/{}.git", host, org, repo);
  proc::Completion c = git::Exec({}, {"clone", url, PathArg(path)}, QuietCombined(ctx));
  if (c.ok()) return Ok();
  return cloneError(c, base::TrimSpace(c.out));
}

std::string DetectRepoType(std::string_view name) {
  std::string n = base::ToLower(name);
  auto has = [&](std::string_view word) {
    std::string dashed = "-" + std::string(word);
    // The size test must come first: the subtraction is unsigned and would wrap for a name shorter
    // than the word. "x-plug" passes because "-plug" fills it from index 1 to the end.
    return contains(n, dashed + "-") ||
           (n.size() >= dashed.size() && n.compare(n.size() - dashed.size(), dashed.size(), dashed) == 0);
  };
  // The order decides names with several words: the first match wins.
  if (has("mod")) return "module";
  if (has("plug")) return "plugin";
  if (has("services")) return "service";
  if (has("website")) return "website";
  return "package";
}

std::string PackageFolder(const repos::Registry& reg, const std::string& registryPath,
                          bool homeStep) {
  std::string folder = reg.BasePath.empty() ? "./packages" : reg.BasePath;
  // With the registry at "/w/repos.yaml", the default "./packages" becomes "/w/packages", wherever
  // the process runs.
  if (folder.rfind("/", 0) != 0) folder = base::Join({base::DirName(registryPath), folder});
  if (homeStep) folder = base::ExpandHome(folder);
  return folder;
}

std::string ListBaseFolder(const repos::Registry& reg, const std::string& registryPath) {
  std::string folder = reg.BasePath.empty() ? "." : reg.BasePath;
  if (!base::IsAbs(folder)) folder = base::Join({base::DirName(registryPath), folder});
  return folder;
}

}  // namespace nolk::pkg
