// JSON helpers for the PHP library: parsing with readable errors, and raw
// JSON text handled the way Go's encoder handles json.RawMessage (values
// re-indented but their numbers, key order and escapes kept), so rewriting
// composer.json changes its layout and nothing else.
//
//   auto members = nolk::php::SplitObject(text);   // key -> raw value text
//   std::string out = nolk::php::IndentJSON(raw, 4);
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "errors/error.h"

namespace nolk::php {

// base::ParseOrderedJson without the "json: " of its errors: "parse error at
// line 1, column 3: ...".
Result<nlohmann::ordered_json> ParseJSON(std::string_view text);

// A text as a JSON string, quotes included, the way Go writes it
// (base::kGoJsonString): "<", ">", "&", U+2028 and U+2029 as \u escapes,
// invalid UTF-8 as \ufffd.
std::string EncodeJSONString(std::string_view s);

// One member of an object: the decoded key and the raw text of its value.
struct RawMember {
  std::string key;
  std::string value;
};

// The members of a raw JSON object, in order. The text must be valid JSON;
// fails when it is not an object ("null" gives no members and null_out set).
Result<std::vector<RawMember>> SplitObject(std::string_view raw, bool* null_out = nullptr);
// The elements of a raw JSON array, in order; same rules as SplitObject.
Result<std::vector<std::string>> SplitArray(std::string_view raw, bool* null_out = nullptr);

// The deepest nesting of objects and arrays that the JSON readers accept.
inline constexpr int kMaxJSONDepth = 10000;
// Whether objects and arrays nest more than `limit` levels deep (the text
// need not be valid; strings are skipped). Stops at the first level too many.
bool NestingDeeperThan(std::string_view text, int limit);

// Valid raw JSON re-indented: white space between tokens dropped, each
// member or element on its own line indented by `indent` blanks per level
// after a prefix of `level` levels, ": " after keys, {} and [] kept on one
// line; strings get Go's HTML-safe escapes. Numbers and escapes stay as written.
std::string IndentJSON(std::string_view raw, int indent, int level = 0);

}  // namespace nolk::php
