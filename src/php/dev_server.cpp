#include "php/dev_server.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "php/certs.h"

namespace nolk::php {
namespace {

std::string lockPath(const std::string& dir) { return base::Join({dir, ".nolk", "php-dev.lock"}); }

std::string joinErrors(const std::vector<Error>& errs) {
  std::vector<std::string> texts;
  for (auto& e : errs) texts.push_back(e.text());
  return "[" + base::JoinStrings(texts, " ") + "]";
}

// All services' logs in one stream: every read asks the streams in order,
// first to last, and returns the first chunk with its service's prefix.
class multiServiceReader : public LogStream {
 public:
  multiServiceReader(std::vector<std::string> names,
                     std::vector<std::unique_ptr<LogStream>> streams, bool follow)
      : names_(std::move(names)), streams_(std::move(streams)), follow_(follow) {}
  ~multiServiceReader() override { (void)Close(); }

  Result<Chunk> Read(char* buf, size_t len) override {
    {
      std::shared_lock<std::shared_mutex> lock(mu_);
      if (closed_) return Chunk{0, true};
    }
    for (size_t i = 0; i < streams_.size(); ++i) {
      std::string prefix = "[" + names_[i] + "] ";
      if (len <= prefix.size()) return Chunk{0, false};
      auto got = streams_[i]->Read(buf + prefix.size(), len - prefix.size());
      if (!got) return got.error();
      if (got->n > 0) {
        std::memcpy(buf, prefix.data(), prefix.size());
        return Chunk{prefix.size() + got->n, false};
      }
    }
    if (follow_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return Chunk{0, false};
    }
    return Chunk{0, true};
  }

  nolk::Status Close() override {
    {
      std::unique_lock<std::shared_mutex> lock(mu_);
      if (closed_) return Ok();
      closed_ = true;
    }
    nolk::Status first = Ok();
    for (auto& s : streams_) {
      auto st = s->Close();
      if (!st && first) first = st;
    }
    return first;
  }

 private:
  std::vector<std::string> names_;
  std::vector<std::unique_ptr<LogStream>> streams_;
  bool follow_;
  std::shared_mutex mu_;
  bool closed_ = false;
};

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
  parentLink_.reset();
  releaseLock();
}

Result<std::string> DevServer::settleDir(const Options& opts) {
  if (!opts.Dir.empty()) {
    opts_.Dir = opts.Dir;
  } else if (opts_.Dir.empty()) {
    std::string cwd = base::Cwd();
    if (cwd == "." || cwd.empty()) {
      char buf[4096];
      if (::getcwd(buf, sizeof buf) == nullptr) {
        std::string why = std::strerror(errno);
        if (!why.empty())
          why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
        return Wrap(Error("getwd: " + why), "failed to get working directory");
      }
      cwd = buf;
    }
    opts_.Dir = cwd;
  }
  return opts_.Dir;
}

void DevServer::releaseLock() {
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
}

Status DevServer::Start(std::stop_token ctx, const Options& opts) {
  std::unique_lock<std::shared_mutex> lock(mu_);
  if (running_) return Errorf("dev server is already running");
  auto dir = settleDir(opts);
  if (!dir) return dir.error();
  if (!IsLaravelProject(*dir)) return Errorf("not a Laravel project: {}", *dir);

  // One supervisor per project: another process's lock means it runs already.
  if (lockFd_ < 0 && base::MkdirAll(base::Join({*dir, ".nolk"})).has_value()) {
    int fd = ::open(lockPath(*dir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      if (::fcntl(fd, F_SETLK, &fl) != 0) {
        ::close(fd);
        return Errorf("dev server is already running");
      }
      lockFd_ = fd;
    }
  }

  parentLink_.reset();
  ctx_.emplace();
  std::stop_source* own = &*ctx_;
  parentLink_.emplace(ctx, std::function<void()>([own] { own->request_stop(); }));

  auto names = pickServices(*dir, opts);

  CertFiles certs;
  if (opts.HTTPS) {
    std::string domain = opts.Domain;
    if (domain.empty()) {
      std::string url = GetLaravelAppURL(*dir);
      if (!url.empty()) domain = ExtractDomainFromURL(url);
    }
    if (domain.empty()) domain = "localhost";
    auto made = SetupSSLIfNeeded(domain, {});
    if (!made) {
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
    if (grace_) s->SetStopGrace(*grace_);
    services_.push_back(std::move(s));
  }

  std::vector<Error> failures;
  for (auto& s : services_) {
    if (auto st = s->Start(ctx_->get_token()); !st)
      failures.push_back(Wrapf(st.error(), "{}", s->Name()));
  }
  if (!failures.empty()) {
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
  ctx_->request_stop();
  std::vector<Error> failures;
  for (auto it = services_.rbegin(); it != services_.rend(); ++it) {
    if (auto st = (*it)->Stop(); !st) failures.push_back(Wrapf(st.error(), "{}", (*it)->Name()));
  }
  running_ = false;
  releaseLock();
  if (!failures.empty()) return Errorf("errors stopping services: {}", joinErrors(failures));
  return Ok();
}

Result<std::unique_ptr<LogStream>> DevServer::Logs(const std::string& service, bool follow) {
  std::shared_lock<std::shared_mutex> lock(mu_);
  if (!service.empty()) {
    for (auto& s : services_)
      if (s->Name() == service) return s->Logs(follow);
    return Errorf("service not found: {}", service);
  }
  std::vector<std::string> names;
  std::vector<std::unique_ptr<LogStream>> streams;
  for (auto& s : services_) {
    if (attached_ && !s->HasLog()) continue;
    auto log = s->Logs(follow);
    if (!log) {
      for (auto& open : streams) (void)open->Close();
      return Wrapf(log.error(), "failed to get logs for {}", s->Name());
    }
    names.push_back(s->Name());
    streams.push_back(std::move(*log));
  }
  return std::unique_ptr<LogStream>(
      std::make_unique<multiServiceReader>(std::move(names), std::move(streams), follow));
}

std::vector<ServiceStatus> DevServer::Status() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  std::vector<ServiceStatus> out;
  for (auto& s : services_) out.push_back(s->Status());
  return out;
}

nolk::Status DevServer::Attach(const Options& opts) {
  std::unique_lock<std::shared_mutex> lock(mu_);
  if (running_) return Ok();
  auto dir = settleDir(opts);
  if (!dir) return dir.error();
  services_.clear();
  for (auto& n : pickServices(*dir, opts)) {
    auto s = makeService(n, *dir, opts, {});
    if (!s) continue;
    s->AttachLog();
    services_.push_back(std::move(s));
  }
  attached_ = true;
  return Ok();
}

Status StopRunningDevServer(const std::string& dir, std::chrono::milliseconds timeout) {
  int fd = ::open(lockPath(dir).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return Ok();  // never started here
  auto holder = [fd]() -> pid_t {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return 0;
    return fl.l_pid;
  };
  pid_t pid = holder();
  if (pid <= 0) {
    ::close(fd);
    return Ok();
  }
  // The supervisor's own signal handling stops its services, last first.
  if (::kill(pid, SIGTERM) != 0 && errno != ESRCH) {
    std::string why = std::strerror(errno);
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    ::close(fd);
    return Errorf("failed to signal the dev server (pid {}): {}", pid, why);
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (holder() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd);
      return Errorf("dev server (pid {}) did not stop within {}", pid,
                    base::FormatDuration(std::chrono::duration<double>(timeout).count()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::close(fd);
  return Ok();
}

}  // namespace nolk::php
