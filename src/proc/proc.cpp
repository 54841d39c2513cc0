#include "proc/proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "base/files.h"
#include "base/unique_fd.h"
#include "proc/platform.h"

extern char** environ;

namespace nolk::proc {

namespace {

using Clock = std::chrono::steady_clock;

std::string lowerErrno(int err) {
  std::string s = std::strerror(err);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}


struct Pipe {
  base::UniqueFd read, write;
};

Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Errorf("pipe: {}", lowerErrno(errno));
  return Pipe{base::UniqueFd(fds[0]), base::UniqueFd(fds[1])};
}

// Writing to a child's stdin after it has gone must be an error, not the
// end of nolk.
void ignoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::string lookupPathVar(const Options& opts) {
  for (auto it = opts.env.rbegin(); it != opts.env.rend(); ++it) {
    if (it->first == "PATH") return it->second;
  }
  const char* p = ::getenv("PATH");
  return p == nullptr ? "" : p;
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

Result<std::string> lookPathIn(const std::string& name, const std::string& path_var) {
  if (name.find('/') != std::string::npos) {
    if (isExecutableFile(name)) return name;
    int e = errno;
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) e = errno; else e = EACCES;
    return Error(fmt::format("exec: {}: {}", Quote(name), lowerErrno(e)),
                 e == ENOENT ? ErrorKind::kNotFound : ErrorKind::kStartFailed);
  }
  if (!name.empty()) {
    // Relative entries ("", ".", "tools") name folders under nolk's own working
    // folder, resolved now: the child changes folder before it execs.
    std::optional<std::string> cwd;
    size_t start = 0;
    for (;;) {
      size_t pos = path_var.find(':', start);
      std::string dir = path_var.substr(start, pos == std::string::npos ? std::string::npos : pos - start);
      if (dir.empty() || dir[0] != '/') {
        if (!cwd) cwd = base::Getwd().value_or("");  // gone: relative entries name nothing
        dir = cwd->empty() ? std::string() : (dir.empty() ? *cwd : *cwd + "/" + dir);
      }
      if (!dir.empty()) {
        std::string full = dir + "/" + name;
        if (isExecutableFile(full)) return full;
      }
      if (pos == std::string::npos) break;
      start = pos + 1;
    }
  }
  return Error(fmt::format("exec: {}: executable file not found in $PATH", Quote(name)),
               ErrorKind::kNotFound);
}

std::vector<std::string> buildEnv(const Options& opts) {
  std::map<std::string, size_t> index;
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    std::string key = kv.substr(0, eq);
    if (index.count(key)) continue;
    if (std::find(opts.env_unset.begin(), opts.env_unset.end(), key) != opts.env_unset.end()) continue;
    index[key] = env.size();
    env.push_back(std::move(kv));
  }
  for (const auto& [k, v] : opts.env) {
    auto it = index.find(k);
    if (it != index.end()) {
      env[it->second] = k + "=" + v;
    } else {
      index[k] = env.size();
      env.push_back(k + "=" + v);
    }
  }
  return env;
}

Error exitError(int wstatus) {
  if (WIFSIGNALED(wstatus)) {
    int sig = WTERMSIG(wstatus);
    return Error("signal: " + SignalName(sig), ErrorKind::kSignal, sig);
  }
  int code = WEXITSTATUS(wstatus);
  return Error(fmt::format("exit status {}", code), ErrorKind::kExit, code);
}

// What a running child needs while it is pumped and reaped.
struct Running {
  pid_t pid = -1;
  bool group = false;
  base::UniqueFd pidfd;
  base::UniqueFd out, err, in;  // our ends of the pipes, when captured / fed
  bool tee_out = false, tee_err = false;  // also copy to our own fd 1 / 2
  std::function<void(std::string_view)> on_out;  // takes stdout instead of Completion::out
  std::string input;
  size_t input_off = 0;
  base::UniqueFd wake;          // readable when the stop token fires
  base::UniqueFd wake_write;
  std::optional<Clock::time_point> deadline;
  Clock::duration grace{};
};

}  // namespace

