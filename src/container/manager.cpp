#include "container/manager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "base/files.h"
#include "base/follow.h"
#include "base/strings.h"
#include "base/unique_fd.h"
#include "container/platform.h"

namespace nolk::container {

namespace {

using namespace std::chrono_literals;

// A recorded process id as the system's type; nothing when it cannot name a
// process (a value cut to pid_t could name an unrelated one, even process 1).
std::optional<pid_t> toPid(int64_t pid) {
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
  return static_cast<pid_t>(pid);
}

// Alive: the process exists, accepts signal 0 and is not a zombie (where
// process 1 does not reap orphans, a dead VM can linger as one).
bool isAlive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;  // no /proc (macOS): signal 0 is the test
  std::string line;
  std::getline(stat, line);
  auto close = line.rfind(')');
  if (close != std::string::npos && close + 2 < line.size()) return line[close + 2] != 'Z';
  return true;
}

// The record's hypervisor when it still runs: a process id that is alive
// and, where the system shows command lines, still the hypervisor of the
// record's image (a reused id belongs to another program, which counts as
// the VM gone).
std::optional<pid_t> hypervisorProcess(const Container& c) {
  auto pid = toPid(c.PID);
  if (!pid || !isAlive(*pid)) return std::nullopt;
  auto words = platform::CommandLine(*pid);
  if (words && !IsHypervisorCommandLine(*words, c.Image)) return std::nullopt;
  return pid;
}

// Whether the record may name a live VM: a running one, or one whose
// starting nolk was killed after the hypervisor had a process id.
bool mayRun(const Container& c) {
  return c.Status == StatusRunning || (c.Status == StatusStarting && c.PID > 0);
}

// Creates the log file or empties it.
Status createLog(const std::string& path) {
  base::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd) return base::SysError("open", path, errno);
  return Ok();
}

// The last lines of a log, for the error of a VM that ended at start.
std::string lastLines(const std::string& path, size_t n) {
  auto text = base::ReadFile(path);
  if (!text) return "";
  std::vector<std::string> lines = base::Split(base::TrimRight(*text, "\n"), "\n");
  if (lines.size() == 1 && lines[0].empty()) return "";
  size_t from = lines.size() > n ? lines.size() - n : 0;
  std::string out;
  for (size_t i = from; i < lines.size(); ++i) out += (out.empty() ? "" : "\n") + lines[i];
  return out;
}

Status writeAll(int fd, const char* p, size_t n, const std::string& name = "") {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return base::SysError("write", name, errno);
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return Ok();
}

// Copies one of the VM's streams into the log and onto nolk's own stream as
// it comes, until the hypervisor closes it.
void copyStream(int from, int log, int to) {
  char buf[4096];
  for (;;) {
    ssize_t got = ::read(from, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    (void)writeAll(log, buf, static_cast<size_t>(got));
    (void)writeAll(to, buf, static_cast<size_t>(got));
  }
}

// A VM has ended: its record gets the status, and its build folder goes.
Status markEnded(State& state, const std::string& id, const ContainerStatus& status) {
  Status st = state.SetStatus(id, status);
  if (auto c = state.Get(id); c && !c->BuildDir.empty()) RemoveBuildDir(c->BuildDir);
  return st;
}

// Either side may end a followed log: the caller's token or the reader's own. A
// default-constructed token never reports a stop.
bool stopped(const std::stop_token& a, const std::stop_token& b) {
  return a.stop_requested() || b.stop_requested();
}

}  // namespace

nolk::Status CopyLog(LogReader& reader, int fd, const std::string& name) {
  char buf[4096];
  nolk::Status result = Ok();
  while (result) {
    auto n = reader.Read(buf, sizeof buf);
    if (!n) {
      result = n.error();
      break;
    }
    if (*n == 0) break;
    result = writeAll(fd, buf, *n, name);
  }
  reader.Close();
  return result;
}

