// The breaking-change comparison of two OpenAPI descriptions.
//
//   auto r = nolk::sdk::Diff("v1/openapi.yaml", "openapi.yaml");
//   if (!r) return r.error();           // a description failed to load
//   if (r->Breaking) for (auto& c : r->Changes) std::cout << c << "\n";
//
// The checker's rules are one table (rules.cpp): each has an id, a level,
// the side of the exchange it guards and its English text. What a client
// sends may not be narrowed (request side); what it receives may not be
// widened (response side). Only error-level findings are breaking.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "errors/error.h"
#include "sdk/openapi.h"

namespace nolk::sdk {

struct DiffResult {
  bool Breaking = false;
  std::vector<std::string> Changes;  // one English text per breaking change
  std::string Summary;               // "%d breaking change(s) detected" or "No breaking changes"
};

enum class Level { kInfo, kWarning, kError };

struct Finding {
  std::string Rule;  // "request-property-max-length-decreased"
  Level Severity = Level::kError;
  std::string Text;  // "POST /pets: maxLength of property \"name\" of the request body ..."
};

// Loads both descriptions (file, "-" for standard input, http/https
// address) and lists the changes that break clients of the base. Fails with
// "sdk.Diff: failed to load base spec: %w" or
// "sdk.Diff: failed to load revision spec: %w".
Result<std::unique_ptr<DiffResult>> Diff(const std::string& basePath,
                                         const std::string& revisionPath,
                                         const LoadOptions& baseOptions = {});

// Every finding from base to revision, at every level, in a fixed order:
// paths sorted, methods in HTTP order, and per operation parameters,
// request body, then responses; webhooks last.
std::vector<Finding> Compare(const Spec& base, const Spec& revision);

// The texts of the error-level findings of Compare.
std::vector<std::string> BreakingChanges(const Spec& base, const Spec& revision);

}  // namespace nolk::sdk
