// Edits of repos.yaml by nolk itself: one repository entry appended to the
// file's end, checked by reading the file back.
//
//   auto st = repos::AppendRepo(path, {.Name = "nolk-admin", .Type = "package",
//                                      .Description = "(installed via nolk pkg install)"});
//   if (!st) show(st.error());   // the file is as it was
#pragma once

#include <string>

#include "errors/error.h"

namespace nolk::repos {

struct NewRepo {
  std::string Name;
  std::string Type;
  std::string Description;
};

// Appends "\n  NAME:\n    type: TYPE\n    description: DESC\n" to the
// registry file (through a temporary file and a rename) and loads the file
// again. When that load fails, or NAME is not among its repos (a block after
// `repos:`, a flow mapping, another indentation), the original bytes are put
// back and the error says why. A NAME already registered writes nothing.
Status AppendRepo(const std::string& path, const NewRepo& repo);

}  // namespace nolk::repos
