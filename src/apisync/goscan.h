// A small reader of Go source files: just enough of the language to find a
// file's top-level declarations (types, constants, variables and functions
// without receivers). It tokenises the whole file (comments, strings, runes,
// automatic semicolons) and checks the brackets, so a file that is not Go
// fails with an error naming the place. A leading byte order mark is
// skipped, as Go's parser does.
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

// Whether a Go identifier is exported: its first character is an upper-case
// letter in Unicode's sense ("Ärger", "Ωmega"; not "été" or the title-case
// "ǅx").
bool IsExported(std::string_view name);

// Whether name is a Go identifier: a letter or "_", then letters, digits and
// "_" (in Unicode's sense), and not one of Go's keywords.
bool IsIdentifier(std::string_view name);

}  // namespace nolk::apisync
