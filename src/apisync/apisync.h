// The public API files of a service project: for each service folder
// pkg/S with its main file pkg/S/S.go, a file S/S.go of aliases to the
// service's exported top-level declarations and to its contract interface.
//
//   auto st = apisync::runSync("");   // in the project's root
//   if (!st) return st.error();       // "error getting symbols for service 'auth': ..."
#pragma once

#include <string>
#include <vector>

#include "errors/error.h"

namespace nolk::apisync {

struct symbolInfo {
  std::string Name;
  std::string Kind;  // "type", "const", "var" or "func"
};

struct TemplateData {
  std::string ServiceName;
  std::vector<symbolInfo> Symbols;
  std::string InterfaceName;  // ServiceName in title case
};

// The exported top-level declarations of one Go file, or the reader's error
// ("open PATH: ..." or "PATH:LINE:COL: ...").
Result<std::vector<symbolInfo>> getExportedSymbols(const std::string& path);

// English title case: each word's first letter upper case, the rest lower.
std::string titleCase(const std::string& s);

// The text of the public API file, with importPrefix the module path of
// the service packages.
std::string renderPublicAPI(const TemplateData& data, const std::string& importPrefix);

// Creates dir and writes path (replaced whole, mode 0644).
Status generatePublicAPIFile(const std::string& dir, const std::string& path,
                             const std::string& serviceName,
                             const std::vector<symbolInfo>& symbols);

// Regenerates every service's public file under root ("" for the working
// folder); the first failure ends the run, files already written stay.
Status runSync(const std::string& root);

}  // namespace nolk::apisync
