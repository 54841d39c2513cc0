// The breaking-change checker's rules: one entry per kind of change, with
// its id, its level, the side of the exchange it guards and its text.
//
// Schema rules (`kPlace`) are found anywhere in a parameter, body or header
// schema; their id and text take the place's words: "request-property-" +
// "max-length-decreased", and {place} as "property \"a/b\" of the request
// body". The texts are fmt formats with named fields.
#pragma once

#include <string_view>

#include "sdk/diff.h"

namespace nolk::sdk {

enum class Side {
  kRequest,   // what the client sends: narrowing breaks it
  kResponse,  // what the client receives: widening breaks it
  kBoth,
};

enum class Scope {
  kOperation,  // the id stands as it is
  kPlace,      // the id follows the place's prefix ("request-body-")
};

struct Rule {
  const char* id;
  Level level;
  Side side;
  Scope scope;
  const char* text;
};

// The rule with this id; every id the checker uses is in the table.
const Rule& RuleById(std::string_view id);

}  // namespace nolk::sdk
