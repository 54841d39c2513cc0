// The release family: release, release init, release changelog, release version.
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <iostream>
#include <memory>

#include "base/paths.h"
#include "base/strings.h"
#include "base/files.h"
#include "cmd/families.h"
#include "release/changelog.h"
#include "release/config.h"
#include "release/release.h"
#include "sdk/sdk_release.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

// Filled by the flag parser through raw pointers; the action's shared pointer keeps it alive until
// the command runs. An empty version or target means the flag was not given.
struct ReleaseFlags {
  bool dryRun = false;
  std::string version;
  bool draft = false;
  bool prerelease = false;
  std::string target;
};

struct ChangelogFlags {
  std::string from;
  std::string to;
};

// A value from the command line that git or gh would read as an option.
Status refuseOption(std::string_view what, const std::string& value) {
  // An empty value passes, since that is how an unset flag arrives. So "v1.2.3" is accepted and
  // "-x" is refused.
  if (!value.empty() && value[0] == '-')
    return Errorf("invalid {} {}: it must not begin with \"-\"", what, Quote(value));
  return Ok();
}

// An empty version means none was given and leaves the loaded settings as they are; the change is
// made in memory and not written back.
Result<release::Config> loadSettings(const std::string& dir, const std::string& version) {
  auto cfg = release::LoadConfig(dir);
  if (!cfg) return Wrap(cfg.error(), "failed to load config");
  if (!version.empty()) cfg->SetVersion(version);
  return cfg;
}

// The settings in the working folder for a run, with the version the user gave.
Result<release::Config> runSettings(const std::string& version) {
  auto cwd = base::WorkingDir();
  if (!cwd) return cwd.error();
  // Checked before the settings are read, so a refused version stops the run with nothing loaded.
  if (auto st = refuseOption("version", version); !st) return st.error();
  return loadSettings(*cwd, version);
}

// The run's heading, on the terminal before the run's own lines.
void printStart(const char* label, const char* text, bool dryRun) {
  std::cout << term::releaseHeaderStyle.Render(label) << " " << text << "\n";
  if (dryRun) std::cout << "  " << term::releaseDimStyle.Render("(dry-run mode)") << "\n";
  // Flushed so the heading stands ahead of whatever reaches the terminal by another way than
  // std::cout.
  std::cout << "\n" << std::flush;
}

// The failure shown as the report's last line, then returned.
Error reportFailure(const Error& err) {
  // The error is both printed and returned: the heading already on screen is followed by the
  // failure, and the caller still gets a failed status.
  std::cout << term::releaseErrorStyle.Render("Error:") << " " << err.text() << "\n";
  return err;
}

// The success heading and the version, the first lines of the summary.
void printSuccess(const char* text, const std::string& version) {
  std::cout << "\n" << term::releaseSuccessStyle.Render("Success:") << " " << text << "\n";
  std::cout << "  Version:   " << term::releaseValueStyle.Render(version) << "\n";
}

// Loads the settings, lays the flags over them, runs the release and prints a summary. Errors
// before the heading are returned without being printed here; from the heading on they go through
// reportFailure.
Status runRelease(bool dryRun, const std::string& version, bool draft, bool prerelease) {
  using namespace term;
  auto cfg = runSettings(version);
  if (!cfg) return cfg.error();
  // The flags can only switch these on: a publisher with Draft set in the settings stays a draft
  // when --draft is absent. The change is made to the loaded copy, for every publisher of this
  // run.
  for (auto& p : cfg->Publishers) {
    if (draft) p.Draft = true;
    if (prerelease) p.Prerelease = true;
  }

  printStart("Release:", "Starting release process", dryRun);

  release::Context ctx;
  ctx.out = &std::cout;
  auto run = release::Run(ctx, &*cfg, dryRun);
  // run.status holds the error on failure; run.release is read only past this check.
  if (!run.ok()) return reportFailure(run.status.error());

  printSuccess("Release completed!", run.release->Version);
  std::cout << "  Artifacts: " << run.release->Artifacts.size() << "\n";
  if (!dryRun) {
    for (const auto& p : cfg->Publishers)
      std::cout << "  Published: " << releaseValueStyle.Render(p.Type) << "\n";
  }
  return Ok();
}

// Takes the same way to its settings and version as runRelease, but hands them to the SDK
// generator; the draft and prerelease flags have no part here.
Status runReleaseSDK(bool dryRun, const std::string& version) {
  using namespace term;
  auto cfg = runSettings(version);
  if (!cfg) return cfg.error();
  printStart("SDK Release:", "Generating SDKs", dryRun);

  auto rel = sdk::RunSDK(std::stop_token{}, &*cfg, dryRun, std::cout);
  if (!rel) return reportFailure(rel.error());
  printSuccess("SDK generation complete!", rel->Version);
  std::cout << "  Languages: [" << base::JoinStrings(rel->Languages, " ") << "]\n";
  std::cout << "  Output:    " << releaseValueStyle.Render(rel->Output) << "/\n";
  return Ok();
}

