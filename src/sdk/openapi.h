// The OpenAPI loader: reads a description (YAML or JSON) from a file, from
// standard input ("-") or from an http/https address, and resolves its
// `$ref`s (local ones and references to other files beside it), leaving a
// reference that would loop as it stands.
//
//   auto doc = nolk::sdk::LoadSpec("api/openapi.yaml");
//   if (!doc) return doc.error();
//   (*doc)["paths"] ...
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "errors/error.h"

namespace nolk::sdk {

// The description as JSON values with references resolved. Fails with the
// read error ("open PATH: no such file or directory"), the download's error,
// a parse error, or "invalid OpenAPI description: ..." for a document that
// is not a mapping with an "openapi" (or "swagger") version.
Result<nlohmann::json> LoadSpec(const std::string& location);

// The text as JSON values: JSON when it begins with "{" or "[", else YAML.
Result<nlohmann::json> ParseSpecText(const std::string& text);

}  // namespace nolk::sdk
