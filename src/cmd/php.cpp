// The php family: the group and its development commands dev, logs, stop,
// status and ssl; the other php commands register through php.h.
#include "cmd/php.h"

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <memory>
#include <stop_token>
#include <string>

#include "base/files.h"
#include "base/strings.h"
#include "cmd/families.h"
#include "php/certs.h"
#include "php/dev_server.h"
#include "php/project.h"
#include "proc/signals.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

using namespace term;

// Defaults mean "start what was detected, over HTTP". A Port of 0 stands for "not given" and
// becomes 8000 in runPHPDev.
struct phpDevOptions {
  bool NoVite = false, NoHorizon = false, NoReverb = false, NoRedis = false;
  bool HTTPS = false;
  std::string Domain;
  int Port = 0;
};

// An empty service is passed on as it is and selects the logs of all services.
struct phpLogsFlags {
  bool follow = false;
  std::string service;
};

constexpr const char* kPHPLong =
    "Manage Laravel development environment with FrankenPHP.\n\n"
    "Services orchestrated:\n"
    "  - FrankenPHP/Octane (port 8000, HTTPS on 443)\n"
    "  - Vite dev server (port 5173)\n"
    "  - Laravel Horizon (queue workers)\n"
    "  - Laravel Reverb (WebSocket, port 8080)\n"
    "  - Redis (port 6379)";

constexpr const char* kPHPDevLong =
    "Starts all detected Laravel services.\n\n"
    "Auto-detects:\n"
    "  - Vite (vite.config.js/ts)\n"
    "  - Horizon (config/horizon.php)\n"
    "  - Reverb (config/reverb.php)\n"
    "  - Redis (from .env)";

constexpr const char* kPHPLogsLong =
    "Stream logs from Laravel services.\n\n"
    "Services: frankenphp, vite, horizon, reverb, redis";

// SIGINT, SIGTERM and SIGHUP (the terminal closed) stop a php command, also
// one run as a background job; onAgain is called for each later signal.
proc::SignalOptions stopSignals(std::function<void()> onFirst = nullptr,
                                std::function<void()> onAgain = nullptr) {
  return {.signals = {SIGINT, SIGTERM, SIGHUP},
          .take_ignored = true,
          .on_first = std::move(onFirst),
          .on_again = std::move(onAgain)};
}

void printNoDevServer() {
  std::cout << dimStyle.Render("Info:") << " No php dev is running for this project\n"
            << std::flush;
}

// Matching ignores case, since names arrive both from the server's statuses and from detection. An
// unknown name gets the dim style, so the result is valid for any input.
const Style& getServiceStyle(const std::string& name) {
  std::string n = base::ToLower(name);
  if (n == "frankenphp") return phpFrankenPHPStyle;
  if (n == "vite") return phpViteStyle;
  if (n == "horizon") return phpHorizonStyle;
  if (n == "reverb") return phpReverbStyle;
  if (n == "redis") return phpRedisStyle;
  return dimStyle;
}

// An error wins over Running. Port and PID are added only when positive, so a service on port 8000
// with process 4242 reads "running (port 8000) [pid 4242]", and one without a known port shows
// just the pid.
void printServiceStatuses(const std::vector<php::ServiceStatus>& statuses) {
  for (auto& s : statuses) {
    std::string state;
    if (s.Error) {
      state = phpStatusError.Render("error: " + s.Error->text());
    } else if (s.Running) {
      state = phpStatusRunning.Render("running");
      if (s.Port > 0) state += dimStyle.Render(fmt::format(" (port {})", s.Port));
      if (s.PID > 0) state += dimStyle.Render(fmt::format(" [pid {}]", s.PID));
    } else {
      state = phpStatusStopped.Render("stopped");
    }
    std::cout << "  " << getServiceStyle(s.Name).Render(s.Name + ":") << " " << state << "\n";
  }
}

