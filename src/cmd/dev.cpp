// The development environment commands under dev: install, boot, stop,
// status, shell, serve, test, claude and update. Each makes a fresh DevOps
// and calls one operation.
#include "cmd/dev.h"

#include <errno.h>
#include <fmt/format.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>

#include "base/age.h"
#include "base/files.h"
#include "base/strings.h"
#include "cmd/families.h"
#include "devops/devops.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

using term::devDimStyle;
using term::devErrorStyle;
using term::devHeaderStyle;
using term::devSuccessStyle;
using term::devValueStyle;
using term::devWarningStyle;
using Clock = std::chrono::steady_clock;

// The percentage as floating-point division gives it, fraction cut off.
int wholePercent(int64_t done, int64_t total) {
  // Cutting off after the floating-point steps can land one below the exact value: 29 of 100 gives
  // 28.999999999999996 and so 28. The total must not be zero; both progress callbacks return
  // before calling this when it isn't positive.
  return static_cast<int>(static_cast<double>(done) / static_cast<double>(total) * 100);
}

Result<std::string> workingFolder() { return base::Getwd(); }

// Only the label is styled here. The value goes out as given, so callers can pass text that
// already carries its own style, as the "Installed:" row does.
std::string line(const term::Style& label, std::string_view l, std::string_view value) {
  return label.Render(l) + " " + std::string(value) + "\n";
}

// An image that is already there ends the command with success and downloads nothing; the text
// points to the update command instead.
Status runDevInstall() {
  auto d = devops::New(std::cout);
  if (!d) return d.error();
  // Only a reference into what d holds, so d must stay in scope as long as dev is used.
  auto& dev = **d;
  if (dev.IsInstalled()) {
    std::cout << devSuccessStyle.Render("Dev environment already installed") << "\n\n"
              << "Use " << devDimStyle.Render("nolk dev update") << " to check for updates\n";
    return Ok();
  }
  std::cout << line(devDimStyle, "Image:", devops::ImageName()) << "\n"
            << "Downloading dev environment...\n\n";
  auto start = Clock::now();
  auto progress = InstallProgress();
  auto st = dev.Install({}, progress);
  // The progress text is rewritten on one line and has no line break of its own. This ends that
  // line before the result is looked at, so an error starts on a fresh line as well.
  std::cout << "\n";
  if (!st) return Wrap(st.error(), "install failed");
  std::cout << "\n"
            << devSuccessStyle.Render("Installed") << " in " << FormatElapsed(Clock::now() - start)
            << "\n\n"
            << "Start with: " << devDimStyle.Render("nolk dev boot") << "\n";
  return Ok();
}

// Boots an installed image with the given or default size. The installed check comes first, so a
// missing image is reported before any configuration is printed.
Status runDevBoot(int memory, int cpus, bool fresh) {
  auto d = devops::New(std::cout);
  if (!d) return d.error();
  auto& dev = **d;
  if (!dev.IsInstalled())
    return Error("dev environment not installed (run 'nolk dev install' first)");
  // The flags start at 0, which stands for "not given", and negative values are treated alike.
  // With --memory 8192 alone, the instance gets 8192MB and 2 CPUs.
  if (memory <= 0) memory = 4096;
  if (cpus <= 0) cpus = 2;
  std::cout << devDimStyle.Render("Config:") << " " << memory << "MB, " << cpus << " CPUs\n\n"
            << "Booting dev environment...\n";
  if (auto st =
          dev.Boot({}, {.Memory = memory, .CPUs = cpus, .Name = devops::kVMName, .Fresh = fresh});
      !st)
    return st.error();
  std::cout << "\n"
            << devSuccessStyle.Render("Dev environment running") << "\n\n"
            << "Connect with: " << devDimStyle.Render("nolk dev shell") << "\n"
            << "SSH port:     " << devDimStyle.Render("2222") << "\n";
  return Ok();
}

// Stopping something that isn't running counts as success, so the command can be repeated without
// an error.
Status runDevStop() {
  auto d = devops::New(std::cout);
  if (!d) return d.error();
  auto running = (*d)->IsRunning({});
  // Two questions, in this order: whether the check itself worked, then what it answered. The
  // answer may be read only after the first test has passed.
  if (!running) return running.error();
  if (!*running) {
    std::cout << devDimStyle.Render("Dev environment is not running") << "\n";
    return Ok();
  }
  // Flushed so that the line is on screen while Stop is still working.
  std::cout << "Stopping dev environment...\n" << std::flush;
  if (auto st = (*d)->Stop({}); !st) return st.error();
  std::cout << devSuccessStyle.Render("Stopped") << "\n";
  return Ok();
}

