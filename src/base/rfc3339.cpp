/*
 * Converts between RFC 3339 text and time points. Parsing checks the layout first and the ranges
 * after it, so malformed text and an impossible date get different errors. The result keeps UTC
 * seconds, nanoseconds and offset apart, and fitting it to the system clock is a separate last
 * step. Formatting uses the local zone, whatever offset a text was parsed with.
 */
#include "base/rfc3339.h"

#include <fmt/format.h>

#include <ctime>

namespace nolk::base {
namespace {

using Clock = std::chrono::system_clock;
using std::chrono::nanoseconds;

// Takes exactly n digits, with no sign or space, and writes *out only on success. Callers ask for
// at most 4, so v can't overflow.
bool digits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

}  // namespace

std::string FormatRFC3339(Clock::time_point t) {
  auto ns = std::chrono::duration_cast<nanoseconds>(t.time_since_epoch()).count();
  long long secs = ns / 1000000000;
  long long frac = ns % 1000000000;
  // Division rounds toward zero, so a time before 1970 leaves a negative remainder. One nanosecond
  // before the epoch becomes second -1 plus 999999999.
  if (frac < 0) {
    frac += 1000000000;
    --secs;
  }
  std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  ::localtime_r(&tt, &tm);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (frac != 0) {
    // Padded to nine places before trimming, so 5000000 ns prints as ".005" and not ".5".
    std::string f = fmt::format("{:09d}", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  // The sign is taken beforehand so that the divisions work on a positive number: -12600 prints as
  // "-03:30".
  if (off < 0) off = -off;
  return out + fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off % 3600) / 60);
}

Clock::time_point RFC3339Time::TimePoint() const {
  // One second short of the clock's ends, so the fraction still fits.
  constexpr auto kMax = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()) -
                        std::chrono::seconds(1);
  const auto secs = Seconds.time_since_epoch();
  // Four-digit years reach further than a clock that counts 64-bit nanoseconds, so such times are
  // clamped instead of overflowing.
  if (secs > kMax) return Clock::time_point::max();
  if (secs < -kMax) return Clock::time_point::min();
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(secs + nanoseconds(Nanos)));
}

Result<RFC3339Time> ParseRFC3339Time(std::string_view s) {
  using namespace std::chrono;
  auto bad = [&] {
    return Errorf("parsing time {} as \"2006-01-02T15:04:05Z07:00\": cannot parse", Quote(s));
  };
  auto range = [&](const char* what) {
    return Errorf("parsing time {}: {} out of range", Quote(s), what);
  };
  int y, mo, d, h, mi, se;
  // The shortest valid text, ending in "Z", has 20 characters; testing the size first keeps the
  // fixed indexes below in range.
  if (s.size() < 20 || !digits(s, 0, 4, &y) || s[4] != '-' || !digits(s, 5, 2, &mo) ||
      s[7] != '-' || !digits(s, 8, 2, &d) || (s[10] != 'T' && s[10] != 't') ||
      !digits(s, 11, 2, &h) || s[13] != ':' || !digits(s, 14, 2, &mi) || s[16] != ':' ||
      !digits(s, 17, 2, &se)) {
    return bad();
  }
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
    const size_t start = ++pos;
    // The value of the first decimal place: ".12" adds 100000000 and 20000000. After nine digits
    // the scale is 0, so further digits are accepted but cut off, not rounded.
    int32_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      nanos += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return bad();
  }
  int oh = 0, om = 0, sign = 1;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    if (!digits(s, pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, &om)) {
      return bad();
    }
    sign = s[pos] == '-' ? -1 : 1;
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();

  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)),
                           day(static_cast<unsigned>(d))};
  // Checked before the whole date, which would also fail on a bad month and be reported as a bad
  // day. The date check knows leap years, so 2023-02-29 is refused.
  if (!ymd.month().ok()) return range("month");
  if (!ymd.ok()) return range("day");
  if (h > 23) return range("hour");
  if (mi > 59) return range("minute");
  if (se > 59) return range("second");
  if (oh > 23) return range("time zone offset hour");
  if (om > 59) return range("time zone offset minute");

  RFC3339Time t;
  // The sign covers both parts: "-03:30" is -210 minutes.
  t.Offset = sign * (hours(oh) + minutes(om));
  // Subtracting the offset turns local time into UTC: 12:00 at +02:00 is stored as 10:00.
  t.Seconds = sys_days(ymd) + hours(h) + minutes(mi) + seconds(se) - t.Offset;
  t.Nanos = nanos;
  return t;
}

Result<Clock::time_point> ParseRFC3339(std::string_view s) {
  auto t = ParseRFC3339Time(s);
  if (!t) return t.error();
  return t->TimePoint();
}

}  // namespace nolk::base
