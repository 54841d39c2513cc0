/*
 * Starts VM images as processes, records them and keeps those records in step with the processes.
 * Run checks the image, has the hypervisor build a command, creates the log, starts the process
 * and only then adds a record holding its pid. Stop and List work from that pid, so they also
 * serve VMs that another run of the program started. Logs reads the file that Run directed the
 * output to, and Exec reaches the guest through the recorded SSH port. The State is shared with
 * background threads that wait for detached VMs, so it can outlive the manager.
 */
#include "container/manager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "base/files.h"

namespace nolk::container {

namespace {

using namespace std::chrono_literals;

// Alive: the process exists, accepts signal 0 and is not a zombie (where
// process 1 does not reap orphans, a dead VM can linger as one).
bool isAlive(int64_t pid) {
  // For kill, 0 means the caller's own process group and negative numbers mean groups or every
  // process, so such values must not reach it. A record without a pid thus counts as dead.
  if (pid <= 0) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;  // no /proc (macOS): signal 0 is the test
  std::string line;
  std::getline(stat, line);
  // The line reads "pid (name) state ...", and the name may itself hold spaces and parentheses.
  // Searching from the end is what makes this work: in "42 (a) b) Z 1" the last ) is the one after
  // b, and two characters on stands Z.
  auto close = line.rfind(')');
  if (close != std::string::npos && close + 2 < line.size()) return line[close + 2] != 'Z';
  return true;
}

// Creates the log file or empties it.
Status createLog(const std::string& path) {
  // The file must exist before the VM starts, because an attached Run opens it for reading first.
  // The umask reduces the 0666.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return base::SysError("open", path, errno);
  ::close(fd);
  return Ok();
}

// Either side may end a followed log: the caller's token or the reader's own. A
// default-constructed token never reports a stop.
bool stopped(const std::stop_token& a, const std::stop_token& b) {
  return a.stop_requested() || b.stop_requested();
}

// Owns the descriptor. Close may be called repeatedly, and the destructor relies on that, because
// fd_ becomes -1 the first time. Reading after Close is an error here, whereas followReader
// reports the end.
class FileReader : public LogReader {
 public:
  explicit FileReader(int fd) : fd_(fd) {}
  ~FileReader() override { Close(); }
  Result<size_t> Read(char* buf, size_t n) override {
    if (fd_ < 0) return Error("read: file already closed");
    for (;;) {
      ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      // A signal that interrupts the read is no failure; the loop simply tries again.
      if (errno != EINTR) return base::SysError("read", "", errno);
    }
  }
  void Close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Delivers what is appended to the file after it was opened, polling every
// 100 ms at the end, until the caller's token or Close stops it.
class followReader : public LogReader {
 public:
  followReader(int fd, std::stop_token caller) : fd_(fd), caller_(std::move(caller)) {}
  ~followReader() override { Close(); }
  Result<size_t> Read(char* buf, size_t n) override {
    for (;;) {
      // Checked before the buffer, so after a stop even bytes already read are no longer
      // delivered. The 0 means the end; at the end of the file, Read waits instead of returning
      // it.
      if (stopped(caller_, cancel_.get_token()) || fd_ < 0) return size_t{0};
      if (pos_ < len_) {
        // Hands out at most n bytes and keeps the rest for the next call. With 9 bytes buffered
        // and n at 7, one call returns 7 and the next returns 2.
        size_t k = std::min(n, len_ - pos_);
        std::copy(buf_ + pos_, buf_ + pos_ + k, buf);
        pos_ += k;
        return k;
      }
      ssize_t got = ::read(fd_, buf_, sizeof buf_);
      if (got < 0) {
        if (errno == EINTR) continue;
        return base::SysError("read", "", errno);
      }
      if (got > 0) {
        pos_ = 0;
        len_ = static_cast<size_t>(got);
        continue;
      }
      // The pause is cut into ten steps of 10 ms so that a stop is noticed after about one step
      // and not after the full 100 ms.
      for (int i = 0; i < 10 && !stopped(caller_, cancel_.get_token()); ++i)
        std::this_thread::sleep_for(10ms);
    }
  }
  void Close() override {
    cancel_.request_stop();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  std::stop_token caller_;
  std::stop_source cancel_;
  char buf_[4096];
  size_t pos_ = 0, len_ = 0;
};

// The log file opened at its end: only what is written from now on.
Result<std::unique_ptr<LogReader>> newFollowReader(std::stop_token stop, const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::SysError("open", path, errno);
  // The position is fixed when the reader is made, not at the first Read, so lines written in
  // between are still delivered.
  if (::lseek(fd, 0, SEEK_END) < 0) {
    // Saved first because close may change errno.
    int e = errno;
    ::close(fd);
    return base::SysError("seek", path, e);
  }
  return std::unique_ptr<LogReader>(std::make_unique<followReader>(fd, std::move(stop)));
}

// Waits in the background for a detached VM while this process lives.
void waitForExit(std::shared_ptr<State> state, const std::string& id, proc::Child child) {
  // The thread outlives this function, so it holds its own share of the Child and of the State. If
  // this process ends before the VM does, nobody writes the status here; the record stays
  // "running" until List or Stop finds the pid gone.
  auto held = std::make_shared<proc::Child>(std::move(child));
  std::thread([state = std::move(state), id, held] {
    held->Wait();
    (void)state->SetStatus(id, StatusStopped);
  }).detach();
}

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

// No record exists until the process has started, so a failure before that leaves nothing in the
// state file. If the record cannot be saved afterwards, the VM is killed, since no later call
// could find it by identifier.
Result<Container> LinuxKitManager::Run(std::stop_token stop, const std::string& image,
                                       const RunOptions& opts) {
  struct stat sb;
  if (::stat(image.c_str(), &sb) != 0) return Errorf("image not found: {}", image);
  if (DetectImageFormat(image) == FormatUnknown)
    return Errorf("unsupported image format: {}", image);
  auto id = GenerateID();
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
  // Built before the log is created, so a refused command leaves no empty log file behind.
  auto cmd = hypervisor_->BuildCommand(stop, image, ho);
  if (!cmd) return Wrap(cmd.error(), "failed to build hypervisor command");
  if (auto st = createLog(*logPath); !st) return Wrap(st.error(), "failed to create log file");

  Container c;
  c.ID = *id;
  c.Name = name;
  c.Image = image;
  c.Status = StatusRunning;
  c.StartedAt = std::chrono::system_clock::now();
  c.Ports = opts.Ports;
  c.Memory = memory;
  c.CPUs = cpus;
  c.SSHPort = sshPort;

  // Only the streams are set here; the argument list stays as the hypervisor built it. Standard
  // input is null in both modes, so an attached VM shows its console but takes no typing.
  proc::Options po = std::move(*cmd);
  po.in = proc::Input::kNull;
  po.log_file = *logPath;
  po.out = proc::Output::kLog;
  if (opts.Detach) {
    po.err = proc::Output::kLog;
    auto child = proc::Start(po);
    if (!child) return Wrap(child.error(), "failed to start VM");
    // The pid is copied now because the Child is moved into the waiting thread below.
    c.PID = child->pid();
    if (auto st = state_->Add(c); !st) {
      child->Signal(SIGKILL);
      return Wrap(st.error(), "failed to save state");
    }
    waitForExit(state_, c.ID, std::move(*child));
    return c;
  }

  // Attached: stdout goes into the log and is shown from there as it comes;
  // stderr is shown as it comes and kept for the log.
  po.err = proc::Output::kTee;
  // Opened before the start, so a failure here leaves no VM running. The descriptor has its own
  // position at the start of the emptied file, so the copier begins with the first byte.
  int logFd = ::open(logPath->c_str(), O_RDONLY | O_CLOEXEC);
  if (logFd < 0) return Wrap(base::SysError("open", *logPath, errno), "failed to create log file");
  auto child = proc::Start(po);
  if (!child) {
    ::close(logFd);
    return Wrap(child.error(), "failed to start VM");
  }
  c.PID = child->pid();
  if (auto st = state_->Add(c); !st) {
    child->Signal(SIGKILL);
    // Collects the killed child, which would otherwise stay behind as a zombie.
    child->Wait();
    ::close(logFd);
    return Wrap(st.error(), "failed to save state");
  }
  std::stop_source done;
  // Polls the log because reading a regular file at its end returns 0 at once instead of waiting.
  // The token is looked at only after a read that brought nothing.
  std::thread copier([logFd, tok = done.get_token()] {
    char buf[4096];
    for (;;) {
      ssize_t got = ::read(logFd, buf, sizeof buf);
      if (got > 0) {
        std::cout.write(buf, got);
        std::cout.flush();
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 || tok.stop_requested()) break;  // drained after the end
      std::this_thread::sleep_for(20ms);
    }
  });
  // The order matters: the copier is asked to stop only once the VM has ended, and logFd is closed
  // only after the join, because the thread still reads from it.
  proc::Completion comp = child->Wait();
  done.request_stop();
  copier.join();
  ::close(logFd);
  // The VM's stderr reaches the log only now, so it stands after all of stdout there, whatever the
  // order on the terminal was.
  if (!comp.err.empty()) (void)base::AppendFile(*logPath, comp.err);
  // Only an attached run can record "error"; the background wait for a detached VM records
  // "stopped" however it ended.
  c.Status = comp.ok() ? StatusStopped : StatusError;
  (void)state_->SetStatus(c.ID, c.Status);
  return c;
}

Status LinuxKitManager::Stop(std::stop_token stop, const std::string& id) {
  auto c = state_->Get(id);
  if (!c) return Errorf("container not found: {}", id);
  if (c->Status != StatusRunning) return Errorf("container is not running: {}", id);
  pid_t pid = static_cast<pid_t>(c->PID);
  // A process that is already gone is a success: the record is corrected and the call returns.
  // SIGTERM is sent by the last condition, so only to a pid that the first two found alive.
  if (pid <= 0 || !isAlive(pid) || ::kill(pid, SIGTERM) != 0) {
    (void)state_->SetStatus(id, StatusStopped);
    return Ok();
  }
  // Usually not our child: its end shows as the process going away.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (isAlive(pid)) {
    // Cancelling does not wait any longer: the VM is killed at once and the record is not touched
    // here. A later List finds the pid gone and corrects it.
    if (stop.stop_requested()) {
      ::kill(pid, SIGKILL);
      return Error("context canceled", ErrorKind::kCanceled);
    }
    // After ten seconds without an end, SIGKILL follows. The inner wait keeps the record from
    // saying "stopped" while the process is still there.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (isAlive(pid)) std::this_thread::sleep_for(20ms);
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  return state_->SetStatus(id, StatusStopped);
}

Result<std::vector<Container>> LinuxKitManager::List(std::stop_token) {
  // This is a copy, so each correction is made twice: in the list returned and in the State. A
  // failed save is ignored, and the caller still gets the right status.
  auto all = state_->All();
  for (auto& c : all) {
    if (c.Status == StatusRunning && !isAlive(c.PID)) {
      c.Status = StatusStopped;
      (void)state_->SetStatus(c.ID, StatusStopped);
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
    // A known container without a log file gets its own message; other failures keep the system's
    // error.
    if (errno == ENOENT) return Errorf("no logs available for container: {}", id);
    return base::SysError("stat", *path, errno);
  }
  if (follow) return newFollowReader(stop, *path);
  int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::SysError("open", *path, errno);
  return std::unique_ptr<LogReader>(std::make_unique<FileReader>(fd));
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
