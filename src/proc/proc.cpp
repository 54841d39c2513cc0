/*
 * Starts a program with posix_spawn, moves its input and output through pipes and reports how it
 * ended. spawn resolves the program, turns Options into file actions and attributes, launches the
 * child and fills the Running part of a Child::State; a Pump then polls the descriptors in it and
 * reaps the child. Run pumps on the calling thread, Start on a separate thread that the Child
 * handle later joins. Both sides share State: its mutex guards the result and the reaped flag,
 * which tells whether the pid may still be signalled, and a pipe wakes the pump when a stop is
 * asked for.
 */
#include "proc/proc.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

using base::ErrnoText;

struct Pipe {
  base::UniqueFd read, write;
};

Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Errorf("pipe: {}", ErrnoText(errno));
  return Pipe{base::UniqueFd(fds[0]), base::UniqueFd(fds[1])};
}

// Writing to a child's stdin after it has gone must be an error, not the
// end of nolk.
void ignoreSigpipe() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Searches from the back because buildEnv lets the last entry of a name win: with PATH=/a and then
// PATH=/b in opts.env, the lookup uses /b, as the child will see it. Without an entry, nolk's own
// PATH counts.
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
    // A path that can be stat'ed but failed the test above is a folder, another non-file or lacks
    // the execute right, so it reads as EACCES. Only ENOENT becomes kNotFound; other causes are
    // kStartFailed.
    if (::stat(name.c_str(), &st) != 0) e = errno; else e = EACCES;
    return Error(fmt::format("exec: {}: {}", Quote(name), ErrnoText(e)),
                 e == ENOENT ? ErrorKind::kNotFound : ErrorKind::kStartFailed);
  }
  if (!name.empty()) {
    // Relative entries ("", ".", "tools") name folders under nolk's own working
    // folder, resolved now: the child changes folder before it execs.
    std::optional<std::string> cwd;
    // With nolk in /w, PATH "tools:/bin" and the name "gh", this tries /w/tools/gh, then /bin/gh.
    // An empty PATH is one empty entry and so means the working folder.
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

// Copies nolk's environment in order, then lays opts.env over it. index maps a name to its place
// in env, so a replaced variable keeps its position and no name appears twice: an inherited A=1
// with A=2 and A=3 in opts.env ends as a single A=3. env_unset drops inherited entries only; a
// name in both lists is set.
std::vector<std::string> buildEnv(const Options& opts) {
  std::map<std::string, size_t> index;
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string kv = *e;
    auto eq = kv.find('=');
    std::string key = kv.substr(0, eq);
    if (std::find(opts.env_unset.begin(), opts.env_unset.end(), key) != opts.env_unset.end()) continue;
    if (index.count(key)) continue;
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

// Takes the wait status of a child that has ended. One killed by SIGKILL gives "signal: killed"
// with 9, one that called exit(3) gives "exit status 3" with 3.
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
  // Set once result is in place, which is later than reaped: output may still be arriving after
  // the child has ended.
  bool done = false;
  // Set under mu in the same step that reaps the child; from then on the kernel may give the pid
  // to another process.
  bool reaped = false;
  Completion result;
  std::thread pump;
  // Declared last, so destroyed first: its destructor waits for a callback running on another
  // thread, and only then does run close the descriptor that the callback writes to.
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

Error startError(std::string_view what, int err) {
  return Error(fmt::format("{}: {}", what, ErrnoText(err)), ErrorKind::kStartFailed, err);
}

// The file actions and attributes of one spawn and the descriptors the child
// gets, all released on every way out. Each action's result is checked.
class SpawnSetup {
 public:
  SpawnSetup() {
    fa_ok_ = ::posix_spawn_file_actions_init(&fa_) == 0;
    attr_ok_ = ::posix_spawnattr_init(&attr_) == 0;
  }
  ~SpawnSetup() {
    if (fa_ok_) ::posix_spawn_file_actions_destroy(&fa_);
    if (attr_ok_) ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  Status Ready() const {
    if (!fa_ok_) return startError("posix_spawn_file_actions_init", ENOMEM);
    if (!attr_ok_) return startError("posix_spawnattr_init", ENOMEM);
    return Ok();
  }
  // Only records the step: the child carries out the recorded actions in the order they were
  // added. The copy at `to` has no close-on-exec flag, so it survives the exec.
  Status Dup2(int fd, int to) {
    return check("posix_spawn_file_actions_adddup2", ::posix_spawn_file_actions_adddup2(&fa_, fd, to));
  }
  Status Chdir(const std::string& dir) {
    return check("posix_spawn_file_actions_addchdir_np",
                 ::posix_spawn_file_actions_addchdir_np(&fa_, dir.c_str()));
  }
  Status CloseFrom(int fd) {
    return check("posix_spawn_file_actions_addclosefrom_np",
                 ::posix_spawn_file_actions_addclosefrom_np(&fa_, fd));
  }
  // A clean signal mask and default dispositions; its own group when asked.
  Status Attributes(bool new_group) {
    // nolk ignores SIGPIPE, and ignored signals stay ignored across exec, so without the reset a
    // child writing to a closed pipe would not end as usual. The empty mask likewise undoes any
    // blocking of signals in the calling thread. SIGKILL and SIGSTOP are left out, as their
    // disposition can't be changed.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t empty, all;
    sigemptyset(&empty);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    if (auto st = check("posix_spawnattr_setsigmask", ::posix_spawnattr_setsigmask(&attr_, &empty)); !st) return st;
    if (auto st = check("posix_spawnattr_setsigdefault", ::posix_spawnattr_setsigdefault(&attr_, &all)); !st) return st;
    if (new_group) {
      flags |= POSIX_SPAWN_SETPGROUP;
      if (auto st = check("posix_spawnattr_setpgroup", ::posix_spawnattr_setpgroup(&attr_, 0)); !st) return st;
    }
    return check("posix_spawnattr_setflags", ::posix_spawnattr_setflags(&attr_, flags));
  }

  // /dev/null, opened once for every stream that needs it.
  Result<int> NullFd() {
    if (!devnull_.valid()) {
      devnull_.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
      if (!devnull_.valid()) return Errorf("open /dev/null: {}", ErrnoText(errno));
    }
    return devnull_.get();
  }
  // The log file, opened once for appending; never through a link planted where the log goes.
  Result<int> LogFd(const std::string& path) {
    if (!logfd_.valid()) {
      logfd_.reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
      if (!logfd_.valid()) return Errorf("open {}: {}", path, ErrnoText(errno));
    }
    return logfd_.get();
  }
  // Keeps a child's end until the spawn is done, then closes it.
  int Keep(base::UniqueFd fd) {
    child_ends_.push_back(std::move(fd));
    return child_ends_.back().get();
  }
  void CloseChildEnds() { child_ends_.clear(); }

  const posix_spawn_file_actions_t* actions() const { return &fa_; }
  const posix_spawnattr_t* attributes() const { return &attr_; }

 private:
  static Status check(std::string_view what, int rc) {
    if (rc != 0) return startError(what, rc);
    return Ok();
  }
  posix_spawn_file_actions_t fa_;
  posix_spawnattr_t attr_;
  bool fa_ok_ = false, attr_ok_ = false;
  std::vector<base::UniqueFd> child_ends_;
  base::UniqueFd devnull_, logfd_;
};

Status setupStdin(const Options& opts, SpawnSetup& setup, Running& r) {
  switch (opts.in) {
    case Input::kInherit:
      return Ok();
    case Input::kNull: {
      auto fd = setup.NullFd();
      if (!fd) return fd.error();
      return setup.Dup2(*fd, 0);
    }
    case Input::kText: {
      auto p = makePipe();
      if (!p) return p.error();
      // Made non-blocking because the pump also reads the output: with a blocking write, a child
      // that fills its output pipe before reading its input would wait for nolk while nolk waits
      // for it.
      r.in = std::move(p->write);
      ::fcntl(r.in.get(), F_SETFL, O_NONBLOCK);
      r.input = opts.input;
      return setup.Dup2(setup.Keep(std::move(p->read)), 0);
    }
  }
  return Ok();
}

// One output stream (1 or 2). *out_target is the descriptor in nolk that the
// child's stdout becomes, for a stderr that follows it.
Status setupOutput(int stream, const Options& opts, SpawnSetup& setup, Running& r, int* out_target) {
  Output mode = stream == 1 ? opts.out : opts.err;
  switch (mode) {
    case Output::kInherit:
      return Ok();
    case Output::kStdout: {
      // For stdout this is kInherit. For stderr, a copy of nolk's own fd 1
      // taken now: the child's fd 1 may already be a capture pipe.
      if (stream == 1) return Ok();
      // Numbered 3 or above, so that no dup2 onto 0, 1 or 2 in the child overwrites the copy
      // before it is used.
      base::UniqueFd own(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
      if (!own.valid()) return Errorf("dup stdout: {}", ErrnoText(errno));
      return setup.Dup2(setup.Keep(std::move(own)), 2);
    }
    case Output::kDiscard:
    case Output::kLog: {
      auto fd = mode == Output::kDiscard ? setup.NullFd() : setup.LogFd(opts.log_file);
      if (!fd) return fd.error();
      if (stream == 1) *out_target = *fd;
      return setup.Dup2(*fd, stream);
    }
    case Output::kFd: {
      int fd = stream == 1 ? opts.out_fd : opts.err_fd;
      if (fd < 0) return Error("exec: no descriptor for an output stream", ErrorKind::kStartFailed);
      if (stream == 1) *out_target = fd;
      return setup.Dup2(fd, stream);
    }
    case Output::kMerge:
      // stderr joins stdout wherever stdout goes; stdout itself is captured.
      if (stream == 2) return setup.Dup2(*out_target, 2);
      [[fallthrough]];
    case Output::kTee:
    case Output::kCapture: {
      if (mode == Output::kTee) (stream == 1 ? r.tee_out : r.tee_err) = true;
      auto p = makePipe();
      if (!p) return p.error();
      (stream == 1 ? r.out : r.err) = std::move(p->read);
      int end = setup.Keep(std::move(p->write));
      if (stream == 1) *out_target = end;
      return setup.Dup2(end, stream);
    }
  }
  return Ok();
}

// Catches what the spawn itself would blur. The child gets C strings, so a NUL byte would silently
// cut an argument short, and a bad folder would come back as a bare error number for the whole
// spawn. Testing the folder first lets the error name it.
Status checkStart(const Options& opts, const std::string& path) {
  auto hasNul = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  for (const auto& a : opts.argv) {
    if (hasNul(a)) return startError("fork/exec " + path, EINVAL);
  }
  for (const auto& [k, v] : opts.env) {
    if (hasNul(k) || hasNul(v)) return startError("fork/exec " + path, EINVAL);
  }
  if (hasNul(opts.dir)) return startError("chdir " + opts.dir, EINVAL);
  if (!opts.dir.empty()) {
    struct stat st {};
    if (::stat(opts.dir.c_str(), &st) != 0) return startError("chdir " + opts.dir, errno);
    if (!S_ISDIR(st.st_mode)) return startError("chdir " + opts.dir, ENOTDIR);
  }
  return Ok();
}

Result<pid_t> launch(const std::string& path, const Options& opts, const SpawnSetup& setup) {
  // The pointer arrays refer into env and args, which must stay unchanged until posix_spawn
  // returns. Both arrays end with a null pointer, which the reserve counts in.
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
  int rc = ::posix_spawn(&pid, path.c_str(), setup.actions(), setup.attributes(), argvp.data(), envp.data());
  if (rc != 0) return startError("fork/exec " + path, rc);
  return pid;
}

// The pipe that wakes the pump when the stop token fires or Terminate asks.
void armWake(Child::State& state, const Options& opts, bool wakeable) {
  if (!wakeable && !opts.stop.stop_possible()) return;
  auto p = makePipe();
  if (!p) return;
  Running& r = state.run;
  r.wake = std::move(p->read);
  r.wake_write = std::move(p->write);
  if (opts.stop.stop_possible()) {
    int wfd = r.wake_write.get();
    // If the stop was already requested, the callback runs right here, so the pipe has to exist by
    // now. The byte waits in it until the pump polls.
    state.stop_cb.emplace(opts.stop, std::function<void()>([wfd] {
                            char c = 1;
                            (void)!::write(wfd, &c, 1);
                          }));
  }
}

Result<std::unique_ptr<Child::State>> spawn(const Options& opts, bool wakeable) {
  ignoreSigpipe();
  if (opts.argv.empty()) return Error("exec: no command", ErrorKind::kStartFailed);
  auto path = lookPathIn(opts.argv[0], lookupPathVar(opts));
  if (!path) return path.error();
  if (auto st = checkStart(opts, *path); !st) return st.error();

  auto state = std::make_unique<Child::State>();
  Running& r = state->run;
  r.group = opts.new_process_group;
  r.on_out = opts.on_out;
  r.grace = opts.grace;
  if (opts.timeout) r.deadline = Clock::now() + *opts.timeout;

  SpawnSetup setup;
  if (auto st = setup.Ready(); !st) return st.error();
  if (auto st = setupStdin(opts, setup, r); !st) return st.error();
  int out_target = STDOUT_FILENO;
  // stdout goes before stderr, since a merged stderr needs the out_target that the first round
  // sets.
  for (int stream : {1, 2}) {
    if (auto st = setupOutput(stream, opts, setup, r, &out_target); !st) return st.error();
  }
  if (!opts.dir.empty()) {
    if (auto st = setup.Chdir(opts.dir); !st) return st.error();
  }
  // Has to follow the dup2 actions, which copy from descriptors that this closes. It also shuts
  // those that nolk holds without close-on-exec.
  if (auto st = setup.CloseFrom(3); !st) return st.error();
  if (auto st = setup.Attributes(opts.new_process_group); !st) return st.error();

  auto pid = launch(*path, opts, setup);
  if (!pid) return pid.error();
  r.pid = *pid;
  r.pidfd.reset(platform::OpenProcessFd(*pid));
  // While nolk holds a write end, reading the pipe never reaches end of file, even after the child
  // is gone.
  setup.CloseChildEnds();
  armWake(*state, opts, wakeable);
  return state;
}

}  // namespace

namespace {

// The pump of one child: reads its captured streams, feeds its input, keeps
// its deadline and stop request, and reaps it. One thread runs it.
class Pump {
 public:
  explicit Pump(Child::State& s) : s_(s), r_(s.run) {}

  Completion Run() {
    // With nothing to send, stdin is closed at once and the child reads end of file. Left open,
    // the pipe would poll as writable round after round, while an empty write never reaches a
    // closing branch in feedInput.
    if (r_.input.empty()) r_.in.reset();
    while (step()) {
    }
    // The loop also ends when poll fails. Closing stdin first lets a child that still reads it
    // finish, before the wait below blocks.
    r_.in.reset();
    while (!exited_) reap(true);
    if (canceled_ && r_.group && !killed_) waitForGroup();
    return completion();
  }

 private:
  // One round of poll; false when there is nothing left to wait for.
  bool step() {
    // The child's end is not enough: output it wrote just before, or that a grandchild still
    // writes, is read until both pipes close.
    if (exited_ && !r_.out.valid() && !r_.err.valid()) return false;
    auto now = Clock::now();
    if (!canceled_ && r_.deadline && now >= *r_.deadline) cancel(ErrorKind::kTimeout);
    if (kill_at_ && now >= *kill_at_) {
      killOnce();
      if (exited_) {
        // A grandchild may hold the pipes open; stop reading them.
        r_.out.reset();
        r_.err.reset();
        return false;
      }
    }

    // One slot for each of the two outputs, the input, the wake pipe and the process descriptor.
    // Closed ones take no slot and get index -1, which ready below treats as not ready.
    pollfd fds[5];
    int n = 0;
    int i_out = add(fds, n, r_.out, POLLIN);
    int i_err = add(fds, n, r_.err, POLLIN);
    int i_in = add(fds, n, r_.in, POLLOUT);
    // The wake byte is never read, so after a cancel the pipe would make poll return at once,
    // round after round.
    int i_wake = canceled_ ? -1 : add(fds, n, r_.wake, POLLIN);
    int i_pid = exited_ ? -1 : add(fds, n, r_.pidfd, POLLIN);
    if (n == 0 && exited_) return false;

    int pr = ::poll(fds, static_cast<nfds_t>(n), pollTimeout(now, n));
    if (pr < 0 && errno != EINTR) return false;
    if (pr > 0) {
      auto ready = [&](int i, short what) { return i >= 0 && (fds[i].revents & what); };
      if (ready(i_out, POLLIN | POLLHUP | POLLERR)) {
        drain(r_.out, out_, r_.tee_out ? STDOUT_FILENO : -1);
        // The view passed to on_out is valid only during the call, since out_ is cleared right
        // after. Completion::out stays empty this way.
        if (r_.on_out && !out_.empty()) {
          r_.on_out(out_);
          out_.clear();
        }
      }
      if (ready(i_err, POLLIN | POLLHUP | POLLERR)) drain(r_.err, err_, r_.tee_err ? STDERR_FILENO : -1);
      if (ready(i_in, POLLOUT | POLLERR | POLLHUP)) feedInput();
      if (ready(i_wake, POLLIN)) cancel(ErrorKind::kCanceled);
      if (ready(i_pid, POLLIN)) reap(false);
    }
    if (!exited_ && !r_.pidfd.valid()) reap(false);
    return true;
  }

  static int add(pollfd* fds, int& n, const base::UniqueFd& fd, short events) {
    if (!fd.valid()) return -1;
    fds[n] = {fd.get(), events, 0};
    return n++;
  }

  int pollTimeout(Clock::time_point now, int nfds) const {
    int timeout = -1;
    auto limit = [&](Clock::time_point t) {
      // The cast drops the fraction, so one is added: with 2.4 ms left, poll waits 3 ms. Without
      // it the last part of a millisecond would be spent in rounds with timeout 0.
      auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - now).count() + 1;
      if (ms < 0) ms = 0;
      if (timeout < 0 || ms < timeout) timeout = static_cast<int>(ms);
    };
    if (!canceled_ && r_.deadline) limit(*r_.deadline);
    // Once SIGKILL is out and the child not yet reaped, a kill_at_ in the past would give timeout
    // 0 and a busy loop. After the reap it counts again, so that step can drop pipes a grandchild
    // holds open.
    if (kill_at_ && (!killed_ || exited_)) limit(*kill_at_);
    if (!exited_ && !r_.pidfd.valid()) {
      // No process descriptor: look again soon.
      if (timeout < 0 || timeout > 10) timeout = nfds == 0 ? 5 : 10;
    }
    return timeout;
  }

  // Reads at most once a round, so a child that writes without pause doesn't keep the pump from
  // its deadline or a stop request. End of file or a real error closes fd, which takes it out of
  // the next poll.
  void drain(base::UniqueFd& fd, std::string& into, int tee_fd) {
    ssize_t got = ::read(fd.get(), buf_, sizeof buf_);
    if (got > 0) {
      into.append(buf_, static_cast<size_t>(got));
      for (ssize_t done = 0; tee_fd >= 0 && done < got;) {
        ssize_t w = ::write(tee_fd, buf_ + done, static_cast<size_t>(got - done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += w;
      }
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      fd.reset();
    }
  }

  void feedInput() {
    ssize_t w = ::write(r_.in.get(), r_.input.data() + r_.input_off, r_.input.size() - r_.input_off);
    if (w > 0) {
      r_.input_off += static_cast<size_t>(w);
      if (r_.input_off >= r_.input.size()) r_.in.reset();
    } else if (w < 0 && errno != EAGAIN && errno != EINTR) {
      r_.in.reset();
    }
  }

  // Collects the exit status. A blocking wait happens without the lock (so
  // Signal never stalls behind it) and without reaping (so the pid stays the
  // child's until it is reaped under the lock).
  void reap(bool block) {
    if (block) {
      siginfo_t info{};
      while (::waitid(P_PID, static_cast<id_t>(r_.pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
      }
    }
    std::lock_guard<std::mutex> lock(s_.mu);
    pid_t w;
    do {
      w = ::waitpid(r_.pid, &wstatus_, WNOHANG);
    } while (w < 0 && errno == EINTR);
    // ECHILD means there is no such child left to wait for. It counts as ended, or Run would
    // repeat its blocking reap forever.
    if (w == r_.pid || (w < 0 && errno == ECHILD)) {
      exited_ = true;
      s_.reaped = true;
      r_.pidfd.reset();
    }
  }

  void cancel(ErrorKind why) {
    // The first reason stays: a stop request after a timeout still reports the timeout.
    if (canceled_) return;
    canceled_ = why;
    std::lock_guard<std::mutex> lock(s_.mu);
    if (!s_.reaped) ::kill(r_.group ? -r_.pid : r_.pid, SIGTERM);
    kill_at_ = Clock::now() + r_.grace;
  }

  void killOnce() {
    if (killed_) return;
    killed_ = true;
    std::lock_guard<std::mutex> lock(s_.mu);
    if (!s_.reaped) {
      ::kill(r_.group ? -r_.pid : r_.pid, SIGKILL);
    } else if (r_.group) {
      ::kill(-r_.pid, SIGKILL);
    }
  }

  // The leader is gone; the rest of its group gets what is left of the grace.
  void waitForGroup() {
    while (platform::GroupHasLiveMembers(r_.pid) && Clock::now() < *kill_at_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (platform::GroupHasLiveMembers(r_.pid)) ::kill(-r_.pid, SIGKILL);
  }

  Completion completion() {
    Completion c;
    c.out = std::move(out_);
    c.err = std::move(err_);
    if (WIFEXITED(wstatus_)) {
      c.exit_code = WEXITSTATUS(wstatus_);
    } else if (WIFSIGNALED(wstatus_)) {
      c.signal = WTERMSIG(wstatus_);
    }
    auto stopped = [&] {
      return Error(*canceled_ == ErrorKind::kTimeout ? "context deadline exceeded" : "context canceled",
                   *canceled_);
    };
    // A child that answers SIGTERM with exit 0 still fails, as "context canceled" or "context
    // deadline exceeded". One that dies of it reports "signal: terminated" with that text as its
    // cause.
    if (!(WIFEXITED(wstatus_) && WEXITSTATUS(wstatus_) == 0)) {
      Error e = exitError(wstatus_);
      if (canceled_) e.WithCause(stopped());
      c.status = e;
    } else if (canceled_) {
      c.status = stopped();
    }
    return c;
  }

  Child::State& s_;
  Running& r_;
  std::string out_, err_;
  bool exited_ = false;
  bool killed_ = false;
  int wstatus_ = 0;
  std::optional<ErrorKind> canceled_;
  std::optional<Clock::time_point> kill_at_;
  char buf_[65536];
};

}  // namespace

void Child::State::pumpLoop() {
  Completion c = Pump(*this).Run();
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
  // The thread keeps a raw pointer: the State lives on the heap, so its address holds while the
  // Child handle is moved around, and the handle's destructor joins the thread before the State is
  // freed.
  s->pump = std::thread([s] { s->pumpLoop(); });
  return Child(std::move(*st));
}

Child::Child(std::unique_ptr<State> s) : state_(std::move(s)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    letGo();
    state_ = std::move(o.state_);
  }
  return *this;
}
Child::~Child() { letGo(); }

void Child::letGo() {
  // A live child is stopped (SIGTERM, SIGKILL after its grace) rather than
  // waited for: its owner has gone and may never see it end. One that has
  // ended is only reaped: the wake finds its pump gone.
  if (state_) (void)Terminate(state_->run.grace);
}

int Child::pid() const { return state_->run.pid; }

Status Child::Signal(int sig) {
  // Held across kill, so that the pump can't reap the child between the check and the signal.
  std::lock_guard<std::mutex> lock(state_->mu);
  if (state_->reaped) return Error("os: process already finished");
  pid_t target = state_->run.group ? -state_->run.pid : state_->run.pid;
  if (::kill(target, sig) != 0) return Errorf("kill: {}", ErrnoText(errno));
  return Ok();
}

Completion Child::Wait() {
  // Joined once; later calls skip this and return the same result again, as a copy.
  if (state_->pump.joinable()) state_->pump.join();
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->result;
}

std::optional<Completion> Child::Poll() {
  {
    // Released before Wait, which takes the same lock. With done set, the join is brief.
    std::lock_guard<std::mutex> lock(state_->mu);
    if (!state_->done) return std::nullopt;
  }
  return Wait();
}

Completion Child::Terminate(std::chrono::steady_clock::duration grace) {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    // Stored before the wake byte is written, so the pump's cancel uses it. If a cancel has
    // already happened, its kill time stays as it was.
    state_->run.grace = grace;
  }
  if (state_->run.wake_write.valid()) {
    char c = 1;
    (void)!::write(state_->run.wake_write.get(), &c, 1);
  }
  return Wait();
}

}  // namespace nolk::proc