namespace {

class FileReader : public LogReader {
 public:
  explicit FileReader(base::UniqueFd fd) : fd_(std::move(fd)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    if (!fd_) return Error("read: file already closed");
    for (;;) {
      ssize_t got = ::read(fd_.get(), buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return base::SysError("read", "", errno);
    }
  }
  void Close() override { fd_.reset(); }

 private:
  base::UniqueFd fd_;
};

// Delivers what is appended to the file after it was opened, woken by each
// append, until the caller's token or Close stops it.
class followReader : public LogReader {
 public:
  followReader(std::unique_ptr<base::Follower> f, std::stop_token caller)
      : follower_(std::move(f)), caller_(std::move(caller)) {}
  ~followReader() override { Close(); }
  Result<size_t> Read(char* buf, size_t n) override {
    std::lock_guard<std::mutex> io(io_);
    for (;;) {
      if (stopped(caller_, cancel_.get_token()) || !follower_) return size_t{0};
      if (pos_ < pending_.size()) {
        size_t k = std::min(n, pending_.size() - pos_);
        std::copy(pending_.data() + pos_, pending_.data() + pos_ + k, buf);
        pos_ += k;
        return k;
      }
      std::vector<std::string> got(1);
      // Short waits, so a stop is noticed soon.
      auto any = follower_->Next(&got, 20ms);
      if (!any) return any.error();
      pending_ = std::move(got[0]);
      pos_ = 0;
    }
  }
  void Close() override {
    cancel_.request_stop();
    std::lock_guard<std::mutex> io(io_);
    follower_.reset();
  }

 private:
  std::mutex io_;  // a read in progress ends before Close lets the file go
  std::unique_ptr<base::Follower> follower_;
  std::stop_token caller_;
  std::stop_source cancel_;
  std::string pending_;
  size_t pos_ = 0;
};

// The log file followed from its end: only what is written from now on.
Result<std::unique_ptr<LogReader>> newFollowReader(std::stop_token stop, const std::string& path) {
  auto f = std::make_unique<base::Follower>();
  if (auto st = f->Add(path, base::Follower::From::kEnd); !st) return st.error();
  return std::unique_ptr<LogReader>(std::make_unique<followReader>(std::move(f), std::move(stop)));
}

// Waits in the background for a detached VM while this process lives. Run
// watches the first moment of it: an end within that time is Run's to
// report; a later one marks the record stopped.
class ExitWatch {
 public:
  static std::shared_ptr<ExitWatch> Start(std::shared_ptr<State> state, std::string id,
                                          proc::Child child) {
    auto w = std::shared_ptr<ExitWatch>(new ExitWatch);
    auto held = std::make_shared<proc::Child>(std::move(child));
    std::thread([w, state = std::move(state), id = std::move(id), held] {
      proc::Completion end = held->Wait();
      bool claimed;
      {
        std::lock_guard lock(w->mu_);
        w->end_ = std::move(end);
        claimed = w->watching_;
      }
      w->cv_.notify_all();
      if (!claimed) (void)markEnded(*state, id, StatusStopped);
    }).detach();
    return w;
  }

  // The hypervisor's end when it comes within the time; Run then reports
  // it. Otherwise calls started, before a later end can mark the record.
  std::optional<proc::Completion> EndWithin(std::chrono::milliseconds time,
                                            const std::function<void()>& started) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, time, [&] { return end_.has_value(); });
    if (!end_) started();
    watching_ = false;
    return end_;
  }

 private:
  ExitWatch() = default;
  std::mutex mu_;
  std::condition_variable cv_;
  bool watching_ = true;
  std::optional<proc::Completion> end_;
};

}  // namespace

// The type is written in full because inside the class the plain name Hypervisor means the
// accessor.
LinuxKitManager::LinuxKitManager(std::shared_ptr<State> state,
                                 std::unique_ptr<nolk::container::Hypervisor> hv)
    : state_(std::move(state)), hypervisor_(std::move(hv)) {}

LinuxKitManager::~LinuxKitManager() = default;

Result<std::unique_ptr<LinuxKitManager>> NewLinuxKitManager() {
  auto path = DefaultStatePath();
  if (!path) return Wrap(path.error(), "failed to determine state path");
  auto st = LoadState(*path);
  if (!st) return Wrap(st.error(), "failed to load state");
  // Comes after loading the state, so an unreadable state file is reported first. The detection
  // error is passed on without a prefix, unlike the two above.
  auto hv = DetectHypervisor();
  if (!hv) return hv.error();
  return std::make_unique<LinuxKitManager>(std::shared_ptr<State>(std::move(*st)), std::move(*hv));
}

Result<std::string> LinuxKitManager::freshID() {
  // Four random bytes do repeat now and then; a record is never replaced.
  for (int i = 0; i < 100; ++i) {
    auto id = newID_();
    if (!id) return id.error();
    if (!state_->Get(*id)) return id;
  }
  return Error("every identifier drawn is taken");
}

