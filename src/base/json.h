// What the JSON readers share: the kind of a value as Go's decoder names it
// in its errors ("json: cannot unmarshal number into field \"id\" of type
// string").
#pragma once

#include <nlohmann/json.hpp>

namespace nolk::base {

// "object", "array", "string", "bool", "number" or "null"; for nlohmann's
// json and ordered_json alike.
template <class Json>
const char* JsonKind(const Json& v) {
  if (v.is_object()) return "object";
  if (v.is_array()) return "array";
  if (v.is_string()) return "string";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number";
  return "null";
}

}  // namespace nolk::base
