// The breaking-change comparison of two OpenAPI descriptions.
//
//   auto r = nolk::sdk::Diff("v1/openapi.yaml", "openapi.yaml");
//   if (!r) return r.error();           // a description failed to load
//   if (r->Breaking) for (auto& c : r->Changes) std::cout << c << "\n";
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "errors/error.h"

namespace nolk::sdk {

struct DiffResult {
  bool Breaking = false;
  std::vector<std::string> Changes;  // one English text per breaking change
  std::string Summary;               // "%d breaking change(s) detected" or "No breaking changes"
};

// Loads both descriptions (file, "-" for standard input, http/https
// address) and lists the changes that break clients of the base. Fails with
// "sdk.Diff: failed to load base spec: %w" or
// "sdk.Diff: failed to load revision spec: %w".
Result<std::unique_ptr<DiffResult>> Diff(const std::string& basePath,
                                         const std::string& revisionPath);

// The breaking changes from base to revision (both loaded, references
// resolved), in a fixed order: paths sorted, methods in HTTP order, and per
// operation parameters, request body, then responses.
std::vector<std::string> BreakingChanges(const nlohmann::json& base,
                                         const nlohmann::json& revision);

}  // namespace nolk::sdk
