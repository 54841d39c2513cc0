/*
 * Runs a Laravel project's development services as one group, guarded by a lock file in the
 * project's .nolk folder. Start settles the folder, takes the lock, prepares certificates if
 * asked, then builds and starts the services. Stop ends them in reverse and gives up the lock
 * last, so other processes can take a free lock as the end of the shutdown. RunningDevServer and
 * StopRunningDevServer work from such another process: they find the lock's holder and can signal
 * it. Attach builds the same services without starting them, so that Logs can read what a
 * different process writes.
 */
#include "php/dev_server.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/follow.h"
#include "base/paths.h"
#include "base/strings.h"
#include "php/certs.h"
#include "proc/platform.h"

namespace nolk::php {
namespace {

std::string lockPath(const std::string& dir) { return base::Join({dir, ".nolk", "php-dev.lock"}); }

// Gives one bracketed text with spaces between the errors, as in "[first second]".
std::string joinErrors(const std::vector<Error>& errs) {
  std::vector<std::string> texts;
  for (auto& e : errs) texts.push_back(e.text());
  return "[" + base::JoinStrings(texts, " ") + "]";
}

// All services' logs in one stream, followed in one loop: every line
// carries its service's "[Name] " prefix. A followed line still without its
// line feed when the logs fall quiet is delivered as it is.
class multiServiceReader : public LogStream {
 public:
  multiServiceReader(std::vector<std::string> names, std::unique_ptr<base::Follower> follower,
                     bool follow)
      : names_(std::move(names)),
        follower_(std::move(follower)),
        follow_(follow),
        partial_(names_.size()) {}
  ~multiServiceReader() override { (void)Close(); }

  // Pending text goes out before the follower is asked for more, so a small buffer gets a line in
  // pieces: "[A] ok\n" is 7 bytes and fills a 4-byte buffer with 4 and then 3. A chunk flagged
  // true is the end of the stream. An empty one flagged false only means that a followed log is
  // quiet and the caller may read again.
  Result<Chunk> Read(char* buf, size_t len) override {
    {
      // This lock is dropped before io_ is taken. Close can therefore mark the stream closed while
      // another Read is still waiting for new lines.
      std::shared_lock<std::shared_mutex> lock(mu_);
      if (closed_) return Chunk{0, true};
    }
    std::lock_guard<std::mutex> io(io_);
    for (;;) {
      if (start_ < out_.size()) {
        size_t n = std::min(len, out_.size() - start_);
        std::memcpy(buf, out_.data() + start_, n);
        start_ += n;
        return Chunk{n, false};
      }
      out_.clear();
      start_ = 0;
      // The follower is gone if Close ran between the check of closed_ and taking io_.
      if (ended_ || !follower_) return Chunk{0, true};
      std::vector<std::string> got;
      // Without follow the wait is zero, so the first round that finds nothing new marks the end
      // of the logs.
      auto any = follower_->Next(&got, follow_ ? kFollowWait : std::chrono::milliseconds(0));
      if (!any) return any.error();
      // Index i stands for the same service in got, partial_ and names_. This holds because Logs
      // adds a file and its name in the same order.
      for (size_t i = 0; i < got.size(); ++i) {
        partial_[i] += got[i];
        takeLines(i);
      }
      // Quiet logs release their unfinished lines. The loop then goes round once more to hand them
      // out, and only after that does ended_ close a stream that is not followed.
      if (!*any) {
        flushPartials();
        if (!follow_) ended_ = true;
        if (follow_ && out_.empty()) return Chunk{0, false};
      }
    }
  }

  nolk::Status Close() override {
    {
      std::unique_lock<std::shared_mutex> lock(mu_);
      if (closed_) return Ok();
      closed_ = true;
    }
    // Waits for a Read in progress, so the follower is never destroyed while it is in use.
    std::lock_guard<std::mutex> io(io_);
    follower_.reset();
    return Ok();
  }

