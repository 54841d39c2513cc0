// The deadline a task command runs under. Every service call and every git
// or gh run that takes a Context ends when the deadline passes: the HTTP
// request is abandoned and a child program still running is stopped.
//
//   auto ctx = agentic::Context::WithTimeout(std::chrono::seconds(30));
//   auto tasks = client.ListTasks(ctx, opts);
#pragma once

#include <chrono>
#include <optional>

#include "errors/error.h"

namespace nolk::agentic {

struct Context {
  using Clock = std::chrono::steady_clock;

  // None: no deadline (the context gathering and the fallback push).
  std::optional<Clock::time_point> deadline;

  static Context Background() { return {}; }
  static Context WithTimeout(Clock::duration d) { return Context{Clock::now() + d}; }

  // Time left, or none without a deadline; never negative.
  std::optional<Clock::duration> Remaining() const {
    if (!deadline) return std::nullopt;
    auto left = *deadline - Clock::now();
    return left < Clock::duration::zero() ? Clock::duration::zero() : left;
  }
  bool Expired() const { return deadline && Clock::now() >= *deadline; }
  // "context deadline exceeded" (kTimeout), for work refused after the deadline.
  static Error DeadlineError() { return Error("context deadline exceeded", ErrorKind::kTimeout); }
};

}  // namespace nolk::agentic
