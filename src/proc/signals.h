// Interrupts that stop an operation instead of ending nolk at once, so the
// operation can stop its child and clean up on the way out.
//
//   nolk::proc::StopOnSignals interrupts(stop);   // the caller's token
//   auto c = nolk::proc::Run({.argv = argv, .stop = interrupts.token()});
//   // generated files removed by their owners; SIGINT/SIGTERM end the run
//
// One at a time: the object installs the process-wide handlers of its
// signals and restores the previous ones when it goes. A signal that was
// ignored when it was made (a background job's SIGINT) stays ignored unless
// the options take it.
#pragma once

#include <signal.h>

#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

namespace nolk::proc {

struct SignalOptions {
  std::vector<int> signals = {SIGINT, SIGTERM};
  // Take a signal even when it was ignored (a supervisor that must stop when
  // sent SIGINT as a background job).
  bool take_ignored = false;
  // Run on the watching thread: on_first before the token stops, on_again
  // for every later signal.
  std::function<void()> on_first;
  std::function<void()> on_again;
};

class StopOnSignals {
 public:
  explicit StopOnSignals(std::stop_token outer = {}, SignalOptions opts = {});
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

  // Stopped by the first of the signals, or when the outer token stops.
  std::stop_token token() const { return source_.get_token(); }

 private:
  struct Caught {
    int sig;
    struct sigaction old;
  };
  SignalOptions opts_;
  std::stop_source source_;
  std::optional<std::stop_callback<std::function<void()>>> forward_;
  base::UniqueFd wake_read_, wake_write_;
  std::thread watcher_;
  std::vector<Caught> caught_;
};

}  // namespace nolk::proc