// The clock shows when the line is printed, not when the service wrote it, so older logs that are
// read back carry the present time.
void printColoredLog(const std::string& line) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // "%H:%M:%S" needs eight characters and the terminator, which fits with room to spare.
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M:%S", &tm);
  std::string ts = dimStyle.Render(clock);
  static const std::pair<const char*, const Style*> kPrefixes[] = {
      {"FrankenPHP", &phpFrankenPHPStyle}, {"Vite", &phpViteStyle},   {"Horizon", &phpHorizonStyle},
      {"Reverb", &phpReverbStyle},         {"Redis", &phpRedisStyle},
  };
  for (auto& [name, style] : kPrefixes) {
    // The comparison is case-sensitive and looks at the very start of the line; a line without a
    // known prefix is printed unstyled below.
    std::string prefix = fmt::format("[{}]", name);
    if (!line.starts_with(prefix)) continue;
    // "[Vite] text" loses its prefix; "[Vite]text" keeps the whole line.
    std::string rest = line.starts_with(prefix + " ") ? line.substr(prefix.size() + 1) : line;
    // Flushed line by line so that output appears at once even when it goes to a pipe.
    std::cout << ts << " " << style->Render(prefix) << " " << rest << "\n" << std::flush;
    return;
  }
  std::cout << ts << " " << line << "\n" << std::flush;
}

// Reads the stream line by line into printColoredLog until it ends or fails,
// or the context is stopped (noticed after each line and each empty read).
// When keepGoing turns false at an empty read, what is left is read and the
// reading ends. Returns the stream's failure, or none.
Status followLines(php::LogStream& stream, std::stop_token ctx,
                   const std::function<bool()>& keepGoing = nullptr) {
  // Holds the unfinished last line between reads. If "ab\ncd" arrives first and "ef\r\n" next,
  // "ab" is printed after the first read and "cdef" after the second.
  std::string pending;
  char buf[8192];
  bool draining = false;
  for (;;) {
    auto got = stream.Read(buf, sizeof buf);
    if (!got) return got.error();
    if (got->n > 0) {
      // got->n bounds the append: buf isn't terminated and still holds bytes of earlier reads
      // beyond that point.
      pending.append(buf, got->n);
      size_t start = 0;
      for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::string line = pending.substr(start, nl - start);
        // Drops the carriage return of a CRLF ending, which would otherwise send the terminal's
        // cursor back to the start of the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Checked per line, so that a large block already read doesn't keep printing after the
        // user has asked to stop.
        if (ctx.stop_requested()) return Ok();
        printColoredLog(line);
      }
      // Removes the printed lines in one go after the loop; erasing inside it would shift the text
      // under start.
      pending.erase(0, start);
    } else if (got->eof) {
      // The stream may end without a final newline, so the remainder counts as a line of its own.
      if (!pending.empty() && !ctx.stop_requested()) {
        if (pending.back() == '\r') pending.pop_back();
        printColoredLog(pending);
      }
      return Ok();
    } else if (draining) {
      return Ok();
    } else if (keepGoing && !keepGoing()) {
      // Doesn't return yet: the run may have written its last lines between the empty read and
      // this check. Reading goes on until the next empty read, which then ends the loop.
      draining = true;
    }
    if (ctx.stop_requested()) return Ok();
  }
}

