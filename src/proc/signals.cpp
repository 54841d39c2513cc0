/*
 * Turns caught signals into a stop request by way of a pipe. The handler only writes the signal
 * number as one byte; a watcher thread reads it, runs the callbacks and stops the token, work that
 * is not allowed inside a signal handler. A zero byte, which is no signal's number, tells the
 * watcher to end.
 */
#include "proc/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>

namespace nolk::proc {
namespace {

std::atomic<int> gWakeFd{-1};

// Async-signal-safe: one byte to the watcher, errno kept.
void onSignal(int sig) {
  int saved = errno;
  int fd = gWakeFd.load();
  if (fd >= 0) {
    char b = static_cast<char>(sig);
    (void)!::write(fd, &b, 1);
  }
  errno = saved;
}

// Installs the handler unless the signal is ignored and stays so; true when
// installed.
bool catchSignal(int sig, bool takeIgnored, struct sigaction* old) {
  struct sigaction act {};
  act.sa_handler = onSignal;
  sigemptyset(&act.sa_mask);
  act.sa_flags = SA_RESTART;
  // The null new action only reads the current handler, so a refusal leaves the signal untouched.
  if (::sigaction(sig, nullptr, old) != 0 || (old->sa_handler == SIG_IGN && !takeIgnored))
    return false;
  return ::sigaction(sig, &act, nullptr) == 0;
}

}  // namespace

StopOnSignals::StopOnSignals(std::stop_token outer, SignalOptions opts) : opts_(std::move(opts)) {
  if (outer.stop_possible())
    forward_.emplace(std::move(outer), std::function<void()>([this] { source_.request_stop(); }));
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return;  // without the pipe the signals keep their own effect
  wake_read_.reset(wake[0]);
  wake_write_.reset(wake[1]);
  gWakeFd.store(wake_write_.get());
  watcher_ = std::thread([this] {
    bool seen = false;
    char b;
    for (;;) {
      ssize_t n = ::read(wake_read_.get(), &b, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || b == 0) return;
      if (seen) {
        if (opts_.on_again) opts_.on_again();
        continue;
      }
      seen = true;
      if (opts_.on_first) opts_.on_first();
      source_.request_stop();
    }
  });
  // Handlers are installed last, so the first signal caught already finds the pipe and its reader.
  for (int sig : opts_.signals) {
    Caught c{sig, {}};
    if (catchSignal(sig, opts_.take_ignored, &c.old)) caught_.push_back(c);
  }
}

StopOnSignals::~StopOnSignals() {
  // The old handlers return first; the watcher is then told to quit and joined while the members
  // it uses still exist.
  for (const auto& c : caught_) ::sigaction(c.sig, &c.old, nullptr);
  gWakeFd.store(-1);
  if (watcher_.joinable()) {
    char quit = 0;
    (void)!::write(wake_write_.get(), &quit, 1);
    watcher_.join();
  }
}

}  // namespace nolk::proc
