// nolk doctor: whether the developer's machine is ready for the workspace:
// the tools (each run with its version flag), an SSH key, gh's login and
// how many of the registry's repositories are cloned.
#include <iostream>
#include <memory>

#include "base/files.h"
#include "cmd/families.h"
#include "doctor/doctor.h"
#include "repos/registry.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

using doctor::check;

// The text is fixed: it names the whole tool set, whichever check failed.
void printInstallInstructions() {
  std::cout << "  brew install git gh php composer node pnpm docker\n";
  std::cout << "  brew install --cask claude\n";
}

// A tool whose version came back empty is printed by name alone, even with --verbose, so no blank
// version trails the line.
void printFound(const check& c, const std::string& version, bool verbose) {
  if (verbose && !version.empty()) {
    std::cout << "  " << term::successStyle.Render("✓") << " " << c.name << " "
              << term::dimStyle.Render(version) << "\n";
  } else {
    std::cout << "  " << term::successStyle.Render("✓") << " " << c.name << "\n";
  }
}

// Walks the same table twice, once per group, and runs each check a single time because required
// splits the table in two. Results are printed as they come. A nonzero issue count turns into an
// error at the end, so scripts can test the command's outcome.
Status runDoctor(bool verbose) {
  using namespace term;
  std::ostream& out = std::cout;
  // Raised by a missing required tool, a missing SSH key and a missing gh login. Optional tools
  // and the workspace section leave it alone: with git absent and gh logged out it ends at 2,
  // however many optional tools are missing.
  int issues = 0;
  out << "Checking development environment...\n\n";

  const auto& table = doctor::Checks();
  out << "Required:\n";
  for (const auto& c : table) {
    if (!c.required) continue;
    auto [found, version] = doctor::RunCheck(c);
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
    auto [found, version] = doctor::RunCheck(c);
    if (found) {
      printFound(c, version, verbose);
    } else {
      // Drawn with a dim circle instead of a red cross, since the absence of an optional tool
      // doesn't make the command fail.
      out << "  " << dimStyle.Render("○") << " " << c.name << " - "
          << dimStyle.Render(c.description) << "\n";
    }
  }

  out << "\nGitHub Access:\n";
  if (doctor::CheckGitHubSSH(base::HomeDir())) {
    out << "  " << successStyle.Render("✓") << " SSH key found\n";
  } else {
    out << "  " << errorStyle.Render("✗")
        << " SSH key missing - run: ssh-keygen && gh ssh-key add\n";
    issues++;
  }
  if (doctor::CheckGitHubCLI()) {
    out << "  " << successStyle.Render("✓") << " CLI authenticated\n";
  } else {
    out << "  " << errorStyle.Render("✗") << " CLI authentication - run: gh auth login\n";
    issues++;
  }

  out << "\nWorkspace:\n";
  // path is declared in the if and stays in scope in the else branch, where it holds the
  // registry's location. Not finding one is a hint rather than an issue, so a machine can be
  // checked before a workspace exists.
  if (auto path = repos::FindRegistry(); !path) {
    out << "  " << dimStyle.Render("○") << " No repos.yaml found (run from workspace directory)\n";
  } else {
    out << "  " << successStyle.Render("✓") << " Found repos.yaml at " << *path << "\n";
    // The clone count needs the parsed registry and its path, so the line appears only when the
    // file also loads.
    if (auto reg = repos::LoadRegistry(*path)) {
      auto clones = doctor::CountCloned(*reg, *path);
      out << "  " << successStyle.Render("✓") << " " << clones.cloned << "/" << clones.total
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
  // Shared with the action because the flag is written during parsing, long after this function
  // has returned.
  auto verbose = std::make_shared<bool>(false);
  auto& cmd = app.Root().AddCommand("doctor", "Check development environment");
  cmd.LongDescription(
      "Checks that all required tools are installed and configured.\n"
      "Run this before `nolk setup` to ensure your environment is ready.");
  cmd.BoolFlag("verbose", "Show detailed version information", verbose.get());
  cmd.Action([verbose] { return runDoctor(*verbose); });
}

}  // namespace nolk::cmd