 private:
  // Moves the complete lines to out_ and keeps the rest: "ab\ncd" puts out "[A] ab\n" and leaves
  // "cd" for the next round.
  void takeLines(size_t i) {
    std::string& p = partial_[i];
    size_t start = 0;
    for (size_t nl; (nl = p.find('\n', start)) != std::string::npos; start = nl + 1)
      out_.append("[").append(names_[i]).append("] ").append(p, start, nl + 1 - start);
    p.erase(0, start);
  }
  // Adds the missing line feed. If the rest of such a line arrives later, it comes out as a line
  // of its own with its own prefix.
  void flushPartials() {
    for (size_t i = 0; i < partial_.size(); ++i) {
      if (partial_[i].empty()) continue;
      out_.append("[").append(names_[i]).append("] ").append(partial_[i]).append("\n");
      partial_[i].clear();
    }
  }

  const std::vector<std::string> names_;
  std::shared_mutex mu_;  // guards closed_
  bool closed_ = false;
  std::mutex io_;  // guards everything below
  std::unique_ptr<base::Follower> follower_;
  const bool follow_;
  std::vector<std::string> partial_;  // per service: bytes after its last line feed
  std::string out_;                   // prefixed lines not yet handed out
  size_t start_ = 0;
  bool ended_ = false;
};

// The No switches also apply to a list the caller gave, so asking for Vite together with NoVite
// yields nothing.
std::vector<DetectedService> pickServices(const std::string& dir, const Options& opts) {
  std::vector<DetectedService> names = opts.Services.empty() ? DetectServices(dir) : opts.Services;
  std::vector<DetectedService> kept;
  for (auto& n : names) {
    if ((n == kServiceVite && opts.NoVite) || (n == kServiceHorizon && opts.NoHorizon) ||
        (n == kServiceReverb && opts.NoReverb) || (n == kServiceRedis && opts.NoRedis))
      continue;
    kept.push_back(n);
  }
  return kept;
}

// An unknown name gives null, which Start and Attach skip without an error.
std::unique_ptr<baseService> makeService(const std::string& name, const std::string& dir,
                                         const Options& opts, const CertFiles& certs) {
  if (name == kServiceFrankenPHP)
    return NewFrankenPHPService(dir, {.Port = opts.FrankenPHPPort,
                                      .HTTPSPort = opts.HTTPSPort,
                                      .HTTPS = opts.HTTPS,
                                      .CertFile = certs.cert,
                                      .KeyFile = certs.key});
  if (name == kServiceVite) return NewViteService(dir, {.Port = opts.VitePort});
  if (name == kServiceHorizon) return NewHorizonService(dir);
  if (name == kServiceReverb) return NewReverbService(dir, {.Port = opts.ReverbPort});
  if (name == kServiceRedis) return NewRedisService(dir, {.Port = opts.RedisPort});
  return nullptr;
}

}  // namespace

DevServer::DevServer(Options opts) : opts_(std::move(opts)) {}

DevServer::~DevServer() {
  // Once this returns, the parent token's callback can no longer reach ctx_, which it holds by
  // plain pointer.
  parentLink_.reset();
  releaseLock();
}

// The caller must hold mu_ exclusively. The settled folder is stored, so a later call with an
// empty Dir stays in the same project.
Result<std::string> DevServer::settleDir(const Options& opts) {
  // An earlier folder stays unless a new one is given.
  auto dir = base::DirOrWorkingDir(opts.Dir.empty() ? opts_.Dir : opts.Dir);
  if (!dir) return dir.error();
  opts_.Dir = *dir;
  return opts_.Dir;
}

void DevServer::releaseLock() { lockFd_.reset(); }

Status DevServer::Start(std::stop_token ctx, const Options& opts) {
  // Held until every service has started or the attempt has been undone, so Status, Logs and Stop
  // wait for the outcome.
  std::unique_lock<std::shared_mutex> lock(mu_);
  if (running_) return Errorf("dev server is already running");
  auto dir = settleDir(opts);
  if (!dir) return dir.error();
  if (!IsLaravelProject(*dir)) return Errorf("not a Laravel project: {}", *dir);

  // One supervisor per project: another process's lock means it runs already.
  if (!lockFd_ && base::MkdirAll(base::Join({*dir, ".nolk"})).has_value()) {
    // Never through a link: a planted one must neither change nor create what it names.
    std::string path = lockPath(*dir);
    // A write lock needs a descriptor opened for writing. The contents don't matter and are left
    // alone; only the lock on the file counts.
    base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) return base::SysError("open", path, errno);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    // F_SETLK does not wait. The lock belongs to the process and the system drops it when the
    // process ends, so a crash leaves the file behind but no stale lock.
    if (::fcntl(fd.get(), F_SETLK, &fl) != 0) return Errorf("dev server is already running");
    lockFd_ = std::move(fd);
  }