Result<Container> LinuxKitManager::Run(std::stop_token stop, const std::string& image,
                                       const RunOptions& opts) {
  struct stat sb;
  if (::stat(image.c_str(), &sb) != 0) return Errorf("image not found: {}", image);
  if (DetectImageFormat(image) == FormatUnknown)
    return Errorf("unsupported image format: {}", image);
  auto id = freshID();
  if (!id) return Wrap(id.error(), "failed to generate container ID");

  int memory = opts.Memory > 0 ? opts.Memory : 1024;
  int cpus = opts.CPUs > 0 ? opts.CPUs : 1;
  int sshPort = opts.SSHPort > 0 ? opts.SSHPort : kDefaultSSHPort;
  std::string name = opts.Name.empty() ? *id : opts.Name;

  if (auto st = EnsureLogsDir(); !st) return Wrap(st.error(), "failed to create logs directory");
  auto logPath = LogPath(*id);
  if (!logPath) return Wrap(logPath.error(), "failed to determine log path");

  HypervisorOptions ho{.Memory = memory,
                       .CPUs = cpus,
                       .LogFile = *logPath,
                       .SSHPort = sshPort,
                       .Ports = opts.Ports,
                       .Volumes = opts.Volumes,
                       .Detach = opts.Detach};
  auto cmd = hypervisor_->BuildCommand(stop, image, ho);
  if (!cmd) return Wrap(cmd.error(), "failed to build hypervisor command");
  if (auto st = createLog(*logPath); !st) return Wrap(st.error(), "failed to create log file");

  Container c;
  c.ID = *id;
  c.Name = name;
  c.Image = image;
  c.Status = StatusStarting;
  c.StartedAt = std::chrono::system_clock::now();
  c.Ports = opts.Ports;
  c.Memory = memory;
  c.CPUs = cpus;
  c.SSHPort = sshPort;
  c.BuildDir = opts.BuildDir;
  if (auto st = state_->Add(c); !st) return Wrap(st.error(), "failed to save state");

  proc::Options po = std::move(*cmd);
  po.in = proc::Input::kNull;
  // A run that fails takes its record back out.
  auto unrecorded = [&](Error e) {
    (void)state_->Remove(c.ID);
    return e;
  };
  // Started: the record gets the process; when that cannot be saved, the
  // VM is not left running unrecorded.
  auto recordStarted = [&](proc::Child& child, const char* status) -> Status {
    c.PID = child.pid();
    c.Status = status;
    if (auto st = state_->Update(c); !st) {
      (void)child.Signal(SIGKILL);
      return unrecorded(Wrap(st.error(), "failed to save state"));
    }
    return Ok();
  };

  if (opts.Detach) {
    po.log_file = *logPath;
    po.out = proc::Output::kLog;
    po.err = proc::Output::kLog;
    auto child = proc::Start(po);
    if (!child) return unrecorded(Wrap(child.error(), "failed to start VM"));
    // "running" once it has stayed up for a moment.
    if (auto st = recordStarted(*child, StatusStarting); !st) return st.error();
    auto watch = ExitWatch::Start(state_, c.ID, std::move(*child));
    auto end = watch->EndWithin(kStartCheck, [&] {
      c.Status = StatusRunning;
      (void)state_->SetStatus(c.ID, StatusRunning);
    });
    if (end) {
      c.Status = StatusError;
      (void)markEnded(*state_, c.ID, StatusError);
      std::string why = fmt::format("VM exited at start: {}",
                                    end->ok() ? "exit status 0" : end->ErrorText());
      if (std::string tail = lastLines(*logPath, 10); !tail.empty()) why += "\n" + tail;
      return Error(why);
    }
    return c;
  }

  // Attached: each stream goes into the log and onto nolk's own stream as
  // it comes, so the log is whole even when nolk is killed.
  base::UniqueFd log(::open(logPath->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  if (!log)
    return unrecorded(Wrap(base::SysError("open", *logPath, errno), "failed to create log file"));
  int outp[2], errp[2];
  if (::pipe2(outp, O_CLOEXEC) != 0)
    return unrecorded(Wrap(base::SysError("pipe", "", errno), "failed to get stdout pipe"));
  base::UniqueFd outRead(outp[0]), outWrite(outp[1]);
  if (::pipe2(errp, O_CLOEXEC) != 0)
    return unrecorded(Wrap(base::SysError("pipe", "", errno), "failed to get stderr pipe"));
  base::UniqueFd errRead(errp[0]), errWrite(errp[1]);
  po.out = proc::Output::kFd;
  po.err = proc::Output::kFd;
  po.out_fd = outWrite.get();
  po.err_fd = errWrite.get();
  std::cout.flush();
  auto child = proc::Start(po);
  outWrite.reset();
  errWrite.reset();
  if (!child) return unrecorded(Wrap(child.error(), "failed to start VM"));
  if (auto st = recordStarted(*child, StatusRunning); !st) {
    child->Wait();
    return st.error();
  }
  std::thread outCopy(copyStream, outRead.get(), log.get(), STDOUT_FILENO);
  std::thread errCopy(copyStream, errRead.get(), log.get(), STDERR_FILENO);
  proc::Completion comp = child->Wait();
  outCopy.join();
  errCopy.join();
  c.Status = comp.ok() ? StatusStopped : StatusError;
  c.Exit = comp.ok() ? "" : comp.ErrorText();
  (void)state_->SetStatus(c.ID, c.Status);
  return c;
}

Status LinuxKitManager::Stop(std::stop_token stop, const std::string& id) {
  auto c = state_->Get(id);
  if (!c) return Errorf("container not found: {}", id);
  if (!mayRun(*c)) return Errorf("container is not running: {}", id);
  auto found = hypervisorProcess(*c);
  if (!found || ::kill(*found, SIGTERM) != 0) {
    (void)markEnded(*state_, id, StatusStopped);
    return Ok();
  }
  pid_t pid = *found;
  // Usually not our child: its end shows as the process going away.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (isAlive(pid)) {
    if (stop.stop_requested()) {
      ::kill(pid, SIGKILL);
      return Error("context canceled", ErrorKind::kCanceled);
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (isAlive(pid)) std::this_thread::sleep_for(20ms);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  return markEnded(*state_, id, StatusStopped);
}

Result<std::vector<Container>> LinuxKitManager::List(std::stop_token) {
  auto all = state_->All();
  for (auto& c : all) {
    if (mayRun(c) && !hypervisorProcess(c)) {
      c.Status = StatusStopped;
      (void)markEnded(*state_, c.ID, StatusStopped);
    }
  }
  return all;
}

Result<std::unique_ptr<LogReader>> LinuxKitManager::Logs(std::stop_token stop,
                                                         const std::string& id, bool follow) {
  auto c = state_->Get(id);
  if (!c) return Errorf("container not found: {}", id);
  auto path = LogPath(id);
  if (!path) return Wrap(path.error(), "failed to determine log path");
  struct stat sb;
  if (::stat(path->c_str(), &sb) != 0) {
    if (errno == ENOENT) return Errorf("no logs available for container: {}", id);
    return base::SysError("stat", *path, errno);
  }
  if (follow) return newFollowReader(stop, *path);
  base::UniqueFd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return base::SysError("open", *path, errno);
  return std::unique_ptr<LogReader>(std::make_unique<FileReader>(std::move(fd)));
}

Status LinuxKitManager::Exec(std::stop_token stop, const std::string& id,
                             const std::vector<std::string>& command) {
  auto c = state_->Get(id);
  if (!c) return Errorf("container not found: {}", id);
  if (c->Status != StatusRunning) return Errorf("container is not running: {}", id);
  proc::Options po;
  po.argv = {"ssh",
             "-p",
             std::to_string(c->SSHPort > 0 ? c->SSHPort : kDefaultSSHPort),
             "-o",
             "StrictHostKeyChecking=no",
             "-o",
             "UserKnownHostsFile=/dev/null",
             "-o",
             "LogLevel=ERROR",
             "root@localhost"};
  // ssh joins these words with spaces and hands them to the remote shell, so {"echo", "a  b"}
  // arrives as echo a  b and prints a single space. Words that need quoting must come quoted.
  po.argv.insert(po.argv.end(), command.begin(), command.end());
  po.in = proc::Input::kInherit;
  po.out = proc::Output::kInherit;
  po.err = proc::Output::kInherit;
  po.stop = stop;
  return proc::Run(po).status;
}

}  // namespace nolk::container
