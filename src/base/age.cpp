/*
 * Computes spans of time and turns them into short texts. A caller usually takes the nanoseconds
 * from one of the Since overloads, which convert implicitly to the floating-point seconds
 * FormatAge expects, and FormatAge picks the unit by thresholds. FormatRoundedDuration does its
 * own rounding and leaves the wording to FormatDuration. Nothing here reads the clock: the current
 * time is a parameter.
 */
#include "base/age.h"

#include <fmt/format.h>

#include <cstdint>

#include "base/strings.h"

namespace nolk::base {

namespace {

// Callers pass at least 1, because FormatAge answers anything under a minute before it gets here.
std::string wordsAgo(long long n, const char* unit) {
  return n == 1 ? fmt::format("1 {} ago", unit) : fmt::format("{} {}s ago", n, unit);
}

}  // namespace

std::string FormatAge(std::chrono::duration<double> age, AgeFormat format) {
  const double secs = age.count();
  const double hours = secs / 3600;
  const auto whole = static_cast<long long>(secs);
  switch (format) {
    case AgeFormat::kAgo:
      // A negative age is also below one hour, so it is given in minutes whatever its size: -300
      // seconds gives "-5m ago" and -30 gives "0m ago".
      if (hours < 1) return fmt::format("{}m ago", static_cast<long long>(secs / 60));
      if (hours < 24) return fmt::format("{}h ago", static_cast<long long>(hours));
      if (hours < 168) return fmt::format("{}d ago", static_cast<long long>(hours / 24));
      // A week is 168 hours and a month 720, so one second short of 30 days is still 4 weeks
      // (719.99 / 168, cut).
      if (hours < 720) return fmt::format("{}w ago", static_cast<long long>(hours / 168));
      return fmt::format("{}mo ago", static_cast<long long>(hours / 720));
    case AgeFormat::kWordsAgo:
      if (secs < 60) return "just now";
      if (secs < 3600) return wordsAgo(whole / 60, "minute");
      if (secs < 86400) return wordsAgo(whole / 3600, "hour");
      return wordsAgo(whole / 86400, "day");
    case AgeFormat::kUnit:
      if (whole < 60) return fmt::format("{}s", whole);
      if (whole < 3600) return fmt::format("{}m", whole / 60);
      if (whole < 86400) return fmt::format("{}h", whole / 3600);
      return fmt::format("{}d", whole / 86400);
    case AgeFormat::kTwoUnits:
      if (whole < 60) return fmt::format("{}s", whole);
      if (whole < 3600) return fmt::format("{}m", whole / 60);
      // The remainder supplies the second unit: 12300 seconds is 3 hours with 1500 left, giving
      // "3h 25m". A zero second unit is still printed.
      if (whole < 86400) return fmt::format("{}h {}m", whole / 3600, (whole % 3600) / 60);
      return fmt::format("{}d {}h", whole / 86400, (whole % 86400) / 3600);
  }
  return "";
}

std::chrono::nanoseconds Since(std::chrono::system_clock::time_point t,
                               std::chrono::system_clock::time_point now) {
  using std::chrono::nanoseconds;
  int64_t a = std::chrono::duration_cast<nanoseconds>(now.time_since_epoch()).count();
  int64_t b = std::chrono::duration_cast<nanoseconds>(t.time_since_epoch()).count();
  int64_t d;
  // The subtraction can only overflow when the signs differ, so comparing a with b tells which end
  // was passed.
  if (__builtin_sub_overflow(a, b, &d)) return a < b ? nanoseconds::min() : nanoseconds::max();
  return nanoseconds(d);
}

std::chrono::nanoseconds Since(const RFC3339Time& t, std::chrono::system_clock::time_point now) {
  using std::chrono::nanoseconds;
  int64_t nowNs = std::chrono::duration_cast<nanoseconds>(now.time_since_epoch()).count();
  int64_t nowSecs = nowNs / 1000000000, nowFrac = nowNs % 1000000000;
  // Division cuts toward zero, so times before 1970 need a borrow: -1 ns becomes second -1 with
  // fraction 999999999.
  if (nowFrac < 0) nowFrac += 1000000000, --nowSecs;
  // Whole seconds apart, then the fractions; every four-digit year fits the
  // seconds, and the nanoseconds saturate.
  int64_t secs = nowSecs - t.Seconds.time_since_epoch().count();
  int64_t ns;
  if (__builtin_mul_overflow(secs, int64_t{1000000000}, &ns) ||
      __builtin_add_overflow(ns, nowFrac - t.Nanos, &ns)) {
    // Overflow needs billions of seconds, so the fractions cannot change the sign and secs alone
    // picks the end.
    return secs < 0 ? nanoseconds::min() : nanoseconds::max();
  }
  return nanoseconds(ns);
}

std::string FormatRoundedDuration(std::chrono::nanoseconds d) {
  long long ns = d.count();
  // Half a second is added to the magnitude before cutting: 1499 ms gives 1, 1500 ms gives 2 and
  // -1500 ms gives -2.
  long long secs =
      ns >= 0 ? (ns + 500000000LL) / 1000000000LL : -((-ns + 500000000LL) / 1000000000LL);
  return FormatDuration(static_cast<double>(secs));
}

}  // namespace nolk::base
