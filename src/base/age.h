// Ages and spans of time as the commands print them: one formatter, each
// format a named variant, and Go's rounding of a duration to whole seconds.
//
//   base::FormatAge(now - created, base::AgeFormat::kAgo);  // "3d ago"
//   base::FormatRoundedDuration(elapsed);                   // "1m24s"
#pragma once

#include <chrono>
#include <string>

#include "base/rfc3339.h"

namespace nolk::base {

enum class AgeFormat {
  kAgo,       // "%dm ago" under an hour, then "%dh ago", "%dd ago", "%dw ago", "%dmo ago" (30 days)
  kWordsAgo,  // "just now" under a minute, "1 minute ago", "%d minutes ago", hours, then days
  kUnit,      // the largest whole unit only: "%ds", "%dm", "%dh", "%dd"
  kTwoUnits,  // "%ds", "%dm", then two units: "%dh %dm", "%dd %dh"
};

// The age in the format; units are whole and cut toward zero, so a time to
// come gives a negative figure ("-5m ago") and never a wrapped one.
std::string FormatAge(std::chrono::duration<double> age, AgeFormat format);

// now - t, held at the ends of the nanosecond range instead of wrapping, as
// Go's Sub does.
std::chrono::nanoseconds Since(std::chrono::system_clock::time_point t,
                               std::chrono::system_clock::time_point now);

// now - t for a time as written, to the nanosecond, held at the ends of the
// range; unlike Since(t.TimePoint(), now) it is exact for years past 2262.
std::chrono::nanoseconds Since(const RFC3339Time& t, std::chrono::system_clock::time_point now);

// Go's d.Round(time.Second).String(): halves away from zero ("1h2m3s", "0s").
std::string FormatRoundedDuration(std::chrono::nanoseconds d);

}  // namespace nolk::base
