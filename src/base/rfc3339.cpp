/*
 * Turns system clock times into RFC 3339 text and back. Formatting splits a time into whole
 * seconds and a non-negative nanosecond part, then prints the local wall clock with its offset.
 * Parsing checks the fixed columns of date and time, reads an optional fraction and a required
 * zone, and counts seconds from the civil date without asking for the local zone.
 */
#include "base/rfc3339.h"

#include <fmt/format.h>

#include <ctime>
#include <limits>

namespace nolk::base {
namespace {

using Clock = std::chrono::system_clock;
using std::chrono::nanoseconds;

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // January and February count to the year before, so a leap day comes last in its year.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the number of days in 400 years. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306
  // and doe 135080; 584388 + 135080 - 719468 gives 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Accepts exactly n decimal digits, no sign or blank, and writes out only on success.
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
  // Division truncates toward zero, so half a second before 1970 first gives 0 and -500000000;
  // this makes it -1 and 500000000.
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
    // The leading zeros carry the value: 50000000 ns is padded to "050000000" and cut to "05".
    std::string f = fmt::format("{:09d}", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  long off = tm.tm_gmtoff;
  if (off == 0) return out + "Z";
  char sign = off < 0 ? '-' : '+';
  if (off < 0) off = -off;
  return out + fmt::format("{}{:02d}:{:02d}", sign, off / 3600, (off % 3600) / 60);
}

Result<Clock::time_point> ParseRFC3339(std::string_view s) {
  auto bad = [&] { return Errorf("parsing time {} as RFC 3339", Quote(s)); };
  int y, mo, d, h, mi, se;
  // digits checks the length itself; the size test must come before the direct reads of s[4] and
  // later.
  if (!digits(s, 0, 4, &y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, &mo) ||
      s[7] != '-' || !digits(s, 8, 2, &d) || (s[10] != 'T' && s[10] != 't') ||
      !digits(s, 11, 2, &h) || s[13] != ':' || !digits(s, 14, 2, &mi) || s[16] != ':' ||
      !digits(s, 17, 2, &se)) {
    return bad();
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return bad();
  size_t pos = 19;
  long long frac = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    int n = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits after the ninth are dropped without rounding, and shorter fractions are padded
      // below: ".5" becomes 500000000.
      if (n < 9) {
        frac = frac * 10 + (s[pos] - '0');
        ++n;
      }
      ++pos;
    }
    if (pos == start) return bad();
    for (; n < 9; ++n) frac *= 10;
  }
  long long off = 0;
  if (pos < s.size() && (s[pos] == 'Z' || s[pos] == 'z')) {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int oh, om;
    if (!digits(s, pos + 1, 2, &oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(s, pos + 4, 2, &om) || oh > 23 || om > 59) {
      return bad();
    }
    // The offset is subtracted from the seconds later: 15:04:05+02:00 is 13:04:05 in UTC.
    off = (oh * 3600LL + om * 60LL) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return bad();
  }
  if (pos != s.size()) return bad();
  long long secs = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                   h * 3600LL + mi * 60LL + se - off;
  // Times beyond what the clock holds (around the years 1678 and 2262)
  // saturate, so a far expiry stays far and an ancient one stays past.
  constexpr long long kMaxSecs = std::numeric_limits<long long>::max() / 1000000000LL - 1;
  // The one second taken off kMaxSecs leaves room to add frac after the multiplication without
  // overflow.
  if (secs > kMaxSecs) return Clock::time_point::max();
  if (secs < -kMaxSecs) return Clock::time_point::min();
  return Clock::time_point(
      std::chrono::duration_cast<Clock::duration>(nanoseconds(secs * 1000000000LL + frac)));
}

}  // namespace nolk::base
