// What the workspace commands share: the registry road (the --registry file,
// else the found repos.yaml, else a scan of the working folder), the git
// repositories of a registry, the yes/no prompt and two text helpers.
//
//   auto ws = openWorkspace(registryFlag);
//   if (!ws) return ws.error();      // "failed to load registry: ..." etc.
//   std::cout << workspaceLine(*ws) << "\n";
//   auto repos = gitRepos(ws->registry);
#pragma once

#include <chrono>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/rfc3339.h"
#include "errors/error.h"
#include "git/status.h"
#include "repos/registry.h"

namespace nolk::cmd {

struct Workspace {
  repos::Registry registry;
  // The registry file in use, or "" when the working folder was scanned.
  std::string registryPath;
  // The working folder when it was scanned.
  std::string scannedDir;
  bool scanned() const { return registryPath.empty(); }
  // The folder the workspace's own files lie in: the registry file's, or
  // the scanned one.
  std::string folder() const;
};

// The registry road: --registry's file, else FindRegistry's, else a scan of
// the working folder. Fails with "failed to load registry: ..." or
// "failed to scan directory: ...".
Result<Workspace> openWorkspace(const std::string& registryFlag);

// The registry file: --registry's when given, else FindRegistry's; without
// either, the error notFound.
Result<std::string> registryFile(const std::string& registryFlag, const char* notFound);

// "Registry: PATH" or "Scanning: DIR", the label in dimStyle; no line end.
std::string workspaceLine(const Workspace& ws);

// The entries whose IsGitRepo holds, as folders (in registry order) and the
// folder-to-name map the git library takes.
struct GitRepos {
  std::vector<std::string> paths;
  std::map<std::string, std::string> names;
  bool empty() const { return paths.empty(); }
};
GitRepos gitRepos(const repos::Registry& registry);

// The start the status commands share: the registry road, its line ended by
// lineEnd (no line when lineEnd is null), then the status of every git
// repository in registry order. Empty, after printing "No git repositories
// found.", when there is none.
struct WorkspaceStatus {
  Workspace workspace;
  GitRepos repos;
  std::vector<git::RepoStatus> statuses;
};
Result<std::optional<WorkspaceStatus>> workspaceStatus(const std::string& registryFlag,
                                                       const char* lineEnd, std::ostream& out);

// The closing line of commit, push and pull: "Done: N WORD", then
// ", M failed" when any failed, then a line end.
void printDoneLine(std::ostream& out, int done, std::string_view word, int failed);

// Prints "QUESTION [y/N] ", reads exactly one line from fd (unbuffered, so
// the rest stays for the next program), and is true only when its first word
// is "y" or "yes" in any case. End of input is no.
bool confirm(const std::string& prompt, int fd, std::ostream& out);
bool confirm(const std::string& prompt);  // standard input and output

// "%dm ago", "%dh ago", "%dd ago", "%dw ago" or "%dmo ago" for the time
// passed since t. The time passed saturates at the longest 64-bit
// nanosecond duration, as Go's Sub does: a missing or far past time gives
// "3558mo ago", a far future one "-153722867m ago", never a wrapped figure.
std::string formatAge(const base::RFC3339Time& t, std::chrono::system_clock::time_point now);
std::string formatAge(const base::RFC3339Time& t);

}  // namespace nolk::cmd
