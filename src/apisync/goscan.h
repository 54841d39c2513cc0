// A small reader of Go source files: just enough of the language to find a
// file's top-level declarations (types, constants, variables and functions
// without receivers). It tokenises the whole file (comments, strings, runes,
// automatic semicolons) and checks the brackets, so a file that is not Go
// fails with an error naming the place.
//
//   auto decls = apisync::TopLevelDecls(source, "pkg/auth/auth.go");
//   if (!decls) return decls.error();   // "pkg/auth/auth.go:3:1: expected declaration, found foo"
//   for (const auto& d : *decls) use(d.Name, d.Kind);   // Kind: "type", "const", "var", "func"
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace nolk::apisync {

struct Decl {
  std::string Name;
  std::string Kind;  // "type", "const", "var" or "func"
};

// The file-scope declarations in source order, each name once (the first
// wins); methods, the blank identifier and init functions are not in it.
// fileName only labels errors.
Result<std::vector<Decl>> TopLevelDecls(std::string_view source, const std::string& fileName);

// Whether a Go identifier is exported (begins with an upper-case letter).
bool IsExported(std::string_view name);

}  // namespace nolk::apisync