// Asks on standard input and writes the settings file last, so an abort at the overwrite question
// leaves the existing file untouched.
Status runReleaseInit() {
  using namespace term;
  auto cwd = base::WorkingDir();
  if (!cwd) return cwd.error();
  std::string path = release::ConfigPath(*cwd);

  // At end of input the line comes back empty, which the prompts below take as the default answer:
  // no overwrite, the folder's name, no repository.
  auto readLine = [] {
    std::string line;
    std::getline(std::cin, line);
    return line;
  };

  if (release::ConfigExists(*cwd)) {
    std::cout << releaseDimStyle.Render("Note:") << " Configuration already exists at " << path
              << "\n";
    std::cout << "Overwrite? [y/N]: " << std::flush;
    // Trimmed and lowered first, so " YES " counts as yes; anything but "y" or "yes", an empty
    // line included, aborts.
    std::string answer = base::ToLower(base::TrimSpace(readLine()));
    if (answer != "y" && answer != "yes") {
      std::cout << "Aborted.\n";
      return Ok();
    }
  }

  std::cout << releaseHeaderStyle.Render("Init:") << " Creating release configuration\n\n";
  // In /work/shop the prompt offers "shop", and an empty answer takes it.
  std::string folder = base::BaseName(*cwd);
  std::cout << "Project name [" << folder << "]: " << std::flush;
  std::string name = base::TrimSpace(readLine());
  std::cout << "GitHub repository (owner/repo): " << std::flush;
  std::string repo = base::TrimSpace(readLine());

  release::Config cfg = release::DefaultConfig();
  cfg.Project.Name = name.empty() ? folder : name;
  cfg.Project.Repository = repo;
  if (auto st = release::WriteConfig(cfg, *cwd); !st)
    return Wrap(st.error(), "failed to write config");

  std::cout << "\n"
            << releaseSuccessStyle.Render("Success:") << " Configuration written to " << path
            << "\n";
  return Ok();
}

// Refuses refs that look like options before the settings are read, then generates the text under
// the changelog part of the settings and prints it.
Status runChangelog(const std::string& from, const std::string& to) {
  auto cwd = base::WorkingDir();
  if (!cwd) return cwd.error();
  if (auto st = refuseOption("--from ref", from); !st) return st;
  if (auto st = refuseOption("--to ref", to); !st) return st;
  auto cfg = loadSettings(*cwd, "");
  if (!cfg) return cfg.error();
  auto text = release::GenerateWithConfig(*cwd, from, to, cfg->Changelog);
  if (!text) return Wrap(text.error(), "failed to generate changelog");
  std::cout << *text << "\n";
  return Ok();
}

Status runReleaseVersion() {
  auto cwd = base::WorkingDir();
  if (!cwd) return cwd.error();
  auto version = release::DetermineVersion(*cwd);
  if (!version) return Wrap(version.error(), "failed to determine version");
  std::cout << "Version: " << term::releaseValueStyle.Render(*version) << "\n";
  return Ok();
}

}  // namespace

void AddReleaseCommand(cli::App& app) {
  auto& rel = app.Root().AddCommand("release", "Build and publish releases");
  rel.LongDescription(
      "Builds release artifacts, generates changelog, and publishes to GitHub.\n"
      "Configuration can be provided via .nolk/release.yaml or command-line flags.");
  auto flags = std::make_shared<ReleaseFlags>();
  rel.BoolFlag("dry-run", "Preview release without publishing", &flags->dryRun);
  rel.StringFlag("version", "Version to release (e.g., v1.2.3)", &flags->version);
  rel.BoolFlag("draft", "Create release as a draft", &flags->draft);
  rel.BoolFlag("prerelease", "Mark release as a prerelease", &flags->prerelease);
  rel.StringFlag("target", "Release target (sdk)", &flags->target);
  // Only the exact word "sdk" picks the SDK run; an empty or other target takes the normal
  // release. The flags are read when the action runs, after parsing has filled them.
  rel.Action([flags] {
    if (flags->target == "sdk") return runReleaseSDK(flags->dryRun, flags->version);
    return runRelease(flags->dryRun, flags->version, flags->draft, flags->prerelease);
  });

  rel.AddCommand("init", "Initialize release configuration")
      .LongDescription("Creates a .nolk/release.yaml configuration file interactively.")
      .Action([] { return runReleaseInit(); });

  auto cl = std::make_shared<ChangelogFlags>();
  rel.AddCommand("changelog", "Generate changelog")
      .LongDescription("Generates a changelog from conventional commits.")
      .StringFlag("from", "Starting ref (default: previous tag)", &cl->from)
      .StringFlag("to", "Ending ref (default: HEAD)", &cl->to)
      .Action([cl] { return runChangelog(cl->from, cl->to); });

  rel.AddCommand("version", "Show or set version")
      .LongDescription("Shows the determined version or validates a version string.")
      .Action([] { return runReleaseVersion(); });
}

}  // namespace nolk::cmd