// The status comes back as a plain value, so only New can make this command fail. A missing image
// ends the report early with a hint how to install it; the rows on the running instance are
// printed only when there is one.
Status runDevStatus() {
  auto d = devops::New(std::cout);
  if (!d) return d.error();
  auto st = (*d)->Status({});
  std::cout << devHeaderStyle.Render("Dev Environment Status") << "\n\n";
  if (!st.Installed) {
    std::cout << line(devDimStyle, "Installed:", devErrorStyle.Render("No")) << "\n"
              << "Install with: " << devDimStyle.Render("nolk dev install") << "\n";
    return Ok();
  }
  std::cout << line(devDimStyle, "Installed:", devSuccessStyle.Render("Yes"));
  // The version row is left out when the version isn't known.
  if (!st.ImageVersion.empty()) std::cout << line(devDimStyle, "Version:", st.ImageVersion);
  std::cout << "\n";
  if (st.Running) {
    // substr(0, 8) shortens the container ID for display; an ID of fewer than eight characters,
    // even an empty one, is shown whole and doesn't throw.
    std::cout << line(devDimStyle, "Status:", devSuccessStyle.Render("Running"))
              << line(devDimStyle, "Container:", st.ContainerID.substr(0, 8))
              << line(devDimStyle, "Memory:", std::to_string(st.Memory) + "MB")
              << line(devDimStyle, "CPUs:", std::to_string(st.CPUs))
              << line(devDimStyle, "SSH Port:", std::to_string(st.SSHPort))
              << line(devDimStyle, "Uptime:", FormatDevUptime(st.Uptime));
  } else {
    std::cout << line(devDimStyle, "Status:", devDimStyle.Render("Stopped")) << "\n"
              << "Start with: " << devDimStyle.Render("nolk dev boot") << "\n";
  }
  return Ok();
}

// An empty word list is passed on as it is, as when the command is called without further
// arguments. The result of Shell is the result of the command.
Status runDevShell(bool console, const std::vector<std::string>& words) {
  auto d = devops::New(std::cout);
  if (!d) return d.error();
  return (*d)->Shell({}, {.Console = console, .Command = words});
}

// Works on the folder the command was started in. A port of 0 means the flag wasn't given and is
// passed on unchanged; unlike runDevBoot, this fills in no default.
Status runDevServe(int port, const std::string& path) {
  auto d = devops::New(std::cout);
  if (!d) return d.error();
  auto dir = workingFolder();
  if (!dir) return dir.error();
  return (*d)->Serve({}, *dir, {.Port = port, .Path = path});
}

// The name and the words are both handed on, either of which may be empty; nothing here chooses
// between them.
Status runDevTest(const std::string& name, const std::vector<std::string>& words) {
  auto d = devops::New(std::cout);
  if (!d) return d.error();
  auto dir = workingFolder();
  if (!dir) return dir.error();
  return (*d)->Test({}, *dir, {.Name = name, .Command = words});
}

// The auth values are split at commas before they are passed on. Without --auth the list is empty,
// and noAuth travels beside it as a separate setting, so an empty list isn't the same as
// --no-auth.
Status runDevClaude(bool noAuth, const std::string& model, const std::vector<std::string>& auth) {
  auto d = devops::New(std::cout);
  if (!d) return d.error();
  auto dir = workingFolder();
  if (!dir) return dir.error();
  return (*d)->Claude({}, *dir, {.NoAuth = noAuth, .Auth = SplitAuthKinds(auth), .Model = model});
}

// Goes in stages, each of which may end the command: check, compare, and only with apply set, stop
// and install. Being up to date and having an update that isn't applied are both successes.
Status runDevUpdate(bool apply) {
  auto d = devops::New(std::cout);
  if (!d) return d.error();
  auto& dev = **d;
  std::cout << "Checking for updates...\n\n";
  auto up = dev.CheckUpdate({});
  if (!up) return Wrap(up.error(), "failed to check for updates");
  std::cout << line(devDimStyle, "Current:", devValueStyle.Render(up->Current))
            << line(devDimStyle, "Latest:", devValueStyle.Render(up->Latest)) << "\n";
  if (!up->Available) {
    std::cout << devSuccessStyle.Render("Already up to date") << "\n";
    return Ok();
  }
  std::cout << devWarningStyle.Render("Update available") << "\n\n";
  // Without --apply the command only reports: this return comes before the running instance is
  // stopped and before anything is downloaded.
  if (!apply) {
    std::cout << "Run " << devDimStyle.Render("nolk dev update --apply") << " to update\n";
    return Ok();
  }
  // The stop waits until an update is certain to be tried, so a mere check leaves the instance
  // running. A failed running check is treated like "not running", and the result of Stop doesn't
  // decide whether the download goes on.
  if (auto running = dev.IsRunning({}); running && *running) {
    std::cout << "Stopping current instance...\n" << std::flush;
    (void)dev.Stop({});
  }
  std::cout << "Downloading update...\n\n";
  // Started after the stop, so the time shown covers the download and install alone.
  auto start = Clock::now();
  auto st = dev.Install({}, UpdateProgress());
  std::cout << "\n";
  if (!st) return Wrap(st.error(), "update failed");
  std::cout << "\n"
            << devSuccessStyle.Render("Updated") << " in " << FormatElapsed(Clock::now() - start)
            << "\n";
  return Ok();
}

