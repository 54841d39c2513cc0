// Times as RFC 3339 texts, the form of the JSON files nolk writes and of the
// services it reads. This is the program's one reader of them.
//
//   std::string at = base::FormatRFC3339(std::chrono::system_clock::now());
//   auto t = base::ParseRFC3339("2026-01-02T15:04:05.5+02:00");       // clock instant
//   auto w = base::ParseRFC3339Time("9999-12-31T23:59:59Z");           // exact, any year
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "errors/error.h"

namespace nolk::base {

// An instant as written: whole seconds since 1970 in UTC (64-bit seconds
// hold every four-digit year), the fraction and the offset it was written in.
struct RFC3339Time {
  std::chrono::sys_seconds Seconds{};
  int32_t Nanos = 0;               // 0 to 999,999,999
  std::chrono::seconds Offset{0};  // east of UTC

  // The instant on the system clock, whose 64-bit nanoseconds span only the
  // years 1678 to 2262: times outside saturate to its min() or max().
  std::chrono::system_clock::time_point TimePoint() const;
};

// Local time with up to nine fraction digits (trailing zeros dropped) and
// "Z" or the offset ("2026-01-02T03:04:05.12+01:00").
std::string FormatRFC3339(std::chrono::system_clock::time_point t);

// "YYYY-MM-DDThh:mm:ss", an optional fraction ("." or "," and digits, any
// beyond nine ignored), then "Z" or "+hh:mm"/"-hh:mm". Dates that don't exist
// (2023-02-29, 2024-04-31) are refused. Fails with
// `parsing time "X" as "2006-01-02T15:04:05Z07:00": cannot parse` for a
// wrong shape, or `parsing time "X": day out of range` (month, hour, minute,
// second, time zone offset hour/minute) for a field out of its range.
Result<RFC3339Time> ParseRFC3339Time(std::string_view s);

// ParseRFC3339Time's instant on the system clock (saturating, see TimePoint).
Result<std::chrono::system_clock::time_point> ParseRFC3339(std::string_view s);

}  // namespace nolk::base
