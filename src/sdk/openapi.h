// The OpenAPI loader: reads a description (YAML or JSON) from a file, from
// standard input ("-"), from an http/https address or through a caller's
// reader (a git revision), follows its `$ref`s into the same and other
// documents, and checks that every reference resolves and none loops.
// Referenced nodes are shared, never copied: `Deref` gives the one node a
// reference stands for, so recursive schemas cost nothing extra.
//
//   auto spec = nolk::sdk::LoadSpec("api/openapi.yaml");
//   if (!spec) return spec.error();
//   const auto& paths = (*spec)->Deref((*spec)->Root()["paths"]);
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "errors/error.h"

namespace nolk::sdk {

// Descriptions nesting deeper than this are refused rather than recursed.
inline constexpr int kMaxSpecDepth = 1000;

class Spec {
 public:
  const nlohmann::json& Root() const { return *root_; }
  // The node itself, or the node its `$ref` chain ends at.
  const nlohmann::json& Deref(const nlohmann::json& node) const;
  // The last part of the reference a node holds ("Pet" of
  // "#/components/schemas/Pet"), or "" when it holds none.
  static std::string RefName(const nlohmann::json& node);

 private:
  friend class Loader;
  std::map<std::string, std::unique_ptr<nlohmann::json>> docs_;
  std::map<const nlohmann::json*, const nlohmann::json*> targets_;  // $ref node -> target
  const nlohmann::json* root_ = nullptr;
};

// Reads a document that is not a download ("-", or a file path).
using SpecReader = std::function<Result<std::string>(const std::string& location)>;

struct LoadOptions {
  SpecReader read;  // empty: standard input for "-", else the file system
};

// The loaded description. Fails with the read error ("open PATH: no such
// file or directory"), the download's error, a parse error, a nesting or
// alias limit, "not an OpenAPI 3 description ...", "reference loop: ...",
// or "failed to resolve reference ...".
Result<std::shared_ptr<const Spec>> LoadSpec(const std::string& location,
                                             const LoadOptions& opts = {});

// The text as JSON values: JSON when it begins with "{" or "[", else YAML.
// Refuses nesting beyond kMaxSpecDepth and YAML aliases that expand the
// document far beyond its text.
Result<nlohmann::json> ParseSpecText(const std::string& text);

}  // namespace nolk::sdk