// Runs in the foreground from start to shutdown: it starts the services, prints their addresses
// and then stays in followLines until a signal arrives or the logs end. Stop is called after that
// in either case, so leaving the log loop is what brings the services down.
Status runPHPDev(const phpDevOptions& opts) {
  auto dir = base::Getwd();
  if (!dir) return Wrap(dir.error(), "failed to get working directory");
  if (!php::IsLaravelProject(*dir))
    return Errorf("not a Laravel project (missing artisan or laravel/framework)");

  std::string appName = php::GetLaravelAppName(*dir);
  if (appName.empty()) appName = "Laravel";
  std::cout << dimStyle.Render("PHP:") << " Starting " << appName << " development environment\n\n";

  auto detected = php::DetectServices(*dir);
  std::cout << dimStyle.Render("Services:") << " Detected services:\n";
  for (auto& s : detected) std::cout << "  " << successStyle.Render("*") << " " << s << "\n";
  std::cout << "\n" << std::flush;

  // The options go both to NewDevServer and to Start, so they are built once, with the default
  // port filled in; the address printed below uses the same port.
  const php::Options devOpts{.Dir = *dir,
                             .NoVite = opts.NoVite,
                             .NoHorizon = opts.NoHorizon,
                             .NoReverb = opts.NoReverb,
                             .NoRedis = opts.NoRedis,
                             .HTTPS = opts.HTTPS,
                             .Domain = opts.Domain,
                             .FrankenPHPPort = opts.Port != 0 ? opts.Port : 8000};
  // Declared before the signal watch, whose callback holds a reference to it. Locals are destroyed
  // in reverse order, so the watch is gone before the server is.
  auto server = php::NewDevServer(devOpts);
  std::stop_source ctx;

  // A second signal while the services stop ends them all at once.
  proc::StopOnSignals watch(
      ctx.get_token(),
      stopSignals([] { std::cout << "\n"
                                 << dimStyle.Render("PHP:") << " Shutting down...\n"
                                 << std::flush; },
                  [&server] { server->Hurry(); }));

  // Start receives the watch's token, so Ctrl+C can already interrupt the starting phase, not just
  // the log reading.
  if (auto st = server->Start(watch.token(), devOpts); !st) {
    ctx.request_stop();
    return Wrap(st.error(), "failed to start services");
  }

  std::cout << successStyle.Render("Running:") << " Services started:\n";
  printServiceStatuses(server->Status());
  std::cout << "\n";

  std::string appURL = php::GetLaravelAppURL(*dir);
  if (appURL.empty())
    appURL =
        fmt::format("{}://localhost:{}", opts.HTTPS ? "https" : "http", devOpts.FrankenPHPPort);
  std::cout << dimStyle.Render("App URL:") << " " << linkStyle.Render(appURL) << "\n";
  // The address is shown when Vite was detected and not switched off, since detection itself knows
  // nothing of the --no-vite flag.
  if (!opts.NoVite &&
      std::find(detected.begin(), detected.end(), php::kServiceVite) != detected.end())
    std::cout << dimStyle.Render("Vite:") << " " << linkStyle.Render("http://localhost:5173")
              << "\n";
  std::cout << "\n" << dimStyle.Render("Press Ctrl+C to stop all services") << "\n\n" << std::flush;

  // The empty name asks for the logs of all services merged, and true for following them.
  auto merged = server->Logs("", true);
  if (!merged) {
    std::cout << errorStyle.Render("Warning:") << " Failed to get logs: " << merged.error().text()
              << "\n";
  } else {
    (void)followLines(**merged, watch.token());
  }

  // Reached after a signal as well as after an ended or failed log stream; the result of
  // followLines is dropped because the services must be stopped regardless.
  if (auto st = server->Stop(); !st)
    std::cout << errorStyle.Render("Error:") << " Error stopping services: " << st.error().text()
              << "\n";
  std::cout << successStyle.Render("Done:") << " All services stopped\n" << std::flush;
  // The stream exists only if Logs succeeded, and it is closed after Stop has returned.
  if (merged) (void)(*merged)->Close();
  ctx.request_stop();
  return Ok();
}

