// The one error type of nolk, and Result<T>.
//
// An Error is a message with an optional cause that stays reachable. The
// operation error of the task client (E) is an Error whose text is
// "op: msg" or "op: msg: cause". Library code returns errors and never
// prints them; only main decides the exit status.
//
//   nolk::Result<Registry> LoadRegistry(const std::string& path) {
//     auto data = ReadFile(path);
//     if (!data) return nolk::Wrap(data.error(), "failed to read registry file");
//     ...
//   }
#pragma once

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>

namespace nolk {

// What a caller may test an error chain for. Most errors are kGeneric.
enum class ErrorKind {
  kGeneric,
  kNotFound,     // a program or file that does not exist
  kStartFailed,  // a program that could not be started
  kExit,         // a program that ran and exited non-zero (code() holds the status)
  kSignal,       // a program killed by a signal (code() holds the signal)
  kCanceled,     // stopped by a stop token
  kTimeout,      // stopped by a deadline
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string text, ErrorKind kind = ErrorKind::kGeneric, int code = 0)
      : text_(std::move(text)), kind_(kind), code_(code) {}

  // The whole message, causes included ("failed to load registry: open x: ...").
  const std::string& text() const { return text_; }
  const char* what() const { return text_.c_str(); }

  ErrorKind kind() const { return kind_; }
  int code() const { return code_; }

  // The wrapped cause, or nullptr.
  const Error* cause() const { return cause_.get(); }

  // True when this error or any cause has the kind.
  bool Is(ErrorKind kind) const;
  // The first error in the chain with the kind, or nullptr.
  const Error* Find(ErrorKind kind) const;

  // Operation-error fields; empty for errors not made by E.
  const std::string& op() const { return op_; }
  const std::string& msg() const { return msg_; }

  Error& WithCause(Error cause) {
    cause_ = std::make_shared<Error>(std::move(cause));
    return *this;
  }

 private:
  friend Error E(std::string op, std::string msg, std::optional<Error> cause);
  std::string text_;
  ErrorKind kind_ = ErrorKind::kGeneric;
  int code_ = 0;
  std::shared_ptr<const Error> cause_;
  std::string op_, msg_;
};

// A thin [[nodiscard]] wrapper over tl::expected<T, Error>. An Error converts
// to a failed Result, so `return Errorf(...)` works in any Result function.
template <class T>
class [[nodiscard]] Result : public tl::expected<T, Error> {
  using Base = tl::expected<T, Error>;

 public:
  using Base::Base;
  Result(const Base& b) : Base(b) {}
  Result(Base&& b) : Base(std::move(b)) {}
  Result(Error e) : Base(tl::unexpected<Error>(std::move(e))) {}
};

using Status = Result<void>;

inline Status Ok() { return {}; }

// A new error from a format ("repository %q not found" is written
// Errorf("repository {} not found", Quote(name))).
template <class... Args>
Error Errorf(fmt::format_string<Args...> f, Args&&... args) {
  return Error(fmt::format(f, std::forward<Args>(args)...));
}

// "prefix: cause", keeping the cause (Go's fmt.Errorf("prefix: %w", err)).
// The kind and code of the cause carry over, so callers can still test them.
Error Wrap(const Error& cause, std::string_view prefix);

template <class... Args>
Error Wrapf(const Error& cause, fmt::format_string<Args...> f, Args&&... args) {
  return Wrap(cause, fmt::format(f, std::forward<Args>(args)...));
}

// An error with its own whole text that still carries a cause, for messages
// where the cause does not stand at the end ("x: %w\nOutput: %s").
Error WithText(const Error& cause, std::string text);

// The operation error: "op: msg" or "op: msg: cause". Always an error, also
// when cause is empty; unwrapping (cause()) yields the cause.
Error E(std::string op, std::string msg, std::optional<Error> cause = std::nullopt);

// Go's %q of a text: double quotes; backslash escapes for quotes,
// backslashes and characters that do not print ("\u200b", "\u00a0"); a byte
// that is not valid UTF-8 as "\xff". Printing non-ASCII characters stay.
std::string Quote(std::string_view s);

}  // namespace nolk

template <>
struct fmt::formatter<nolk::Error> : fmt::formatter<std::string_view> {
  auto format(const nolk::Error& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.text(), ctx);
  }
};
