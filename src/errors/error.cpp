/*
 * Builds error chains and searches them. Wrap, WithText and E each make a new Error whose text is
 * complete in itself and attach the cause behind it, so printing needs only the outermost error
 * while Find can still walk down the chain.
 */
#include "errors/error.h"

namespace nolk {

bool Error::Is(ErrorKind kind) const { return Find(kind) != nullptr; }

// Starts with this error itself, so the outermost match wins.
const Error* Error::Find(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->kind_ == kind) return e;
  }
  return nullptr;
}

Error Wrap(const Error& cause, std::string_view prefix) {
  Error e(std::string(prefix) + ": " + cause.text(), cause.kind(), cause.code());
  e.WithCause(cause);
  return e;
}

Error WithText(const Error& cause, std::string text) {
  Error e(std::move(text), cause.kind(), cause.code());
  e.WithCause(cause);
  return e;
}

// The text is put together before op, msg and cause are moved from. Unlike Wrap, the new error
// stays kGeneric with code 0, so the cause's kind is found only through Is or Find.
Error E(std::string op, std::string msg, std::optional<Error> cause) {
  std::string text = op + ": " + msg;
  if (cause) text += ": " + cause->text();
  Error e(std::move(text));
  e.op_ = std::move(op);
  e.msg_ = std::move(msg);
  if (cause) e.WithCause(std::move(*cause));
  return e;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  // The bytes are taken as unsigned: with a signed char, those from 0x80 up would be negative,
  // pass the c < 0x20 test and be escaped, which would break up UTF-8 text.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\v': out += "\\v"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\x{:02x}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace nolk
