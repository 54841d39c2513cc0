#include "php/services.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "base/files.h"
#include "base/follow.h"
#include "base/paths.h"
#include "base/strings.h"
#include "php/project.h"
#include "proc/platform.h"
#include "proc/proc.h"

namespace nolk::php {

// One started child: the runner's handle, its log, whether it has exited
// (set by the watcher once the runner has reaped it), and the binding to the
// context.
struct baseService::Proc {
  std::optional<proc::Child> child;
  int pid = 0;
  base::UniqueFd log;
  // Guards exited. It is separate from the service's mu_, so the cancel callback and the watcher
  // can use it while a start or stop holds mu_.
  std::mutex m;
  std::condition_variable cv;
  bool exited = false;
  // Declared last so that it is destroyed first. Its destructor waits for a callback running on
  // another thread, so the mutex and the pid that the callback uses outlive it.
  std::optional<std::stop_callback<std::function<void()>>> onCancel;

  // The signal to the child's group through the runner, which won't signal
  // a pid it has reaped; false once the child is gone.
  bool signal(int sig) {
    std::lock_guard<std::mutex> lock(m);
    return !exited && child && child->Signal(sig).has_value();
  }
  // Waits up to the limit for the child's exit; true when it has exited.
  bool waitExit(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, limit, [&] { return exited; });
  }
  bool hasExited() {
    std::lock_guard<std::mutex> lock(m);
    return exited;
  }
};

namespace {

// A plain log file, read from its beginning to its current end.
class fileLog : public LogStream {
 public:
  explicit fileLog(base::UniqueFd fd) : fd_(std::move(fd)) {}
  ~fileLog() override { (void)Close(); }
  Result<Chunk> Read(char* buf, size_t len) override {
    std::lock_guard<std::mutex> lock(io_);
    if (!fd_) return Chunk{0, true};
    ssize_t got;
    do {
      got = ::read(fd_.get(), buf, len);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return base::SysError("read", "log", errno);
    return Chunk{static_cast<size_t>(got), got == 0};
  }
  nolk::Status Close() override {
    std::lock_guard<std::mutex> lock(io_);
    if (fd_.Close() != 0) return base::SysError("close", "log", errno);
    return Ok();
  }

 private:
  std::mutex io_;  // a read in progress finishes before Close releases the file
  base::UniqueFd fd_;
};

// Follows a growing log file: at its end a read waits up to 100 ms for an
// append and reports nothing rather than the end when none came.
class tailReader : public LogStream {
 public:
  explicit tailReader(std::unique_ptr<base::Follower> f) : follower_(std::move(f)) {}
  ~tailReader() override { (void)Close(); }

  Result<Chunk> Read(char* buf, size_t len) override {
    {
      std::shared_lock<std::shared_mutex> lock(mu_);
      if (closed_) return Chunk{0, true};
    }
    std::lock_guard<std::mutex> io(io_);
    if (!follower_) return Chunk{0, true};
    if (len == 0) return Chunk{0, false};
    if (start_ == pending_.size()) {
      pending_.clear();
      start_ = 0;
      std::vector<std::string> got(1);
      auto any = follower_->Next(&got, kFollowWait);
      if (!any) return any.error();
      pending_ = std::move(got[0]);
    }
    size_t n = std::min(len, pending_.size() - start_);
    std::copy(pending_.data() + start_, pending_.data() + start_ + n, buf);
    start_ += n;
    return Chunk{n, false};
  }

  nolk::Status Close() override {
    {
      std::unique_lock<std::shared_mutex> lock(mu_);
      closed_ = true;
    }
    std::lock_guard<std::mutex> io(io_);
    follower_.reset();
    return Ok();
  }

