// The process runner: the one way nolk starts programs.
//
// Programs are argv vectors, never shell strings. The program is looked up
// on the search path when the call is made. Each stream's fate is chosen at
// the call site.
//
//   auto r = nolk::proc::Run({.argv = {"git", "status", "--porcelain"}, .dir = repo});
//   if (!r.status) return nolk::Wrap(r.status.error(), "git status failed");
//   use(r.out);
//
// Error texts follow the wording Go programs print: "exit status 3",
// "signal: killed", `exec: "gh": executable file not found in $PATH`.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/error.h"

namespace nolk::proc {

enum class Input {
  kNull,     // /dev/null
  kInherit,  // the terminal or whatever nolk's own stdin is
  kText,     // Options::input written to the child's stdin, then closed
};

enum class Output {
  kInherit,  // straight to nolk's own stream
  kCapture,  // kept in Completion::out / err
  kDiscard,  // /dev/null
  kMerge,    // stderr only: into the same text as stdout (out)
  kLog,      // appended to Options::log_file
  kTee,      // kept like kCapture and copied to nolk's own stream as it comes
  kStdout,   // stderr only: to nolk's own standard output, even with stdout captured
  kFd,       // onto Options::out_fd / err_fd, which the caller keeps
};

struct Options {
  std::vector<std::string> argv;
  std::string dir;  // working folder; empty means nolk's own
  // Variables set on top of the inherited environment; one of the same name
  // replaces the inherited one.
  std::vector<std::pair<std::string, std::string>> env;
  // Inherited variables left out of the child's environment.
  std::vector<std::string> env_unset;
  Input in = Input::kNull;
  std::string input;  // for Input::kText
  Output out = Output::kCapture;
  Output err = Output::kCapture;
  std::string log_file;  // for Output::kLog, opened for appending
  // With stdout captured: each block is handed here as it is read (on the
  // thread that pumps the child) instead of being kept in Completion::out,
  // so a long answer is parsed while the program still writes.
  std::function<void(std::string_view)> on_out;
  int out_fd = -1;       // for Output::kFd
  int err_fd = -1;
  bool new_process_group = false;
  // Cancellation: when the token is stopped or the deadline passes, the child
  // (or its group) gets SIGTERM, and SIGKILL after the grace period.
  std::stop_token stop;
  std::optional<std::chrono::steady_clock::duration> timeout;
  std::chrono::steady_clock::duration grace = std::chrono::seconds(5);
};

struct Completion {
  std::string out;  // captured stdout (and stderr with Output::kMerge)
  std::string err;  // captured stderr
  int exit_code = -1;  // -1 when the program did not start or was signalled
  int signal = 0;      // the signal that ended it, or 0
  // Ok, or: start failure (kNotFound / kStartFailed), "exit status N"
  // (kExit), "signal: NAME" (kSignal), with kCanceled / kTimeout in the chain
  // when nolk stopped it.
  Status status;

  bool ok() const { return status.has_value(); }
  // "exit status 1" etc., or "" when ok.
  std::string ErrorText() const { return ok() ? "" : status.error().text(); }
};

// Runs the program to its end.
Completion Run(const Options& opts);

// Runs the program with its output sent to `to`. Null `to` means nolk's own
// standard output (std::cout is flushed first, so earlier lines stay first),
// with stderr going as `err` says: kMerge into standard output in the order
// written, kInherit to nolk's standard error. A given stream gets stdout and
// stderr together, in order, once the program ends. opts.out/err are ignored.
Completion RunTo(Options opts, std::ostream* to, Output err = Output::kMerge);

// Runs with stdout captured and returns it; stderr is captured and, on
// failure, the error reads "<cause>" with the stderr text kept in the
// Completion only. A convenience for queries whose answer is parsed.
Result<std::string> Capture(std::vector<std::string> argv, std::string dir = {});

// A started child, for supervisors that watch and signal it.
class Child {
 public:
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;
  // A child still running when its handle goes (or is overwritten) gets
  // SIGTERM, then SIGKILL after its grace, and is reaped: never a zombie,
  // never a wait for an end that may not come.
  ~Child();

  int pid() const;
  // Sends the signal to the child, or to its group when it has one.
  Status Signal(int sig);
  // Waits for the end and collects captured output.
  Completion Wait();
  // The completion when the child has ended, without blocking.
  std::optional<Completion> Poll();
  // SIGTERM, then SIGKILL after the grace period; returns the completion.
  Completion Terminate(std::chrono::steady_clock::duration grace);

  struct State;

 private:
  explicit Child(std::unique_ptr<State> s);
  void letGo();
  friend Result<Child> Start(const Options& opts);
  std::unique_ptr<State> state_;
};

// Starts the program and returns at once. Capture modes are read by a
// background thread, so a child that writes a lot never blocks.
Result<Child> Start(const Options& opts);

// The full path of the program: a name containing "/" is used as is (if
// executable); otherwise each folder of PATH is tried, relative ones ("",
// ".", "tools") under nolk's working folder, so the result is absolute.
// Fails with `exec: "NAME": executable file not found in $PATH` (kNotFound).
Result<std::string> LookPath(const std::string& name);

// Raises the soft open-file limit to the hard limit. Called once at start-up.
void RaiseOpenFileLimit();

// "killed", "terminated", "interrupt", ... as Go names signals.
std::string SignalName(int sig);

}  // namespace nolk::proc
