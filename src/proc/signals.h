// Interrupts that stop an operation instead of ending nolk at once, so the
// operation can stop its child and clean up on the way out.
//
//   nolk::proc::StopOnSignals interrupts(stop);   // the caller's token
//   auto c = nolk::proc::Run({.argv = argv, .stop = interrupts.token()});
//   // generated files removed by their owners; SIGINT/SIGTERM end the run
//
// One at a time: the object installs the process-wide SIGINT and SIGTERM
// handlers and restores the previous ones when it goes. A signal that was
// ignored when it was made (a background job's SIGINT) stays ignored.
#pragma once

#include <signal.h>

#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

namespace nolk::proc {

class StopOnSignals {
 public:
  explicit StopOnSignals(std::stop_token outer = {});
  ~StopOnSignals();
  StopOnSignals(const StopOnSignals&) = delete;
  StopOnSignals& operator=(const StopOnSignals&) = delete;

  // Stopped by the first SIGINT or SIGTERM, or when the outer token stops.
  std::stop_token token() const { return source_.get_token(); }

 private:
  std::stop_source source_;
  std::optional<std::stop_callback<std::function<void()>>> forward_;
  int wake_[2] = {-1, -1};
  std::thread watcher_;
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  bool intCaught_ = false;
  bool termCaught_ = false;
};

}  // namespace nolk::proc