 private:
  std::shared_mutex mu_;  // guards closed_
  bool closed_ = false;
  std::mutex io_;  // guards the follower and what it read
  std::unique_ptr<base::Follower> follower_;
  std::string pending_;
  size_t start_ = 0;
};

}  // namespace

Result<std::unique_ptr<LogStream>> OpenLog(const std::string& path, bool follow) {
  if (follow) {
    auto f = std::make_unique<base::Follower>();
    if (auto st = f->Add(path); !st) return Wrap(st.error(), "failed to open log file");
    return std::unique_ptr<LogStream>(std::make_unique<tailReader>(std::move(f)));
  }
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return Wrap(base::SysError("open", path, errno), "failed to open log file");
  return std::unique_ptr<LogStream>(std::make_unique<fileLog>(std::move(fd)));
}

baseService::baseService(std::string name, int port, std::string dir)
    : name_(std::move(name)), port_(port), dir_(std::move(dir)) {}

baseService::~baseService() {
  std::shared_ptr<Proc> p;
  {
    std::unique_lock<std::shared_mutex> lock(mu_);
    p = cmd_;
  }
  // Never leave a child behind when the record goes.
  if (p) p->signal(SIGKILL);
  for (auto& t : watchers_)
    if (t.joinable()) t.join();
}

std::string baseService::LogFilePath() const {
  // The name is lower-cased, so FrankenPHP in /app logs to /app/.nolk/logs/frankenphp.log.
  return base::Join({dir_, ".nolk", "logs", base::ToLower(name_) + ".log"});
}

// Changes only the log path. Running and PID still describe children started by this object, and a
// missing file leaves an earlier path in place.
bool baseService::AttachLog() {
  std::string path = LogFilePath();
  if (!base::IsFile(path)) return false;
  std::unique_lock<std::shared_mutex> lock(mu_);
  logPath_ = path;
  return true;
}

bool baseService::HasLog() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return !logPath_.empty();
}

std::string baseService::LogPath() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return logPath_;
}

ServiceStatus baseService::Status() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  ServiceStatus s;
  s.Name = name_;
  s.Running = running_;
  // The pid stays after the child has exited, so Running is what tells whether it is live. After a
  // failed launch it is 0.
  s.PID = cmd_ ? cmd_->pid : 0;
  s.Port = port_;
  s.Error = lastError_;
  return s;
}

Result<std::unique_ptr<LogStream>> baseService::Logs(bool follow) {
  std::string path;
  {
    std::shared_lock<std::shared_mutex> lock(mu_);
    // The path is copied so that the file is opened without holding the lock.
    path = logPath_;
  }
  if (path.empty()) return Errorf("no log file available for {}", name_);
  return OpenLog(path, follow);
}

bool baseService::childRunning() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  // exited is set before the watcher can take mu_ and clear running_, so both are tested to cover
  // the time between.
  return running_ && cmd_ && cmd_->pid > 0 && !cmd_->hasExited();
}

nolk::Status baseService::startProcess(
    std::stop_token ctx, const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env) {
  std::unique_lock<std::shared_mutex> lock(mu_);
  if (running_) return Errorf("{} is already running", name_);

  std::string logDir = base::Join({dir_, ".nolk", "logs"});
  if (auto st = base::MkdirAll(logDir, 0755); !st)
    return Wrap(st.error(), "failed to create log directory");
  logPath_ = LogFilePath();
  // A link planted in the log folder must not aim the truncation elsewhere.
  base::UniqueFd fd(
      ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) return Wrap(base::SysError("open", logPath_, errno), "failed to create log file");

  auto p = std::make_shared<Proc>();
  p->log = std::move(fd);
  cmd_ = p;

  proc::Options o;
  o.argv.push_back(program);
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.dir = dir_;
  o.env = env;
  o.in = proc::Input::kNull;
  o.out = proc::Output::kLog;
  o.err = proc::Output::kLog;
  o.log_file = logPath_;
  o.new_process_group = true;
  auto child = proc::Start(o);
  if (!child) {
    p->log.reset();
    Error e = child.error();
    lastError_ = e;
    return Wrapf(e, "failed to start {}", name_);
  }
  p->pid = child->pid();
  p->child.emplace(std::move(*child));
  running_ = true;
  lastError_.reset();
  // Bound to the context: cancelling it kills this child's group at once.
  Proc* raw = p.get();
  p->onCancel.emplace(ctx, std::function<void()>([raw] { raw->signal(SIGKILL); }));
  watchers_.emplace_back([this, p] { watch(p); });
  return Ok();
}

