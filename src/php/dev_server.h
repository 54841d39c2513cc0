// The development supervisor: picks a Laravel project's services (asked for,
// or detected minus those switched off), prepares local certificates for
// HTTPS, starts the services in order, reports their statuses, hands out one
// service's log or all of them merged, and stops them in reverse order.
//
//   nolk::php::DevServer dev(opts);
//   std::stop_source ctx;
//   if (auto st = dev.Start(ctx.get_token(), opts); !st) return st.error();
//   auto merged = dev.Logs("", /*follow=*/true);  // chunks prefixed "[Vite] " ...
//   ...
//   (void)dev.Stop();
//
// A running supervisor holds a lock on <project>/.nolk/php-dev.lock, so that
// another nolk process (php stop) can find it and ask it to stop.
#pragma once

#include <memory>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "errors/error.h"
#include "php/project.h"
#include "php/services.h"

namespace nolk::php {

struct Options {
  std::string Dir;                        // empty: the working folder
  std::vector<DetectedService> Services;  // empty: detect them
  bool NoVite = false, NoHorizon = false, NoReverb = false, NoRedis = false;
  bool HTTPS = false;
  std::string Domain;      // empty: the host of APP_URL, else "localhost"
  int FrankenPHPPort = 0;  // 0: 8000
  int HTTPSPort = 0;       // 0: 443
  int VitePort = 0;        // 0: 5173
  int ReverbPort = 0;      // 0: 8080
  int RedisPort = 0;       // 0: 6379
};

class DevServer {
 public:
  explicit DevServer(Options opts);
  ~DevServer();
  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  // Starts the stack bound to ctx (cancelling it kills every child at once).
  // Settings come from opts; its Dir, when set, replaces the stored folder.
  nolk::Status Start(std::stop_token ctx, const Options& opts);
  // Stops every service, last first. Succeeds at once when not running.
  nolk::Status Stop();
  // Makes a Stop in progress (and any later one) end at once: SIGKILL to
  // every service's group and to a running helper command. Safe to call
  // from another thread while Stop runs.
  void Hurry() { hurry_.request_stop(); }
  // One service's log by its exact display name ("Vite"), or with an empty
  // name all logs merged into one stream whose chunks carry "[Name] ".
  Result<std::unique_ptr<LogStream>> Logs(const std::string& service, bool follow);
  std::vector<ServiceStatus> Status() const;

  // Builds the records of the project's detected services, started by
  // another process, over the log files they left; the merged log then takes
  // only the services that have one.
  nolk::Status Attach(const Options& opts);

  // The services of the last Start, in start order (for tests).
  const std::vector<std::unique_ptr<baseService>>& services() const { return services_; }
  // Shortens every service's SIGTERM grace (for tests).
  void SetStopGrace(std::chrono::milliseconds grace) { grace_ = grace; }

 private:
  Result<std::string> settleDir(const Options& opts);
  void releaseLock();

  Options opts_;
  std::vector<std::unique_ptr<baseService>> services_;
  std::optional<std::stop_source> ctx_;
  std::optional<std::stop_callback<std::function<void()>>> parentLink_;
  mutable std::shared_mutex mu_;
  bool running_ = false;
  bool attached_ = false;  // services_ came from Attach, not Start
  base::UniqueFd lockFd_;
  std::optional<std::chrono::milliseconds> grace_;
  std::stop_source hurry_;  // not guarded by mu_: Hurry must not wait for Stop
};

inline std::unique_ptr<DevServer> NewDevServer(Options opts) {
  return std::make_unique<DevServer>(std::move(opts));
}

// The process id of nolk's php dev running for the project folder: the
// holder of its lock, when that is this program with dir as its working
// folder (as far as the system can tell). None when no such run exists.
std::optional<int> RunningDevServer(const std::string& dir);

// Asks the php dev that RunningDevServer finds to stop, and waits until it
// has let go of its lock. False when there was none.
Result<bool> StopRunningDevServer(const std::string& dir,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace nolk::php
