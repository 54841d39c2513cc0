// nolk doctor: whether the developer's machine is ready for the workspace:
// the tools (each run with its version flag), an SSH key, gh's login and
// how many of the registry's repositories are cloned.
#include <iostream>
#include <memory>

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "cmd/families.h"
#include "proc/proc.h"
#include "repos/registry.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

struct check {
  std::string name;
  std::string description;
  std::string command;
  std::vector<std::string> args;
  bool required = false;
  std::string versionFlag;
};

std::vector<check> checks() {
  auto row = [](const char* name, const char* description, const char* command, const char* flag,
                bool required) {
    return check{name, description, command, {flag}, required, flag};
  };
  return {
      row("Git", "Version control", "git", "--version", true),
      row("GitHub CLI", "GitHub integration (issues, PRs, CI)", "gh", "--version", true),
      row("PHP", "Laravel packages", "php", "-v", true),
      row("Composer", "PHP dependencies", "composer", "--version", true),
      row("Node.js", "Frontend builds", "node", "--version", true),
      row("pnpm", "Fast package manager", "pnpm", "--version", false),
      row("Claude Code", "AI-assisted development", "claude", "--version", false),
      row("Docker", "Container runtime", "docker", "--version", false),
  };
}

proc::Completion runCombined(std::vector<std::string> argv) {
  proc::Options opts;
  opts.argv = std::move(argv);
  opts.in = proc::Input::kNull;
  opts.out = proc::Output::kCapture;
  opts.err = proc::Output::kMerge;
  return proc::Run(opts);
}

// (found, the first line of the output); a probe that fails in any way is
// a missing tool.
std::pair<bool, std::string> runCheck(const check& c) {
  std::vector<std::string> argv = {c.command};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  proc::Completion done = runCombined(argv);
  if (!done.ok()) return {false, ""};
  std::string out = base::TrimSpace(done.out);
  return {true, base::TrimSpace(out.substr(0, out.find('\n')))};
}

bool checkGitHubSSH() {
  std::string home = base::HomeDir();
  if (home.empty()) return false;
  for (const char* key : {"id_rsa", "id_ed25519", "id_ecdsa", "id_dsa"}) {
    if (base::Exists(base::Join({home, ".ssh", key}))) return true;
  }
  return false;
}

bool checkGitHubCLI() {
  proc::Completion done = runCombined({"gh", "auth", "status"});
  return done.out.find("Logged in to") != std::string::npos;
}

void printInstallInstructions() {
  std::cout << "  brew install git gh php composer node pnpm docker\n";
  std::cout << "  brew install --cask claude\n";
}

// Where the registry's clones are expected: base_path (or "./packages"),
// relative to the registry file's folder.
std::string packageFolder(const repos::Registry& reg, const std::string& registryPath) {
  std::string dir = reg.BasePath.empty() ? "./packages" : reg.BasePath;
  if (dir.empty() || dir[0] != '/') dir = base::Join({base::DirName(registryPath), dir});
  dir = base::ExpandHome(dir);
  return dir;
}

void printFound(const check& c, const std::string& version, bool verbose) {
  if (verbose && !version.empty()) {
    std::cout << "  " << term::successStyle.Render("✓") << " " << c.name << " "
              << term::dimStyle.Render(version) << "\n";
  } else {
    std::cout << "  " << term::successStyle.Render("✓") << " " << c.name << "\n";
  }
}

Status runDoctor(bool verbose) {
  using namespace term;
  std::ostream& out = std::cout;
  int issues = 0;
  out << "Checking development environment...\n\n";

  auto table = checks();
  out << "Required:\n";
  for (const auto& c : table) {
    if (!c.required) continue;
    auto [found, version] = runCheck(c);
    if (found) {
      printFound(c, version, verbose);
    } else {
      out << "  " << errorStyle.Render("✗") << " " << c.name << " - " << c.description << "\n";
      issues++;
    }
  }

  out << "\nOptional:\n";
  for (const auto& c : table) {
    if (c.required) continue;
    auto [found, version] = runCheck(c);
    if (found) {
      printFound(c, version, verbose);
    } else {
      out << "  " << dimStyle.Render("○") << " " << c.name << " - "
          << dimStyle.Render(c.description) << "\n";
    }
  }

  out << "\nGitHub Access:\n";
  if (checkGitHubSSH()) {
    out << "  " << successStyle.Render("✓") << " SSH key found\n";
  } else {
    out << "  " << errorStyle.Render("✗")
        << " SSH key missing - run: ssh-keygen && gh ssh-key add\n";
    issues++;
  }
  if (checkGitHubCLI()) {
    out << "  " << successStyle.Render("✓") << " CLI authenticated\n";
  } else {
    out << "  " << errorStyle.Render("✗") << " CLI authentication - run: gh auth login\n";
    issues++;
  }

  out << "\nWorkspace:\n";
  if (auto path = repos::FindRegistry(); !path) {
    out << "  " << dimStyle.Render("○") << " No repos.yaml found (run from workspace directory)\n";
  } else {
    out << "  " << successStyle.Render("✓") << " Found repos.yaml at " << *path << "\n";
    if (auto reg = repos::LoadRegistry(*path)) {
      std::string dir = packageFolder(*reg, *path);
      int cloned = 0;
      for (const repos::Repo* repo : reg->List()) {
        if (base::Exists(base::Join({dir, repo->Name, ".git"}))) cloned++;
      }
      out << "  " << successStyle.Render("✓") << " " << cloned << "/" << reg->Repos.size()
          << " repos cloned\n";
    }
  }

  out << "\n";
  if (issues == 0) {
    out << successStyle.Render("Doctor:") << " Environment ready\n";
    return Ok();
  }
  out << errorStyle.Render("Doctor:") << " " << issues << " issues found\n";
  out << "\nInstall missing tools:\n";
  printInstallInstructions();
  return Errorf("{} required tools missing", issues);
}

}  // namespace

void AddDoctorCommand(cli::App& app) {
  auto verbose = std::make_shared<bool>(false);
  auto& cmd = app.Root().AddCommand("doctor", "Check development environment");
  cmd.LongDescription(
      "Checks that all required tools are installed and configured.\n"
      "Run this before `nolk setup` to ensure your environment is ready.");
  cmd.BoolFlag("verbose", "Show detailed version information", verbose.get());
  cmd.Action([verbose] { return runDoctor(*verbose); });
}

}  // namespace nolk::cmd
