/*
 * Rebuilds a string character by character with control characters and broken UTF-8 replaced, and
 * remembers whether standard output is a terminal.
 */
#include "term/printable.h"

#include <unistd.h>

#include "errors/utf8.h"

namespace nolk::term {

std::string Printable(std::string_view s, bool keepLineBreaks) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      bool control = c < 0x20 || c == 0x7f;
      if (control && !(keepLineBreaks && (c == '\n' || c == '\t'))) {
        out += '?';
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    utf8::Rune u = utf8::Decode(s.substr(i));
    if (!u.valid) {
      out += "\xef\xbf\xbd";
    } else if (u.r <= 0x9f) {
      // ASCII was dealt with above, so this is U+0080 to U+009F; U+00A0 is the first to pass.
      out += '?';
    } else {
      out.append(s.substr(i, u.width));
    }
    i += u.width;
  }
  return out;
}

bool StdoutIsTerminal() {
  // A later redirection of descriptor 1 goes unnoticed.
  static const bool tty = ::isatty(STDOUT_FILENO) == 1;
  return tty;
}

}  // namespace nolk::term
