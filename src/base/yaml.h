// Strict YAML reading: a mapping or list where a scalar belongs, or a
// non-number where a number belongs, is an error naming the key. Unknown keys
// are ignored; null counts as absent. yaml-cpp exceptions stay inside.
//
//   auto doc = base::ParseYaml(text);
//   if (!doc) return Wrap(doc.error(), "failed to parse build config");
//   if (auto st = base::GetString(*doc, "project.name", &cfg.name); !st) return st.error();
#pragma once

#include <yaml-cpp/yaml.h>

#include <map>
#include <string>
#include <vector>

#include "errors/error.h"

namespace nolk::base {

// Parses one document; a syntax error reads "yaml: line N: <what>".
Result<YAML::Node> ParseYaml(const std::string& text);

// Each reads node[key] where key may be dotted ("project.name"); an absent
// or null key leaves *out unchanged. The error names the dotted key.
Status GetString(const YAML::Node& node, const std::string& key, std::string* out);
Status GetBool(const YAML::Node& node, const std::string& key, bool* out);
Status GetInt(const YAML::Node& node, const std::string& key, int* out);
Status GetStrings(const YAML::Node& node, const std::string& key, std::vector<std::string>* out);
Status GetStringMap(const YAML::Node& node, const std::string& key,
                    std::map<std::string, std::string>* out);
// The child node at a dotted key, or an undefined node.
YAML::Node Child(const YAML::Node& node, const std::string& key);

// The keys of a mapping in document order; fails on a key that stands twice.
Result<std::vector<std::string>> MappingKeys(const YAML::Node& node, const std::string& key);

// The error of a node of the wrong kind, worded as the getters word theirs:
// "yaml: line N: key \"k\": expected WANT, got a mapping" ("document" for
// an empty key).
Error YamlTypeError(const YAML::Node& n, const std::string& key, std::string_view want);

// A YAML scalar written safely: quoted when plain style would change it.
// YAML text is Unicode, so bytes that are not UTF-8 are written as U+FFFD:
// what is written loads back as written.
std::string YamlScalar(std::string_view s);

}  // namespace nolk::base
