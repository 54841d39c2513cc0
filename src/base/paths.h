// Paths as nolk prints them: formed like Go's filepath.Join and Clean (no
// "./", no doubled or trailing "/"). Use these, not std::filesystem's
// operator/, for any path that is shown or compared.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace nolk::base {

// Lexical clean: collapses "//", removes "." parts, resolves ".." where it
// can; "" becomes ".".
std::string Clean(std::string_view p);
// Joins the non-empty parts with "/" and cleans; "" when all are empty.
std::string Join(std::initializer_list<std::string_view> parts);
// Last element ("a/b.txt" -> "b.txt"; "" -> "."; "/" -> "/").
std::string BaseName(std::string_view p);
// All but the last element, cleaned ("a/b" -> "a", "b" -> ".").
std::string DirName(std::string_view p);
// The extension with its dot ("a.tar.gz" -> ".gz"), or "".
std::string Ext(std::string_view p);
bool IsAbs(std::string_view p);
// Clean(Join(cwd, p)) for a relative p; just Clean(p) when the working
// folder has gone.
std::string Abs(std::string_view p);
// "~/x" as the home folder joined with x; any other path (a lone "~",
// "~user/x") unchanged, and every path when there is no home folder.
std::string ExpandHome(std::string_view p);
// Whether path lies inside (or is) folder, both cleaned and absolute.
bool IsWithin(std::string_view path, std::string_view folder);

}  // namespace nolk::base
