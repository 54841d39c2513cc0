// Supervised development services: each runs one long-lived program of a
// Laravel project (Octane on FrankenPHP, Vite, Horizon, Reverb, Redis) as a
// child in its own process group, with stdout and stderr in
// <project>/.nolk/logs/<name>.log.
//
//   std::stop_source ctx;
//   nolk::php::ViteService vite(dir, {});
//   if (auto st = vite.Start(ctx.get_token()); !st) return st.error();
//   auto log = vite.Logs(/*follow=*/true);   // a LogStream from the start of the file
//   ...
//   (void)vite.Stop();   // SIGTERM to the group, SIGKILL after 5 s
//
// Stopping the context kills each bound child at once (SIGKILL to the child
// alone); Stop then deals with whatever is left of its group.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "errors/error.h"
#include "proc/proc.h"

namespace nolk::php {

// A readable, closable log stream. Read returns the bytes read; 0 with
// eof unset means "nothing yet" (a followed log), eof set means the end.
class LogStream {
 public:
  struct Chunk {
    size_t n = 0;
    bool eof = false;
  };
  virtual ~LogStream() = default;
  virtual Result<Chunk> Read(char* buf, size_t len) = 0;
  virtual nolk::Status Close() = 0;
};

struct ServiceStatus {
  std::string Name;
  bool Running = false;
  int PID = 0;   // the last child started, 0 when none
  int Port = 0;  // 0 when the service has none
  std::optional<nolk::Error> Error;
};

class Service {
 public:
  virtual ~Service() = default;
  // The log from its beginning; followed: keeps delivering what is appended.
  virtual Result<std::unique_ptr<LogStream>> Logs(bool follow) = 0;
  virtual std::string Name() const = 0;
  virtual nolk::Status Start(std::stop_token ctx) = 0;
  virtual ServiceStatus Status() const = 0;
  // Always succeeds.
  virtual nolk::Status Stop() = 0;
};

// The state every kind shares: starts, watches and stops the child, opens its log.
class baseService : public Service {
 public:
  baseService(std::string name, int port, std::string dir);
  ~baseService() override;
  baseService(const baseService&) = delete;
  baseService& operator=(const baseService&) = delete;

  Result<std::unique_ptr<LogStream>> Logs(bool follow) override;
  std::string Name() const override { return name_; }
  ServiceStatus Status() const override;

  int port() const { return port_; }
  // <dir>/.nolk/logs/<lower-case name>.log
  std::string LogFilePath() const;
  // Takes an existing log file of an earlier run as this service's log
  // (for a process that did not start the service); false when there is none.
  bool AttachLog();
  // Whether a log file belongs to the service (a start was attempted or a log attached).
  bool HasLog() const;
  // The log file's path, empty when it has none.
  std::string LogPath() const;

  // The grace between SIGTERM and SIGKILL; tests shorten it.
  void SetStopGrace(std::chrono::milliseconds grace) { grace_ = grace; }
  // Once hurry is stopped, a stop sends SIGKILL at once to what is left and
  // to a helper command it runs (horizon:terminate, redis-cli).
  void SetHurry(std::stop_token hurry) { hurry_ = std::move(hurry); }

  // How long Stop lets a helper command run before SIGKILL.
  static constexpr std::chrono::seconds kHelperLimit{3};

 protected:
  nolk::Status startProcess(std::stop_token ctx, const std::string& program,
                            const std::vector<std::string>& args,
                            const std::vector<std::pair<std::string, std::string>>& env = {});
  nolk::Status stopProcess();
  // Whether the last child is still running (for Redis's shutdown command).
  bool childRunning() const;
  // Runs a helper command of Stop in the project folder, output discarded,
  // within kHelperLimit.
  proc::Completion runHelper(std::vector<std::string> argv) const;
  const std::string& dir() const { return dir_; }

 private:
  struct Proc;
  void watch(std::shared_ptr<Proc> p);

  const std::string name_;
  const int port_;
  const std::string dir_;
  std::chrono::milliseconds grace_{5000};
  std::stop_token hurry_;

  mutable std::shared_mutex mu_;  // guards the fields below
  std::shared_ptr<Proc> cmd_;     // the last child prepared
  std::string logPath_;
  bool running_ = false;
  std::optional<nolk::Error> lastError_;
  std::vector<std::thread> watchers_;  // joined at destruction
};

struct FrankenPHPOptions {
  int Port = 0;       // 0: 8000
  int HTTPSPort = 0;  // 0: 443
  bool HTTPS = false;
  std::string CertFile, KeyFile;
};

class FrankenPHPService : public baseService {
 public:
  FrankenPHPService(const std::string& dir, const FrankenPHPOptions& opts);
  nolk::Status Start(std::stop_token ctx) override;
  nolk::Status Stop() override;
  // The program and its arguments that Start runs.
  std::vector<std::string> CommandLine() const;

 private:
  bool https_;
  int httpsPort_;
  std::string certFile_, keyFile_;
};

struct ViteOptions {
  int Port = 0;                // 0: 5173; recorded for status only
  std::string PackageManager;  // empty: detected from the lock files
};

class ViteService : public baseService {
 public:
  ViteService(const std::string& dir, const ViteOptions& opts);
  nolk::Status Start(std::stop_token ctx) override;
  nolk::Status Stop() override;
  std::vector<std::string> CommandLine() const;

 private:
  std::string packageManager_;
};

class HorizonService : public baseService {
 public:
  explicit HorizonService(const std::string& dir);
  nolk::Status Start(std::stop_token ctx) override;
  // Runs `php artisan horizon:terminate` first.
  nolk::Status Stop() override;
};

struct ReverbOptions {
  int Port = 0;  // 0: 8080
};

class ReverbService : public baseService {
 public:
  ReverbService(const std::string& dir, const ReverbOptions& opts);
  nolk::Status Start(std::stop_token ctx) override;
  nolk::Status Stop() override;
};

struct RedisOptions {
  int Port = 0;            // 0: 6379
  std::string ConfigFile;  // empty: none
};

class RedisService : public baseService {
 public:
  RedisService(const std::string& dir, const RedisOptions& opts);
  nolk::Status Start(std::stop_token ctx) override;
  // Asks its own running server to shut down first (`redis-cli -p N shutdown nosave`).
  nolk::Status Stop() override;
  std::vector<std::string> CommandLine() const;

 private:
  std::string configFile_;
};

std::unique_ptr<FrankenPHPService> NewFrankenPHPService(const std::string& dir,
                                                        const FrankenPHPOptions& opts);
std::unique_ptr<ViteService> NewViteService(const std::string& dir, const ViteOptions& opts);
std::unique_ptr<HorizonService> NewHorizonService(const std::string& dir);
std::unique_ptr<ReverbService> NewReverbService(const std::string& dir, const ReverbOptions& opts);
std::unique_ptr<RedisService> NewRedisService(const std::string& dir, const RedisOptions& opts);

// How long a read of a followed log waits for an append at the file's end.
inline constexpr std::chrono::milliseconds kFollowWait{100};

// Opens a log file read from its beginning; followed, a read at its end
// waits up to kFollowWait for appended bytes (woken by the append).
Result<std::unique_ptr<LogStream>> OpenLog(const std::string& path, bool follow);

}  // namespace nolk::php