// Reads the logs from a process other than the one that runs the services: the server object is
// attached to the project instead of started. A run that ends while being followed ends this
// command too.
Status runPHPLogs(bool follow, const std::string& service) {
  auto dir = base::Getwd();
  if (!dir) return dir.error();
  if (!php::IsLaravelProject(*dir)) return Errorf("not a Laravel project");
  // Without a run there is nothing to follow: the last run's logs, then the end.
  bool running = php::RunningDevServer(*dir).has_value();
  if (!running) {
    printNoDevServer();
    follow = false;
  }
  php::Options opts;
  opts.Dir = *dir;
  auto server = php::NewDevServer(opts);
  // Attach has to come before Logs, because this fresh server object started nothing itself.
  if (auto st = server->Attach(opts); !st) return Wrap(st.error(), "failed to get logs");
  auto stream = server->Logs(service, follow);
  if (!stream) return Wrap(stream.error(), "failed to get logs");

  Status result = Ok();
  {
    // The watch is limited to this block, so the signals are taken over just for the reading. No
    // outer token is given; a signal is the one thing that stops it from outside.
    proc::StopOnSignals watch({}, stopSignals());
    std::string project = *dir;
    // The callback looks up the run again at empty reads, so the loop notices when php dev has
    // exited. The reading's failure is kept in result and returned after the stream is closed.
    result = followLines(**stream, watch.token(),
                         [&project] { return php::RunningDevServer(project).has_value(); });
  }
  (void)(*stream)->Close();
  return result;
}

// Tells three outcomes apart: a failure to stop is an error, no run to stop is a plain message
// with success, and a stopped run is confirmed.
Status runPHPStop() {
  auto dir = base::Getwd();
  if (!dir) return dir.error();
  std::cout << dimStyle.Render("PHP:") << " Stopping services...\n" << std::flush;
  auto stopped = php::StopRunningDevServer(*dir);
  if (!stopped) return Wrap(stopped.error(), "failed to stop services");
  if (!*stopped) {
    printNoDevServer();
    return Ok();
  }
  std::cout << successStyle.Render("Done:") << " All services stopped\n";
  return Ok();
}

// Reports what is found in the project folder, without asking whether a php dev is running. The
// certificate line depends on APP_URL for its domain and is omitted when that is empty.
Status runPHPStatus() {
  auto dir = base::Getwd();
  if (!dir) return dir.error();
  if (!php::IsLaravelProject(*dir)) return Errorf("not a Laravel project");
  std::string appName = php::GetLaravelAppName(*dir);
  if (appName.empty()) appName = "Laravel";
  std::cout << dimStyle.Render("Project:") << " " << appName << "\n\n";
  std::cout << dimStyle.Render("Detected services:") << "\n";
  for (auto& s : php::DetectServices(*dir))
    std::cout << "  " << getServiceStyle(s).Render("*") << " " << s << "\n";
  std::cout << "\n";
  std::cout << dimStyle.Render("Package manager:") << " " << php::DetectPackageManager(*dir)
            << "\n";
  if (php::IsFrankenPHPProject(*dir))
    std::cout << dimStyle.Render("Octane server:") << " FrankenPHP\n";
  std::string appURL = php::GetLaravelAppURL(*dir);
  if (!appURL.empty()) {
    if (php::CertsExist(php::ExtractDomainFromURL(appURL), {}))
      std::cout << dimStyle.Render("SSL certificates:") << " " << successStyle.Render("installed")
                << "\n";
    else
      std::cout << dimStyle.Render("SSL certificates:") << " " << dimStyle.Render("not setup")
                << "\n";
  }
  return Ok();
}

