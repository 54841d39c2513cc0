/*
 * Finds the workspace a command works on and reads the status of its git repositories, and
 * supplies the prompt and text helpers around that. workspaceStatus chains the steps:
 * openWorkspace picks the registry, gitRepos filters it, git::Status reads the folders, and the
 * parts are moved into one WorkspaceStatus. No state is kept between calls. The short forms of
 * confirm and formatAge fill in the standard streams and the current time for the full forms,
 * which tests can drive with their own.
 */
#include "cmd/workspace_common.h"

#include <fmt/format.h>

#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "base/age.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "term/palette.h"

namespace nolk::cmd {

Result<Workspace> openWorkspace(const std::string& registryFlag) {
  Workspace ws;
  std::string path = registryFlag;
  if (path.empty()) {
    if (auto found = repos::FindRegistry()) path = *found;
  }
  // A path that was given or found is binding: if it fails to load, the error is returned and no
  // scan is tried.
  if (!path.empty()) {
    auto reg = repos::LoadRegistry(path);
    if (!reg) return Wrap(reg.error(), "failed to load registry");
    ws.registry = std::move(*reg);
    // A non-empty registryPath is what makes scanned() false; the scan below leaves it empty.
    ws.registryPath = path;
    return ws;
  }
  auto cwd = base::Getwd();
  if (!cwd) return Wrap(cwd.error(), "failed to scan directory");
  ws.scannedDir = *cwd;
  auto reg = repos::ScanDirectory(ws.scannedDir);
  if (!reg) return Wrap(reg.error(), "failed to scan directory");
  ws.registry = std::move(*reg);
  return ws;
}

Result<std::string> registryFile(const std::string& registryFlag, const char* notFound) {
  if (!registryFlag.empty()) return registryFlag;
  auto found = repos::FindRegistry();
  if (!found) return Error(notFound);
  return *found;
}

std::string Workspace::folder() const {
  return scanned() ? scannedDir : base::DirName(registryPath);
}

std::string workspaceLine(const Workspace& ws) {
  if (ws.scanned()) return term::dimStyle.Render("Scanning:") + " " + ws.scannedDir;
  return term::dimStyle.Render("Registry:") + " " + ws.registryPath;
}

GitRepos gitRepos(const repos::Registry& registry) {
  GitRepos out;
  for (const repos::Repo* repo : registry.List()) {
    if (!repo->IsGitRepo()) continue;
    // Both members are filled together, so each path has its name in the map.
    out.paths.push_back(repo->Path);
    out.names[repo->Path] = repo->Name;
  }
  return out;
}

Result<std::optional<WorkspaceStatus>> workspaceStatus(const std::string& registryFlag,
                                                       const char* lineEnd, std::ostream& out) {
  auto ws = openWorkspace(registryFlag);
  if (!ws) return ws.error();
  // Printed before the check for repositories, so the user sees which registry or folder turned
  // out to have none.
  if (lineEnd != nullptr) out << workspaceLine(*ws) << lineEnd;
  GitRepos repos = gitRepos(ws->registry);
  if (repos.empty()) {
    out << "No git repositories found.\n";
    return std::optional<WorkspaceStatus>();
  }
  auto statuses = git::Status(std::stop_token{}, {.Paths = repos.paths, .Names = repos.names});
  // The moves come last, since git::Status above still needs the paths and names.
  return std::optional<WorkspaceStatus>(
      WorkspaceStatus{std::move(*ws), std::move(repos), std::move(statuses)});
}

void printDoneLine(std::ostream& out, int done, std::string_view word, int failed) {
  out << term::successStyle.Render("Done:") << " " << done << " " << word;
  if (failed > 0) out << ", " << term::errorStyle.Render(fmt::format("{} failed", failed));
  out << "\n";
}

bool confirm(const std::string& prompt, int fd, std::ostream& out) {
  out << prompt << " [y/N] " << std::flush;
  // One byte at a time: the rest of the input stays for the program run next.
  std::string line;
  for (char c;;) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // End of input and read errors land here. With nothing read the answer is no; a last line
    // without a line end is still judged, so a bare "y" counts as yes.
    if (n <= 0) {
      if (line.empty()) return false;
      break;
    }
    if (c == '\n') break;
    line += c;
  }
  // Splitting drops the blanks around words: "  yes  " and "yes please" both give "yes", while "no
  // yes" gives "no".
  auto words = base::Fields(line);
  if (words.empty()) return false;
  std::string answer = base::ToLower(words[0]);
  return answer == "y" || answer == "yes";
}

bool confirm(const std::string& prompt) { return confirm(prompt, STDIN_FILENO, std::cout); }

// Negative for a time to come.
std::string formatAge(const base::RFC3339Time& t, std::chrono::system_clock::time_point now) {
  return base::FormatAge(base::Since(t, now), base::AgeFormat::kAgo);
}

std::string formatAge(const base::RFC3339Time& t) {
  return formatAge(t, std::chrono::system_clock::now());
}

}  // namespace nolk::cmd
