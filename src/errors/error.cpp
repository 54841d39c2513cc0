/*
 * Builds error messages together with the chain of causes behind them, and quotes text for use in
 * such messages. Wrap, WithText and E each compose the full text up front and then attach the
 * cause, so text() needs no walk, while Is and Find follow the chain to test kinds. Quote works
 * through the UTF-8 decoder rune by rune, so broken input is escaped and not lost.
 */
#include "errors/error.h"

#include "errors/utf8.h"

namespace nolk {

bool Error::Is(ErrorKind kind) const { return Find(kind) != nullptr; }

const Error* Error::Find(ErrorKind kind) const {
  // Starts at this error, so the outermost match wins; after Wrap that is the wrapper, which
  // carries the same kind and code as its cause.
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

Error E(std::string op, std::string msg, std::optional<Error> cause) {
  // The text must be composed before op, msg and cause are moved from below.
  std::string text = op + ": " + msg;
  if (cause) text += ": " + cause->text();
  // The kind stays kGeneric whatever the cause is; Is and Find still reach the cause's kind
  // through the chain.
  Error e(std::move(text));
  e.op_ = std::move(op);
  e.msg_ = std::move(msg);
  if (cause) e.WithCause(std::move(*cause));
  return e;
}

std::string Quote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    utf8::Rune u = utf8::Decode(s.substr(i));
    if (!u.valid) {
      auto c = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      // Only one byte is skipped, so decoding resumes at the next one and a valid character after
      // a bad byte is kept.
      ++i;
      continue;
    }
    char32_t r = u.r;
    // Tested before IsPrint, since both characters print and would otherwise go out unescaped.
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (utf8::IsPrint(r)) {
      out.append(s.substr(i, u.width));
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < 0x20 || r == 0x7F) {
            out += fmt::format("\\x{:02x}", static_cast<unsigned>(r));
          } else if (r < 0x10000) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(r));
          } else {
            out += fmt::format("\\U{:08x}", static_cast<unsigned>(r));
          }
      }
    }
    i += u.width;
  }
  out += '"';
  return out;
}

}  // namespace nolk