// Takes the domain from the flag, then from APP_URL, then falls back to localhost. The fallback is
// applied last, so it also covers an APP_URL from which no domain could be extracted.
Status runPHPSSL(const std::string& domainFlag) {
  auto dir = base::Getwd();
  if (!dir) return dir.error();
  std::string domain = domainFlag;
  if (domain.empty()) {
    std::string appURL = php::GetLaravelAppURL(*dir);
    if (!appURL.empty()) domain = php::ExtractDomainFromURL(appURL);
  }
  // Tested before looking for existing certificates, so the command fails without mkcert even if
  // they are there. The help goes to standard output and the returned error makes the command
  // fail.
  if (!php::IsMkcertInstalled()) {
    std::cout << errorStyle.Render("Error:") << " mkcert is not installed\n";
    std::cout << "\nInstall with:\n";
    std::cout << "  macOS:  brew install mkcert\n";
    std::cout << "  Linux:  see " << php::kMkcertURL << "\n";
    return Errorf("mkcert not installed");
  }
  if (domain.empty()) domain = "localhost";
  std::cout << dimStyle.Render("SSL:") << " Setting up SSL for " << domain << "\n" << std::flush;
  // Existing certificates are kept, which makes repeated calls harmless; their paths are still
  // printed below.
  if (php::CertsExist(domain, {})) {
    std::cout << dimStyle.Render("Skip:") << " Certificates already exist\n";
  } else {
    if (auto st = php::SetupSSL(domain, {}); !st) return Wrap(st.error(), "failed to setup SSL");
    std::cout << successStyle.Render("Done:") << " SSL certificates created\n";
  }
  // Asked for after both branches with the same domain and default options as above, so the
  // printed paths belong to the certificates just checked or created.
  auto paths = php::CertPaths(domain, {});
  if (!paths) return paths.error();
  std::cout << dimStyle.Render("Cert:") << " " << paths->cert << "\n";
  std::cout << dimStyle.Render("Key:") << " " << paths->key << "\n";
  return Ok();
}

// dev must be a reference: the flags and the action have to land on the command held by the tree,
// not on a copy. runPHPDev receives the options after parsing has filled them.
void addPHPDevCommand(cli::Command& php) {
  auto flags = std::make_shared<phpDevOptions>();
  auto& dev = php.AddCommand("dev", "Start Laravel development environment");
  dev.LongDescription(kPHPDevLong);
  dev.BoolFlag("no-vite", "Skip Vite dev server", &flags->NoVite);
  dev.BoolFlag("no-horizon", "Skip Laravel Horizon", &flags->NoHorizon);
  dev.BoolFlag("no-reverb", "Skip Laravel Reverb", &flags->NoReverb);
  dev.BoolFlag("no-redis", "Skip Redis server", &flags->NoRedis);
  dev.BoolFlag("https", "Enable HTTPS with mkcert", &flags->HTTPS);
  dev.StringFlag("domain", "Domain for SSL certificate (default: from APP_URL or localhost)",
                 &flags->Domain);
  dev.IntFlag("port", "FrankenPHP port (default: 8000)", &flags->Port);
  dev.Action([flags] { return runPHPDev(*flags); });
}

void addPHPLogsCommand(cli::Command& php) {
  auto flags = std::make_shared<phpLogsFlags>();
  auto& logs = php.AddCommand("logs", "View service logs");
  logs.LongDescription(kPHPLogsLong);
  logs.BoolFlag("follow", "Follow log output", &flags->follow);
  logs.StringFlag("service", "Specific service (default: all)", &flags->service);
  logs.Action([flags] { return runPHPLogs(flags->follow, flags->service); });
}

void addPHPStopCommand(cli::Command& php) {
  php.AddCommand("stop", "Stop all Laravel services").Action([] { return runPHPStop(); });
}

void addPHPStatusCommand(cli::Command& php) {
  php.AddCommand("status", "Show service status").Action([] { return runPHPStatus(); });
}

// Left empty when the flag is absent, which is what makes runPHPSSL turn to APP_URL.
void addPHPSSLCommand(cli::Command& php) {
  auto domain = std::make_shared<std::string>();
  auto& ssl = php.AddCommand("ssl", "Setup SSL certificates with mkcert");
  ssl.StringFlag("domain", "Domain for certificate (default: from APP_URL)", domain.get());
  ssl.Action([domain] { return runPHPSSL(*domain); });
}

}  // namespace

void AddPHPCommands(cli::App& app) {
  auto& php = app.Root().AddCommand("php", "Laravel/PHP development tools");
  php.LongDescription(kPHPLong);
  addPHPDevCommand(php);
  addPHPLogsCommand(php);
  addPHPStopCommand(php);
  addPHPStatusCommand(php);
  addPHPSSLCommand(php);
  addPHPBuildCommands(php);
  addPHPQualityCommands(php);
  addPHPPackagesCommands(php);
  addPHPDeployCommands(php);
}

}  // namespace nolk::cmd
