/*
 * Probes the machine by running tools and testing for paths, and hands back plain records.
 * RunCheck and CheckGitHubCLI both run their program through runCombined, but judge it
 * differently: the first needs a successful exit, the second looks at the words in the output
 * alone. CheckGitHubSSH and CountCloned decide by whether a path exists and do not look into what
 * they find.
 */
#include "doctor/doctor.h"

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "pkg/clone.h"
#include "proc/proc.h"

namespace nolk::doctor {
namespace {

// Null input keeps a tool that asks a question from waiting on the terminal. Merging the streams
// matters because a version or login line may arrive on stderr.
proc::Completion runCombined(std::vector<std::string> argv) {
  proc::Options opts;
  opts.argv = std::move(argv);
  opts.in = proc::Input::kNull;
  opts.out = proc::Output::kCapture;
  opts.err = proc::Output::kMerge;
  return proc::Run(opts);
}

}  // namespace

const std::vector<check>& Checks() {
  // Built once, on the first call, so the returned reference stays valid for later callers.
  static const std::vector<check> table = [] {
    // The flag fills both args and versionFlag, which keeps the two equal in each row.
    auto row = [](const char* name, const char* description, const char* command, const char* flag,
                  bool required) {
      return check{name, description, command, {flag}, required, flag};
    };
    return std::vector<check>{
        row("Git", "Version control", "git", "--version", true),
        row("GitHub CLI", "GitHub integration (issues, PRs, CI)", "gh", "--version", true),
        row("PHP", "Laravel packages", "php", "-v", true),
        row("Composer", "PHP dependencies", "composer", "--version", true),
        row("Node.js", "Frontend builds", "node", "--version", true),
        row("pnpm", "Fast package manager", "pnpm", "--version", false),
        row("Claude Code", "AI-assisted development", "claude", "--version", false),
        row("Docker", "Container runtime", "docker", "--version", false),
    };
  }();
  return table;
}

Probe RunCheck(const check& c) {
  std::vector<std::string> argv = {c.command};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  proc::Completion done = runCombined(argv);
  if (!done.ok()) return {};
  // Trimming before the cut stops a leading blank line from becoming the version; the second trim
  // drops blanks at the end of the first line. "\n  PHP 8.3.1 (cli)  \nCopyright" gives "PHP 8.3.1
  // (cli)". Without a newline, find returns npos and substr keeps the whole text.
  std::string out = base::TrimSpace(done.out);
  return {true, base::TrimSpace(out.substr(0, out.find('\n')))};
}

bool CheckGitHubSSH(const std::string& home) {
  if (home.empty()) return false;
  for (const char* key : {"id_rsa", "id_ed25519", "id_ecdsa", "id_dsa"}) {
    if (base::Exists(base::Join({home, ".ssh", key}))) return true;
  }
  return false;
}

bool CheckGitHubCLI() {
  proc::Completion done = runCombined({"gh", "auth", "status"});
  return done.out.find("Logged in to") != std::string::npos;
}

Clones CountCloned(const repos::Registry& reg, const std::string& registryPath) {
  std::string dir = pkg::PackageFolder(reg, registryPath, true);
  Clones c;
  c.total = static_cast<int>(reg.Repos.size());
  for (const repos::Repo* repo : reg.List()) {
    // A ".git" file counts as well as a folder, while a repository folder without either does not.
    if (base::Exists(base::Join({dir, repo->Name, ".git"}))) c.cloned++;
  }
  return c;
}

}  // namespace nolk::doctor