std::string SignalName(int sig) {
  switch (sig) {
    case SIGHUP: return "hangup";
    case SIGINT: return "interrupt";
    case SIGQUIT: return "quit";
    case SIGILL: return "illegal instruction";
    case SIGTRAP: return "trace/breakpoint trap";
    case SIGABRT: return "aborted";
    case SIGBUS: return "bus error";
    case SIGFPE: return "floating point exception";
    case SIGKILL: return "killed";
    case SIGUSR1: return "user defined signal 1";
    case SIGSEGV: return "segmentation fault";
    case SIGUSR2: return "user defined signal 2";
    case SIGPIPE: return "broken pipe";
    case SIGALRM: return "alarm clock";
    case SIGTERM: return "terminated";
    default: return fmt::format("signal {}", sig);
  }
}

Result<std::string> LookPath(const std::string& name) {
  const char* p = ::getenv("PATH");
  return lookPathIn(name, p == nullptr ? "" : p);
}

void RaiseOpenFileLimit() {
  rlimit lim {};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
  if (lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
}

struct Child::State {
  Running run;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  bool reaped = false;
  Completion result;
  std::thread pump;
  std::optional<std::stop_callback<std::function<void()>>> stop_cb;

  void signalChild(int sig) {
    // Only while not reaped: the pid could belong to someone else afterwards.
    std::lock_guard<std::mutex> lock(mu);
    if (reaped) return;
    ::kill(run.group ? -run.pid : run.pid, sig);
  }

  void pumpLoop();
};

namespace {

Result<std::unique_ptr<Child::State>> spawn(const Options& opts, bool wakeable) {
  ignoreSigpipe();
  if (opts.argv.empty()) return Error("exec: no command", ErrorKind::kStartFailed);
  auto path = lookPathIn(opts.argv[0], lookupPathVar(opts));
  if (!path) return path.error();
  auto hasNul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  for (const auto& a : opts.argv) {
    if (hasNul(a)) return Error(fmt::format("fork/exec {}: {}", *path, lowerErrno(EINVAL)), ErrorKind::kStartFailed, EINVAL);
  }
  for (const auto& [k, v] : opts.env) {
    if (hasNul(k) || hasNul(v)) {
      return Error(fmt::format("fork/exec {}: {}", *path, lowerErrno(EINVAL)), ErrorKind::kStartFailed, EINVAL);
    }
  }
  if (hasNul(opts.dir)) {
    return Error(fmt::format("chdir {}: {}", opts.dir, lowerErrno(EINVAL)), ErrorKind::kStartFailed, EINVAL);
  }
  if (!opts.dir.empty()) {
    struct stat st {};
    if (::stat(opts.dir.c_str(), &st) != 0) {
      return Error(fmt::format("chdir {}: {}", opts.dir, lowerErrno(errno)), ErrorKind::kStartFailed);
    }
    if (!S_ISDIR(st.st_mode)) {
      return Error(fmt::format("chdir {}: {}", opts.dir, lowerErrno(ENOTDIR)), ErrorKind::kStartFailed);
    }
  }

  auto state = std::make_unique<Child::State>();
  Running& r = state->run;
  r.group = opts.new_process_group;
  r.on_out = opts.on_out;
  r.grace = opts.grace;
  if (opts.timeout) r.deadline = Clock::now() + *opts.timeout;

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  struct Cleanup {
    posix_spawn_file_actions_t* fa;
    posix_spawnattr_t* attr;
    ~Cleanup() {
      posix_spawn_file_actions_destroy(fa);
      posix_spawnattr_destroy(attr);
    }
  } cleanup{&fa, &attr};

  // Child ends of the pipes and files; closed in the parent after the spawn.
  std::vector<base::UniqueFd> child_ends;
  base::UniqueFd devnull;
  auto nullFd = [&]() -> Result<int> {
    if (!devnull.valid()) {
      devnull.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
      if (!devnull.valid()) return Errorf("open /dev/null: {}", lowerErrno(errno));
    }
    return devnull.get();
  };
  base::UniqueFd logfd;
  auto logFd = [&]() -> Result<int> {
    if (!logfd.valid()) {
      // Never through a link planted where the log goes.
      logfd.reset(::open(opts.log_file.c_str(),
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
      if (!logfd.valid()) return Errorf("open {}: {}", opts.log_file, lowerErrno(errno));
    }
    return logfd.get();
  };

  // stdin
  switch (opts.in) {
    case Input::kNull: {
      auto fd = nullFd();
      if (!fd) return fd.error();
      posix_spawn_file_actions_adddup2(&fa, *fd, 0);
      break;
    }
    case Input::kInherit: break;
    case Input::kText: {
      auto p = makePipe();
      if (!p) return p.error();
      posix_spawn_file_actions_adddup2(&fa, p->read.get(), 0);
      r.in = std::move(p->write);
      ::fcntl(r.in.get(), F_SETFL, O_NONBLOCK);
      r.input = opts.input;
      child_ends.push_back(std::move(p->read));
      break;
    }
  }

  // stdout, then stderr (which may follow stdout)
  int out_target = 1;  // the fd in the parent that the child's stdout becomes
  for (int stream = 1; stream <= 2; ++stream) {
    Output mode = stream == 1 ? opts.out : opts.err;
    if (stream == 1 && mode == Output::kMerge) mode = Output::kCapture;
    if (mode == Output::kTee) {
      (stream == 1 ? r.tee_out : r.tee_err) = true;
      mode = Output::kCapture;
    }
    switch (mode) {
      case Output::kInherit:
        if (stream == 1) out_target = 1;
        break;
      case Output::kStdout: {
        // For stdout this is kInherit. For stderr, a copy of nolk's own fd 1
        // taken now: the child's fd 1 may already be a capture pipe.
        if (stream == 1) break;
        base::UniqueFd own(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
        if (!own.valid()) return Errorf("dup stdout: {}", lowerErrno(errno));
        posix_spawn_file_actions_adddup2(&fa, own.get(), 2);
        child_ends.push_back(std::move(own));
        break;
      }
      case Output::kDiscard: {
        auto fd = nullFd();
        if (!fd) return fd.error();
        posix_spawn_file_actions_adddup2(&fa, *fd, stream);
        if (stream == 1) out_target = *fd;
        break;
      }
      case Output::kLog: {
        auto fd = logFd();
        if (!fd) return fd.error();
        posix_spawn_file_actions_adddup2(&fa, *fd, stream);
        if (stream == 1) out_target = *fd;
        break;
      }
      case Output::kFd: {
        int fd = stream == 1 ? opts.out_fd : opts.err_fd;
        if (fd < 0) return Error("exec: no descriptor for an output stream", ErrorKind::kStartFailed);
        posix_spawn_file_actions_adddup2(&fa, fd, stream);
        if (stream == 1) out_target = fd;
        break;
      }
      case Output::kTee:  // captured, and copied out by the pump
      case Output::kCapture: {
        auto p = makePipe();
        if (!p) return p.error();
        posix_spawn_file_actions_adddup2(&fa, p->write.get(), stream);
        if (stream == 1) {
          out_target = p->write.get();
          r.out = std::move(p->read);
        } else {
          r.err = std::move(p->read);
        }
        child_ends.push_back(std::move(p->write));
        break;
      }
      case Output::kMerge:
        // stderr joins stdout wherever stdout goes.
        posix_spawn_file_actions_adddup2(&fa, out_target, 2);
        break;
    }
  }

  if (!opts.dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, opts.dir.c_str());
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all);
  if (opts.new_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<std::string> env = buildEnv(opts);
  std::vector<char*> envp;
  envp.reserve(env.size() + 1);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = opts.argv;
  std::vector<char*> argvp;
  argvp.reserve(args.size() + 1);
  for (auto& a : args) argvp.push_back(a.data());
  argvp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path->c_str(), &fa, &attr, argvp.data(), envp.data());
  if (rc != 0) {
    return Error(fmt::format("fork/exec {}: {}", *path, lowerErrno(rc)), ErrorKind::kStartFailed, rc);
  }
  r.pid = pid;
  r.pidfd.reset(platform::OpenProcessFd(pid));
  child_ends.clear();

  if (wakeable || opts.stop.stop_possible()) {
    auto p = makePipe();
    if (p) {
      r.wake = std::move(p->read);
      r.wake_write = std::move(p->write);
      if (opts.stop.stop_possible()) {
        int wfd = r.wake_write.get();
        state->stop_cb.emplace(opts.stop, std::function<void()>([wfd] {
                                 char c = 1;
                                 (void)!::write(wfd, &c, 1);
                               }));
      }
    }
  }
  return state;
}

}  // namespace

void Child::State::pumpLoop() {
  Running& r = run;
  std::string out, err;
  bool exited = false;
  int wstatus = 0;
  std::optional<ErrorKind> canceled;
  std::optional<Clock::time_point> kill_at;
  bool killed = false;
  char buf[65536];

  auto reap = [&](bool block) {
    std::lock_guard<std::mutex> lock(mu);
    pid_t w;
    do {
      w = ::waitpid(r.pid, &wstatus, block ? 0 : WNOHANG);
    } while (w < 0 && errno == EINTR);
    if (w == r.pid || (w < 0 && errno == ECHILD)) {
      exited = true;
      reaped = true;
      r.pidfd.reset();
    }
  };
  auto cancel = [&](ErrorKind why) {
    if (canceled) return;
    canceled = why;
    {
      std::lock_guard<std::mutex> lock(mu);
      if (!reaped) ::kill(r.group ? -r.pid : r.pid, SIGTERM);
    }
    std::lock_guard<std::mutex> lock(mu);
    kill_at = Clock::now() + r.grace;
  };

  if (r.input.empty()) r.in.reset();
  for (;;) {
    if (exited && !r.out.valid() && !r.err.valid()) break;
    auto now = Clock::now();
    if (!canceled && r.deadline && now >= *r.deadline) cancel(ErrorKind::kTimeout);
    if (kill_at && now >= *kill_at) {
      if (!killed) {
        killed = true;
        std::lock_guard<std::mutex> lock(mu);
        if (!reaped) {
          ::kill(r.group ? -r.pid : r.pid, SIGKILL);
        } else if (r.group) {
          ::kill(-r.pid, SIGKILL);
        }
      }
      if (exited) {
        // A grandchild may hold the pipes open; stop reading them.
        r.out.reset();
        r.err.reset();
        break;
      }
    }

    pollfd fds[5];
    int n = 0;
    int i_out = -1, i_err = -1, i_in = -1, i_wake = -1, i_pid = -1;
    if (r.out.valid()) { i_out = n; fds[n++] = {r.out.get(), POLLIN, 0}; }
    if (r.err.valid()) { i_err = n; fds[n++] = {r.err.get(), POLLIN, 0}; }
    if (r.in.valid()) { i_in = n; fds[n++] = {r.in.get(), POLLOUT, 0}; }
    if (r.wake.valid() && !canceled) { i_wake = n; fds[n++] = {r.wake.get(), POLLIN, 0}; }
    if (!exited && r.pidfd.valid()) { i_pid = n; fds[n++] = {r.pidfd.get(), POLLIN, 0}; }

    int timeout = -1;
    auto limit = [&](Clock::time_point t) {
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count() + 1;
      if (ms < 0) ms = 0;
      if (timeout < 0 || ms < timeout) timeout = static_cast<int>(ms);
    };
    if (!canceled && r.deadline) limit(*r.deadline);
    if (kill_at && (!killed || exited)) limit(*kill_at);
    if (!exited && !r.pidfd.valid()) {
      // No process descriptor: look again soon.
      if (timeout < 0 || timeout > 10) timeout = n == 0 ? 5 : 10;
    }
    if (n == 0 && exited) break;

    int pr = ::poll(fds, static_cast<nfds_t>(n), timeout);
    if (pr < 0 && errno != EINTR) break;

    auto drain = [&](int idx, base::UniqueFd& fd, std::string& into, int tee_fd) {
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd.get(), buf, sizeof buf);
      if (got > 0) {
        into.append(buf, static_cast<size_t>(got));
        for (ssize_t done = 0; tee_fd >= 0 && done < got;) {
          ssize_t w = ::write(tee_fd, buf + done, static_cast<size_t>(got - done));
          if (w < 0 && errno == EINTR) continue;
          if (w <= 0) break;
          done += w;
        }
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.reset();
      }
    };
    if (pr > 0) {
      drain(i_out, r.out, out, r.tee_out ? STDOUT_FILENO : -1);
      if (r.on_out && !out.empty()) {
        r.on_out(out);
        out.clear();
      }
      drain(i_err, r.err, err, r.tee_err ? STDERR_FILENO : -1);
      if (i_in >= 0 && (fds[i_in].revents & (POLLOUT | POLLERR | POLLHUP))) {
        ssize_t w = ::write(r.in.get(), r.input.data() + r.input_off, r.input.size() - r.input_off);
        if (w > 0) {
          r.input_off += static_cast<size_t>(w);
          if (r.input_off >= r.input.size()) r.in.reset();
        } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
          r.in.reset();
        }
      }
      if (i_wake >= 0 && (fds[i_wake].revents & POLLIN)) cancel(ErrorKind::kCanceled);
      if (i_pid >= 0 && (fds[i_pid].revents & POLLIN)) reap(false);
    }
    if (!exited && !r.pidfd.valid()) reap(false);
  }
  r.in.reset();
  if (!exited) reap(true);
  if (canceled && r.group && !killed) {
    // The leader is gone; the rest of its group gets what is left of the grace.
    while (platform::GroupHasLiveMembers(r.pid) && Clock::now() < *kill_at) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (platform::GroupHasLiveMembers(r.pid)) ::kill(-r.pid, SIGKILL);
  }

  Completion c;
  c.out = std::move(out);
  c.err = std::move(err);
  if (WIFEXITED(wstatus)) {
    c.exit_code = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    c.signal = WTERMSIG(wstatus);
  }
  bool failed = !(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  if (failed) {
    Error e = exitError(wstatus);
    if (canceled) {
      e.WithCause(Error(*canceled == ErrorKind::kTimeout ? "context deadline exceeded" : "context canceled",
                        *canceled));
    }
    c.status = e;
  } else if (canceled) {
    c.status = Error(*canceled == ErrorKind::kTimeout ? "context deadline exceeded" : "context canceled",
                     *canceled);
  }
  std::lock_guard<std::mutex> lock(mu);
  result = std::move(c);
  done = true;
  cv.notify_all();
}

Completion Run(const Options& opts) {
  auto st = spawn(opts, false);
  if (!st) {
    Completion c;
    c.status = st.error();
    return c;
  }
  (*st)->pumpLoop();
  return std::move((*st)->result);
}

Result<std::string> Capture(std::vector<std::string> argv, std::string dir) {
  Options o;
  o.argv = std::move(argv);
  o.dir = std::move(dir);
  auto c = Run(o);
  if (!c.ok()) return c.status.error();
  return std::move(c.out);
}

Result<Child> Start(const Options& opts) {
  auto st = spawn(opts, true);
  if (!st) return st.error();
  Child::State* s = st->get();
  s->pump = std::thread([s] { s->pumpLoop(); });
  return Child(std::move(*st));
}

Child::Child(std::unique_ptr<State> s) : state_(std::move(s)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    if (state_) (void)Wait();
    state_ = std::move(o.state_);
  }
  return *this;
}
Child::~Child() {
  if (state_) (void)Wait();
}

int Child::pid() const { return state_->run.pid; }

Status Child::Signal(int sig) {
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->reaped) return Error("os: process already finished");
  pid_t target = state_->run.group ? -state_->run.pid : state_->run.pid;
  if (::kill(target, sig) != 0) return Errorf("kill: {}", lowerErrno(errno));
  return Ok();
}

Completion Child::Wait() {
  if (state_->pump.joinable()) state_->pump.join();
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->result;
}

std::optional<Completion> Child::Poll() {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    if (!state_->done) return std::nullopt;
  }
  return Wait();
}

Completion Child::Terminate(std::chrono::steady_clock::duration grace) {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->run.grace = grace;
  }
  if (state_->run.wake_write.valid()) {
    char c = 1;
    (void)!::write(state_->run.wake_write.get(), &c, 1);
  }
  return Wait();
}

}  // namespace nolk::proc
