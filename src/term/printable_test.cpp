/*
 * Runs Printable over a table of inputs covering escapes, line breaks, C1 controls and malformed
 * UTF-8.
 */
#include "term/printable.h"

#include <gtest/gtest.h>

namespace nolk::term {
namespace {

// Literals such as "x\x9b" "31m" are split because a hex escape takes in every hex digit that
// follows it. The NUL case passes its length, as the string would otherwise end at the NUL.
TEST(Printable, ControlsReplacedTextKept) {
  struct Case {
    const char* desc;
    std::string in, want;
    bool keepLineBreaks = false;
  } cases[] = {
      {"plain", "Crash on start", "Crash on start"},
      {"letters of any script", "Ärger – Ωmega 日本 🙂", "Ärger – Ωmega 日本 🙂"},
      {"colour and title escapes", "\x1b[31mred\x1b]0;pwned\x07", "?[31mred?]0;pwned?"},
      {"cursor moves", "a\rb\bc\x7f", "a?b?c?"},
      {"line breaks in a title", "two\nlines\tand tab", "two?lines?and tab"},
      {"line breaks kept in error text", "HTTP 502\n\tdetail\r\n", "HTTP 502\n\tdetail?\n", true},
      {"NUL", std::string("a\0b", 3), "a?b"},
      {"C1 controls as UTF-8", "x\xc2\x9b" "31my\xc2\x85", "x?31my?"},
      {"a lone C1 byte is no UTF-8", "x\x9b" "31m", "x\xef\xbf\xbd" "31m"},
      {"cut sequence", "caf\xc3", "caf\xef\xbf\xbd"},
      {"overlong ESC", "\xc0\x9b", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"surrogate", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"U+00A0 stays", "a\xc2\xa0" "b", "a\xc2\xa0" "b"},
  };
  // Malformed input gives one U+FFFD per byte here: the surrogate's three bytes give three.
  for (const auto& c : cases) EXPECT_EQ(Printable(c.in, c.keepLineBreaks), c.want) << c.desc;
}

}  // namespace
}  // namespace nolk::term
