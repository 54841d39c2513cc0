// The one JSON reader: parsing that never throws, and typed getters worded
// as Go's decoder words its errors ("json: cannot unmarshal number into
// field \"id\" of type string"); and the one writer of JSON string literals.
//
//   auto doc = base::ParseJson(text);
//   if (!doc) return Wrap(doc.error(), "failed to decode response");
//   if (auto st = base::GetJsonString(*doc, "id", &t.ID); !st) return st.error();
//   base::AppendJsonString(out, name, base::kGoJsonString);  // inside the quotes
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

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

// One JSON document. Every failure of the parser (bad syntax, a number out
// of range such as 4e444, bad UTF-8) is an Error "json: <what>", never an
// exception. For a syntax error, code() is the 1-based byte offset where it
// was found (0 when the failure has no position).
Result<nlohmann::json> ParseJson(std::string_view text);
Result<nlohmann::ordered_json> ParseOrderedJson(std::string_view text);

// Each getter reads obj[key] and leaves *out alone when the key is absent
// or null (or obj is no object); a value of another kind fails with
// "json: cannot unmarshal KIND into field \"key\" of type T".
template <class Json>
Status GetJsonString(const Json& obj, std::string_view key, std::string* out);
template <class Json>
Status GetJsonBool(const Json& obj, std::string_view key, bool* out);
// Integers that fit int64_t only; "number 1e30" fails as Go's does.
template <class Json>
Status GetJsonInt(const Json& obj, std::string_view key, int64_t* out);
template <class Json>
Status GetJsonStrings(const Json& obj, std::string_view key, std::vector<std::string>* out);

// How a text becomes the inside of a JSON string literal. Every style escapes
// the quote, the backslash, "\n", "\r", "\t", the other control characters
// (as \u00XX) and U+2028 and U+2029 (line ends to JavaScript); the fields are
// what the styles differ in.
struct JsonStringStyle {
  bool html = false;            // "<", ">" and "&" as \u003c, \u003e and \u0026
  bool shortBackspace = false;  // "\b" and "\f" as such, not as \u0008 and \u000c
  bool escapeDelete = false;    // U+007F as \u007f
  bool replaceInvalid = false;  // a byte that is not UTF-8 as \ufffd, else kept
};
// Go's json.Marshal.
inline constexpr JsonStringStyle kGoJsonString{.html = true, .replaceInvalid = true};
// Values put into JSON and JavaScript files by templates: no HTML escapes, and
// bytes that are not UTF-8 are left to the file.
inline constexpr JsonStringStyle kScriptJsonString{.shortBackspace = true, .escapeDelete = true};

// Appends s, escaped in the style, without the surrounding quotes.
void AppendJsonString(std::string& out, std::string_view s, const JsonStringStyle& style);

// ---- implementation ----

namespace json_detail {
Error TypeError(const char* kind, std::string_view key, std::string_view want);
template <class Json>
const Json* find(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(std::string(key));
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}
}  // namespace json_detail

template <class Json>
Status GetJsonString(const Json& obj, std::string_view key, std::string* out) {
  const Json* v = json_detail::find(obj, key);
  if (v == nullptr) return Ok();
  if (!v->is_string()) return json_detail::TypeError(JsonKind(*v), key, "string");
  *out = v->template get<std::string>();
  return Ok();
}

template <class Json>
Status GetJsonBool(const Json& obj, std::string_view key, bool* out) {
  const Json* v = json_detail::find(obj, key);
  if (v == nullptr) return Ok();
  if (!v->is_boolean()) return json_detail::TypeError(JsonKind(*v), key, "bool");
  *out = v->template get<bool>();
  return Ok();
}

template <class Json>
Status GetJsonInt(const Json& obj, std::string_view key, int64_t* out) {
  const Json* v = json_detail::find(obj, key);
  if (v == nullptr) return Ok();
  if (v->is_number_integer()) {
    if (v->is_number_unsigned() && v->template get<uint64_t>() > INT64_MAX)
      return json_detail::TypeError("number", key, "int64");
    *out = v->template get<int64_t>();
    return Ok();
  }
  return json_detail::TypeError(JsonKind(*v), key, "int64");
}

template <class Json>
Status GetJsonStrings(const Json& obj, std::string_view key, std::vector<std::string>* out) {
  const Json* v = json_detail::find(obj, key);
  if (v == nullptr) return Ok();
  if (!v->is_array()) return json_detail::TypeError(JsonKind(*v), key, "[]string");
  std::vector<std::string> vals;
  for (const auto& item : *v) {
    if (!item.is_string()) return json_detail::TypeError(JsonKind(item), key, "string");
    vals.push_back(item.template get<std::string>());
  }
  *out = std::move(vals);
  return Ok();
}

}  // namespace nolk::base