  // The old link goes first because its callback points into the ctx_ that the next line replaces.
  parentLink_.reset();
  ctx_.emplace();
  std::stop_source* own = &*ctx_;
  // The services get a token of their own, which fires when the caller's does or when Stop asks
  // for it. If the caller's token has already fired, the callback runs right here.
  parentLink_.emplace(ctx, std::function<void()>([own] { own->request_stop(); }));

  auto names = pickServices(*dir, opts);

  CertFiles certs;
  if (opts.HTTPS) {
    // The domain is taken from the options, then from the project's app URL, then "localhost".
    std::string domain = opts.Domain;
    if (domain.empty()) {
      std::string url = GetLaravelAppURL(*dir);
      if (!url.empty()) domain = ExtractDomainFromURL(url);
    }
    if (domain.empty()) domain = "localhost";
    auto made = SetupSSLIfNeeded(domain, {});
    if (!made) {
      // Without this, the failed start would keep the project locked for as long as this object
      // lives.
      releaseLock();
      return Wrap(made.error(), "failed to setup SSL");
    }
    certs = *made;
  }

  services_.clear();
  attached_ = false;
  for (auto& n : names) {
    auto s = makeService(n, *dir, opts, certs);
    if (!s) continue;
    // Both settings are handed over before the service can start.
    if (grace_) s->SetStopGrace(*grace_);
    s->SetHurry(hurry_.get_token());
    services_.push_back(std::move(s));
  }

  // One failure does not cut the round short, so the error names every service that could not
  // start.
  std::vector<Error> failures;
  for (auto& s : services_) {
    if (auto st = s->Start(ctx_->get_token()); !st)
      failures.push_back(Wrapf(st.error(), "{}", s->Name()));
  }
  if (!failures.empty()) {
    // A partly started group is not kept: every service is stopped, including those that did
    // start, before the lock is given up.
    for (auto& s : services_) (void)s->Stop();
    releaseLock();
    return Errorf("failed to start services: {}", joinErrors(failures));
  }
  running_ = true;
  return Ok();
}

Status DevServer::Stop() {
  std::unique_lock<std::shared_mutex> lock(mu_);
  if (!running_) return Ok();
  // The shared token fires first, so all services learn of the shutdown before they are stopped
  // one by one.
  ctx_->request_stop();
  std::vector<Error> failures;
  // Reverse order ends later services before the ones started ahead of them. An error is noted and
  // the rest are still stopped.
  for (auto it = services_.rbegin(); it != services_.rend(); ++it) {
    if (auto st = (*it)->Stop(); !st) failures.push_back(Wrapf(st.error(), "{}", (*it)->Name()));
  }
  running_ = false;
  // Released only after the last service, because StopRunningDevServer in another process takes
  // the free lock as its sign of success.
  releaseLock();
  if (!failures.empty()) return Errorf("errors stopping services: {}", joinErrors(failures));
  return Ok();
}

Result<std::unique_ptr<LogStream>> DevServer::Logs(const std::string& service, bool follow) {
  std::shared_lock<std::shared_mutex> lock(mu_);
  // A named service returns its own stream without going through the prefixing reader.
  if (!service.empty()) {
    for (auto& s : services_)
      if (s->Name() == service) return s->Logs(follow);
    return Errorf("service not found: {}", service);
  }
  std::vector<std::string> names;
  auto follower = std::make_unique<base::Follower>();
  for (auto& s : services_) {
    // After Attach, a service that has no log yet is left out. For services started here, a
    // missing log is an error.
    if (attached_ && !s->HasLog()) continue;
    std::string path = s->LogPath();
    nolk::Status st = path.empty() ? nolk::Status(Errorf("no log file available for {}", s->Name()))
                                   : follower->Add(path);
    if (!st) {
      if (!path.empty()) st = Wrap(st.error(), "failed to open log file");
      return Wrapf(st.error(), "failed to get logs for {}", s->Name());
    }
    // Added only once the file is in the follower, which keeps both lists in step for the reader.
    names.push_back(s->Name());
  }
  return std::unique_ptr<LogStream>(
      std::make_unique<multiServiceReader>(std::move(names), std::move(follower), follow));
}