void AddDevInstallCommand(cli::Command& dev) {
  auto& c = dev.AddCommand("install", "Download and install the dev environment image");
  c.LongDescription(
      "Downloads the platform-specific dev environment image.\n\n"
      "The image includes Go, PHP, Node.js, Python, Docker, and Claude CLI.\n"
      "Downloads are cached at ~/.nolk/images/\n\n"
      "Examples:\n  nolk dev install");
  c.Action([] { return runDevInstall(); });
}

// The flags live in a shared struct because this function returns long before they are parsed; the
// action's copy of the pointer keeps them alive.
void AddDevBootCommand(cli::Command& dev) {
  struct Flags {
    // Zero marks a flag that wasn't given; runDevBoot puts the defaults in its place.
    int memory = 0, cpus = 0;
    bool fresh = false;
  };
  auto f = std::make_shared<Flags>();
  auto& c = dev.AddCommand("boot", "Start the dev environment");
  c.LongDescription(
      "Boots the dev environment VM.\n\n"
      "Examples:\n  nolk dev boot\n  nolk dev boot --memory 8192 --cpus 4\n  nolk dev boot "
      "--fresh");
  c.IntFlag("memory", "Memory in MB (default: 4096)", &f->memory);
  c.IntFlag("cpus", "Number of CPUs (default: 2)", &f->cpus);
  c.BoolFlag("fresh", "Stop existing and start fresh", &f->fresh);
  c.Action([f] { return runDevBoot(f->memory, f->cpus, f->fresh); });
}

void AddDevStopCommand(cli::Command& dev) {
  auto& c = dev.AddCommand("stop", "Stop the dev environment");
  c.LongDescription("Stops the running dev environment VM.\n\nExamples:\n  nolk dev stop");
  c.Action([] { return runDevStop(); });
}

void AddDevStatusCommand(cli::Command& dev) {
  auto& c = dev.AddCommand("status", "Show dev environment status");
  c.LongDescription(
      "Shows the current status of the dev environment.\n\nExamples:\n  nolk dev status");
  c.Action([] { return runDevStatus(); });
}

void AddDevShellCommand(cli::Command& dev) {
  auto console = std::make_shared<bool>(false);
  auto& c = dev.AddCommand("shell", "Connect to the dev environment");
  c.LongDescription(
      "Opens an interactive shell in the dev environment.\n\n"
      "Uses SSH by default, or serial console with --console.\n\n"
      "Examples:\n  nolk dev shell\n  nolk dev shell --console\n  nolk dev shell -- ls -la");
  c.BoolFlag("console", "Use serial console instead of SSH", console.get());
  // Args is read when the action runs, since the words aren't known while the command is being set
  // up. The command is captured by reference, so it must keep its address for as long as its
  // action can be called.
  c.Action([console, &c] { return runDevShell(*console, c.Args()); });
}

void AddDevServeCommand(cli::Command& dev) {
  struct Flags {
    int port = 0;
    std::string path;
  };
  auto f = std::make_shared<Flags>();
  auto& c = dev.AddCommand("serve", "Mount project and start dev server");
  c.LongDescription(
      "Mounts the current project into the dev environment and starts a dev server.\n\n"
      "Auto-detects the appropriate serve command based on project files.\n\n"
      "Examples:\n  nolk dev serve\n  nolk dev serve --port 3000\n  nolk dev serve --path public");
  c.IntFlag("port", "Port to serve on (default: 8000)", &f->port);
  c.StringFlag("path", "Subdirectory to serve", &f->path);
  c.Action([f] { return runDevServe(f->port, f->path); });
}

void AddDevTestCommand(cli::Command& dev) {
  auto name = std::make_shared<std::string>();
  auto& c = dev.AddCommand("test", "Run tests in the dev environment");
  c.LongDescription(
      "Runs tests in the dev environment.\n\n"
      "Auto-detects the test command based on project files, or uses .nolk/test.yaml.\n\n"
      "Examples:\n  nolk dev test\n  nolk dev test --name integration\n  nolk dev test -- go test "
      "-v ./...");
  c.StringFlag("name", "Run named test command from .nolk/test.yaml", name.get());
  // The same capture as in the shell command: the name through shared ownership, the command
  // itself by reference for its arguments.
  c.Action([name, &c] { return runDevTest(*name, c.Args()); });
}