void baseService::watch(std::shared_ptr<Proc> p) {
  proc::Completion c = p->child->Wait();
  {
    std::lock_guard<std::mutex> lock(p->m);
    p->exited = true;
  }
  p->cv.notify_all();
  std::unique_lock<std::shared_mutex> lock(mu_);
  if (cmd_ == p) {
    running_ = false;
    bool success = c.exit_code == 0 && c.signal == 0;
    if (!success) {
      // The exit itself, not the runner's note that nolk stopped it.
      if (c.signal != 0)
        lastError_ = Error("signal: " + proc::SignalName(c.signal), ErrorKind::kSignal, c.signal);
      else
        lastError_ =
            Error(fmt::format("exit status {}", c.exit_code), ErrorKind::kExit, c.exit_code);
    }
  }
  p->log.reset();
}

nolk::Status baseService::stopProcess() {
  std::unique_lock<std::shared_mutex> lock(mu_);
  auto p = cmd_;
  if (!p || p->pid <= 0) return Ok();
  pid_t pgid = p->pid;
  // A child killed through the context may have left the rest of its group
  // running (an npm's node, an artisan's workers); they are stopped as well.
  bool leaderAlive = running_ && !p->hasExited();
  if (!leaderAlive && !proc::platform::GroupHasLiveMembers(pgid)) {
    running_ = false;
    return Ok();
  }
  auto sendGroup = [&](int sig) {
    // Once the leader is reaped only the rest of its group can be reached;
    // a group that still has members keeps its id from being reused.
    if (!p->signal(sig) && proc::platform::GroupHasLiveMembers(pgid)) ::kill(-pgid, sig);
  };
  sendGroup(SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + grace_;
  auto groupGone = [&] { return p->hasExited() && !proc::platform::GroupHasLiveMembers(pgid); };
  while (!groupGone() && !hurry_.stop_requested() && std::chrono::steady_clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Short rounds, so a hurry or the group's last member is noticed at once.
    auto round = std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(10));
    if (p->waitExit(round)) std::this_thread::sleep_for(round);
  }
  if (!groupGone()) sendGroup(SIGKILL);
  running_ = false;
  return Ok();
}

proc::Completion baseService::runHelper(std::vector<std::string> argv) const {
  proc::Options o;
  o.argv = std::move(argv);
  o.dir = dir_;
  o.out = proc::Output::kDiscard;
  o.err = proc::Output::kDiscard;
  // A helper that hangs must not hold the stop: a limit, then SIGKILL; a
  // hurry ends it at once.
  o.timeout = kHelperLimit;
  o.grace = std::chrono::milliseconds(0);
  o.stop = hurry_;
  return proc::Run(o);
}

// --- the five kinds ---

FrankenPHPService::FrankenPHPService(const std::string& dir, const FrankenPHPOptions& opts)
    : baseService("FrankenPHP", opts.Port != 0 ? opts.Port : 8000, dir),
      https_(opts.HTTPS),
      httpsPort_(opts.HTTPSPort != 0 ? opts.HTTPSPort : 443),
      certFile_(opts.CertFile),
      keyFile_(opts.KeyFile) {}

std::vector<std::string> FrankenPHPService::CommandLine() const {
  std::vector<std::string> argv = {"php",
                                   "artisan",
                                   "octane:start",
                                   "--server=frankenphp",
                                   fmt::format("--port={}", port()),
                                   "--no-interaction"};
  // The HTTPS arguments go in together or not at all: the flag and both file names must be set.
  if (https_ && !certFile_.empty() && !keyFile_.empty()) {
    argv.push_back(fmt::format("--https-port={}", httpsPort_));
    argv.push_back("--https-certificate=" + certFile_);
    argv.push_back("--https-certificate-key=" + keyFile_);
  }
  return argv;
}