std::vector<ServiceStatus> DevServer::Status() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  std::vector<ServiceStatus> out;
  for (auto& s : services_) out.push_back(s->Status());
  return out;
}

nolk::Status DevServer::Attach(const Options& opts) {
  std::unique_lock<std::shared_mutex> lock(mu_);
  // A running server already has its services, and replacing them would lose the ones Stop has to
  // end.
  if (running_) return Ok();
  auto dir = settleDir(opts);
  if (!dir) return dir.error();
  services_.clear();
  for (auto& n : pickServices(*dir, opts)) {
    // No certificates are needed, since these services are never started here.
    auto s = makeService(n, *dir, opts, {});
    if (!s) continue;
    s->AttachLog();
    services_.push_back(std::move(s));
  }
  attached_ = true;
  return Ok();
}

namespace {

// The process holding the project's lock, or 0; the file is opened without
// following a link.
pid_t lockHolder(int fd) {
  // F_GETLK asks who would stand in the way of a write lock, without taking one, so a read-only
  // descriptor is enough. A lock held by the calling process itself is not reported.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return 0;
  return fl.l_pid;
}

// Whether pid is this program running in dir, as far as the system can tell.
bool isOurDevServer(pid_t pid, const std::string& dir) {
  // Where the system shows this process's own, one it won't show isn't ours.
  auto self = proc::platform::ProcessExe(::getpid());
  auto exe = proc::platform::ProcessExe(pid);
  // A different program, or one whose path is hidden while our own is visible, is turned down. If
  // our own path can't be read either, this test is skipped and the folder decides.
  if (self && (!exe || *exe != *self)) return false;
  auto cwd = proc::platform::ProcessCwd(pid);
  // An unreadable working folder is accepted only where the system hides this process's own as
  // well.
  if (!cwd) return !proc::platform::ProcessCwd(::getpid());
  std::error_code ec;
  // The folder may be relative or lead through links, so it is resolved before the comparison. One
  // that can't be resolved never matches.
  auto want = std::filesystem::canonical(dir, ec);
  return !ec && *cwd == want.string();
}

// The project's lock file, still open, and the php dev holding it.
struct runningServer {
  base::UniqueFd lock;
  pid_t pid;
};

// Only nolk's own php dev for this folder counts, never another holder of a
// lock file that was copied or linked here; none when it was never started.
std::optional<runningServer> findRunning(const std::string& dir) {
  base::UniqueFd fd(::open(lockPath(dir).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  pid_t pid = lockHolder(fd.get());
  // The pid must be positive, because kill treats 0 and negative values as groups of processes.
  if (pid <= 0 || !isOurDevServer(pid, dir)) return std::nullopt;
  return runningServer{std::move(fd), pid};
}

}  // namespace

std::optional<int> RunningDevServer(const std::string& dir) {
  auto running = findRunning(dir);
  if (!running) return std::nullopt;
  return running->pid;
}

// Returns false when nothing was running and true once the lock is free. An error means that the
// signal failed or the time ran out.
Result<bool> StopRunningDevServer(const std::string& dir, std::chrono::milliseconds timeout) {
  auto running = findRunning(dir);
  if (!running) return false;
  const pid_t pid = running->pid;
  // The supervisor's own signal handling stops its services, last first.
  if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) {
    return Errorf("failed to signal the dev server (pid {}): {}", pid, base::ErrnoText(errno));
  }
  // A process that vanished before the signal (ESRCH) is no error; the loop below then finds the
  // lock free.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The descriptor from findRunning is used throughout, so the same file is watched even if the
  // path changes meanwhile. The lock is tested before the deadline, so a zero timeout still gets
  // one look.
  while (lockHolder(running->lock.get()) > 0) {
    if (std::chrono::steady_clock::now() >= deadline)
      return Errorf("dev server (pid {}) did not stop within {}", pid,
                    base::FormatDuration(std::chrono::duration<double>(timeout).count()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace nolk::php
