// Small text helpers shared by every family.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nolk::base {

// White space is Unicode white space, as Go's strings.TrimSpace and
// strings.Fields see it (also U+00A0, U+0085, U+2003, U+3000); a byte that
// is not UTF-8 is never white space.
std::string TrimSpace(std::string_view s);
std::string TrimRight(std::string_view s, std::string_view chars);
std::string TrimLeft(std::string_view s, std::string_view chars);
// Splits on sep; "" gives one empty element (Go's strings.Split).
std::vector<std::string> Split(std::string_view s, std::string_view sep);
// Splits on runs of white space, dropping empty fields.
std::vector<std::string> Fields(std::string_view s);
std::string JoinStrings(const std::vector<std::string>& parts, std::string_view sep);
std::string ToLower(std::string_view s);
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// English title casing: in each word the first cased letter upper-case, the
// rest lower-case; "_", digits and "'" don't end a word ("hot_fix" -> "Hot_fix",
// "2fa" -> "2Fa", "bug fixes" -> "Bug Fixes").
std::string Title(std::string_view s);
// Go's %v of a duration: "10m0s", "1m24s", "5s", "250ms", "1h2m3s".
std::string FormatDuration(double seconds);
// The text cut to width bytes: first width-3 bytes and "..." when longer.
std::string Truncate(std::string_view s, size_t width);
// The text as one word for a POSIX shell: in single quotes, each ' written as '\''.
std::string ShellQuote(std::string_view s);

}  // namespace nolk::base