nolk::Status FrankenPHPService::Start(std::stop_token ctx) {
  auto argv = CommandLine();
  return startProcess(ctx, argv[0], {argv.begin() + 1, argv.end()});
}

nolk::Status FrankenPHPService::Stop() { return stopProcess(); }

ViteService::ViteService(const std::string& dir, const ViteOptions& opts)
    : baseService("Vite", opts.Port != 0 ? opts.Port : 5173, dir),
      packageManager_(opts.PackageManager.empty() ? DetectPackageManager(dir)
                                                  : opts.PackageManager) {}

// Any name other than the first three falls back to npm.
std::vector<std::string> ViteService::CommandLine() const {
  if (packageManager_ == "bun") return {"bun", "run", "dev"};
  if (packageManager_ == "pnpm") return {"pnpm", "run", "dev"};
  if (packageManager_ == "yarn") return {"yarn", "dev"};
  return {"npm", "run", "dev"};
}

nolk::Status ViteService::Start(std::stop_token ctx) {
  auto argv = CommandLine();
  return startProcess(ctx, argv[0], {argv.begin() + 1, argv.end()});
}

nolk::Status ViteService::Stop() { return stopProcess(); }

// Port 0 makes Status report that the service has none.
HorizonService::HorizonService(const std::string& dir) : baseService("Horizon", 0, dir) {}

nolk::Status HorizonService::Start(std::stop_token ctx) {
  return startProcess(ctx, "php", {"artisan", "horizon"});
}

nolk::Status HorizonService::Stop() {
  // Lets Horizon finish its current jobs; the result does not matter.
  (void)runHelper({"php", "artisan", "horizon:terminate"});
  return stopProcess();
}

ReverbService::ReverbService(const std::string& dir, const ReverbOptions& opts)
    : baseService("Reverb", opts.Port != 0 ? opts.Port : 8080, dir) {}

nolk::Status ReverbService::Start(std::stop_token ctx) {
  return startProcess(ctx, "php", {"artisan", "reverb:start", fmt::format("--port={}", port())});
}

nolk::Status ReverbService::Stop() { return stopProcess(); }

RedisService::RedisService(const std::string& dir, const RedisOptions& opts)
    : baseService("Redis", opts.Port != 0 ? opts.Port : 6379, dir), configFile_(opts.ConfigFile) {}

std::vector<std::string> RedisService::CommandLine() const {
  std::vector<std::string> argv = {"redis-server"};
  if (!configFile_.empty()) argv.push_back(configFile_);
  // These follow the configuration file because Redis lets later arguments override it. Staying in
  // the foreground matters: a daemonized server would leave the started child, and the watcher
  // would take that for the service's exit.
  for (auto& a : {std::string("--port"), std::to_string(port()), std::string("--daemonize"),
                  std::string("no")})
    argv.push_back(a);
  return argv;
}

nolk::Status RedisService::Start(std::stop_token ctx) {
  auto argv = CommandLine();
  return startProcess(ctx, argv[0], {argv.begin() + 1, argv.end()});
}

nolk::Status RedisService::Stop() {
  if (childRunning())
    (void)runHelper({"redis-cli", "-p", std::to_string(port()), "shutdown", "nosave"});
  return stopProcess();
}

std::unique_ptr<FrankenPHPService> NewFrankenPHPService(const std::string& dir,
                                                        const FrankenPHPOptions& opts) {
  return std::make_unique<FrankenPHPService>(dir, opts);
}
std::unique_ptr<ViteService> NewViteService(const std::string& dir, const ViteOptions& opts) {
  return std::make_unique<ViteService>(dir, opts);
}
std::unique_ptr<HorizonService> NewHorizonService(const std::string& dir) {
  return std::make_unique<HorizonService>(dir);
}
std::unique_ptr<ReverbService> NewReverbService(const std::string& dir, const ReverbOptions& opts) {
  return std::make_unique<ReverbService>(dir, opts);
}
std::unique_ptr<RedisService> NewRedisService(const std::string& dir, const RedisOptions& opts) {
  return std::make_unique<RedisService>(dir, opts);
}

}  // namespace nolk::php
