// Times as RFC 3339 texts, the form of the JSON files nolk writes.
//
//   std::string at = base::FormatRFC3339(std::chrono::system_clock::now());
//   auto t = base::ParseRFC3339("2026-01-02T15:04:05.5+02:00");
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "errors/error.h"

namespace nolk::base {

// Local time with up to nine fraction digits (trailing zeros dropped) and
// "Z" or the offset ("2026-01-02T03:04:05.12+01:00").
std::string FormatRFC3339(std::chrono::system_clock::time_point t);

// An RFC 3339 time, fraction optional, "Z" or "+hh:mm"; times beyond what
// the clock holds saturate. Fails with "parsing time \"X\" as RFC 3339".
Result<std::chrono::system_clock::time_point> ParseRFC3339(std::string_view s);

}  // namespace nolk::base
