// Text from outside (a hosting service's titles, logins, descriptions, a
// program's error output) made safe to print: control characters can't move
// the cursor, recolour or retitle the user's terminal.
//
//   std::cout << term::Printable(issue.Title) << "\n";
//   std::cout << term::Printable(ghStderr, term::kKeepLineBreaks);
#pragma once

#include <string>
#include <string_view>

namespace nolk::term {

inline constexpr bool kKeepLineBreaks = true;

// C0 controls, DEL and the C1 controls U+0080..U+009F each become "?"; a
// byte that is not part of valid UTF-8 becomes U+FFFD. With keepLineBreaks,
// "\n" and "\t" stay.
std::string Printable(std::string_view s, bool keepLineBreaks = false);

// Whether standard output is a terminal (decided once).
bool StdoutIsTerminal();

}  // namespace nolk::term