void AddDevClaudeCommand(cli::Command& dev) {
  struct Flags {
    bool noAuth = false;
    std::string model;
    std::vector<std::string> auth;
  };
  auto f = std::make_shared<Flags>();
  auto& c = dev.AddCommand("claude", "Start sandboxed Claude session");
  c.LongDescription(
      "Starts a Claude Code session inside the dev environment sandbox.\n\n"
      "Provides isolation while forwarding selected credentials.\n"
      "Auto-boots the dev environment if not running.\n\n"
      "Auth options (default: all):\n"
      "  gh        - GitHub CLI auth\n"
      "  anthropic - Anthropic API key\n"
      "  ssh       - SSH agent forwarding\n"
      "  git       - Git config (name, email)\n\n"
      "Examples:\n  nolk dev claude\n  nolk dev claude --model opus\n  nolk dev claude --auth "
      "gh,anthropic\n"
      "  nolk dev claude --no-auth");
  c.BoolFlag("no-auth", "Don't forward any auth credentials", &f->noAuth);
  c.StringFlag("model", "Model to use (opus, sonnet)", &f->model);
  // The flag fills a list, and one value may itself hold several kinds joined by commas;
  // SplitAuthKinds flattens both forms.
  c.StringsFlag("auth", "Selective auth forwarding (gh,anthropic,ssh,git)", &f->auth);
  c.Action([f] { return runDevClaude(f->noAuth, f->model, f->auth); });
}

void AddDevUpdateCommand(cli::Command& dev) {
  auto apply = std::make_shared<bool>(false);
  auto& c = dev.AddCommand("update", "Check for and apply updates");
  c.LongDescription(
      "Checks for dev environment updates and optionally applies them.\n\n"
      "Examples:\n  nolk dev update\n  nolk dev update --apply");
  c.BoolFlag("apply", "Download and apply the update", apply.get());
  c.Action([apply] { return runDevUpdate(*apply); });
}

}  // namespace

// Prints only when the whole percentage changes. With a total of 1000, a call at 5 prints nothing,
// as it is still 0%, one at 12 prints 1%, and one at 19 prints nothing again. The last amount is
// held through a shared_ptr, so copies of the callback go on from the same point.
devops::sources::Progress InstallProgress(std::ostream* out) {
  auto last = std::make_shared<int64_t>(0);
  return [last, out](int64_t done, int64_t total) {
    // A total that is zero or negative gives no percentage, so the call is dropped and the last
    // amount stays as it was.
    if (total <= 0) return;
    int pct = wholePercent(done, total);
    // Both percentages are taken against the current total, so the comparison stays consistent if
    // the total changes between calls.
    if (pct != wholePercent(*last, total)) {
      *out << "\r" << devDimStyle.Render("Progress:") << " " << pct << "%" << std::flush;
    }
    *last = done;
  };
}

// Keeps no state and prints on every call with a positive total, also when the percentage is the
// same as before. The carriage return goes back to the start of the line without erasing it, which
// suits a number that only grows.
devops::sources::Progress UpdateProgress(std::ostream* out) {
  return [out](int64_t done, int64_t total) {
    if (total <= 0) return;
    *out << "\r" << devDimStyle.Render("Progress:") << " " << wholePercent(done, total) << "%"
         << std::flush;
  };
}

// The tick of steady_clock differs between platforms, so the time is brought to nanoseconds before
// it is formatted.
std::string FormatElapsed(std::chrono::steady_clock::duration d) {
  return base::FormatRoundedDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(d));
}

std::string FormatDevUptime(std::chrono::system_clock::duration d) {
  return base::FormatAge(d, base::AgeFormat::kTwoUnits);
}

// Flattens repeated and comma-joined values into one list in the order given: "gh,anthropic"
// followed by "ssh" gives gh, anthropic, ssh. Duplicates are kept and names aren't checked here.
std::vector<std::string> SplitAuthKinds(const std::vector<std::string>& values) {
  std::vector<std::string> kinds;
  for (const auto& v : values) {
    for (auto& k : base::Split(v, ",")) kinds.push_back(k);
  }
  return kinds;
}

// Adds the subcommands to a dev command that the caller has made. Setting them up creates no
// DevOps and prints nothing; that happens only when one of their actions runs.
void AddDevCommand(cli::Command& dev) {
  AddDevInstallCommand(dev);
  AddDevBootCommand(dev);
  AddDevStopCommand(dev);
  AddDevStatusCommand(dev);
  AddDevShellCommand(dev);
  AddDevServeCommand(dev);
  AddDevTestCommand(dev);
  AddDevClaudeCommand(dev);
  AddDevUpdateCommand(dev);
}

}  // namespace nolk::cmd
