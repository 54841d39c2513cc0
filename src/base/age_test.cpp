/*
 * Checks the age texts at the edges of their units, the saturating subtraction and the rounding to
 * whole seconds. Each test walks a table of inputs and exact results, built from fixed times so
 * that the outcome does not depend on the clock. The first Since test passes its result on to
 * FormatAge, covering the two together, while the second compares raw nanosecond counts.
 */
#include "base/age.h"

#include <gtest/gtest.h>

#include <limits>

namespace nolk::base {
namespace {

using Secs = std::chrono::duration<double>;

TEST(FormatAge, EachFormatAtItsBoundaries) {
  // About 9223372036.85 seconds. That is 2562047 whole hours, or 3558 months of 720 hours; the
  // negative stays in minutes, 153722867 of them.
  const double far = std::numeric_limits<int64_t>::max() / 1e9;  // the longest duration there is
  struct Case {
    AgeFormat format;
    double secs;
    const char* want;
  } cases[] = {
      {AgeFormat::kAgo, 59 * 60 + 59, "59m ago"},
      {AgeFormat::kAgo, 3600, "1h ago"},
      {AgeFormat::kAgo, 86400, "1d ago"},
      {AgeFormat::kAgo, 7 * 86400, "1w ago"},
      {AgeFormat::kAgo, 30 * 86400 - 1, "4w ago"},
      {AgeFormat::kAgo, 30 * 86400, "1mo ago"},
      {AgeFormat::kAgo, far, "3558mo ago"},
      {AgeFormat::kAgo, -far, "-153722867m ago"},
      {AgeFormat::kAgo, -300, "-5m ago"},
      {AgeFormat::kWordsAgo, 59.9, "just now"},
      {AgeFormat::kWordsAgo, 60, "1 minute ago"},
      {AgeFormat::kWordsAgo, 150, "2 minutes ago"},
      {AgeFormat::kWordsAgo, 3600, "1 hour ago"},
      {AgeFormat::kWordsAgo, 86399, "23 hours ago"},
      {AgeFormat::kWordsAgo, 86400, "1 day ago"},
      {AgeFormat::kWordsAgo, 40 * 86400, "40 days ago"},
      {AgeFormat::kWordsAgo, -120, "just now"},
      {AgeFormat::kUnit, 59.9, "59s"},
      {AgeFormat::kUnit, 60, "1m"},
      {AgeFormat::kUnit, 3599, "59m"},
      {AgeFormat::kUnit, 7200, "2h"},
      {AgeFormat::kUnit, 3 * 86400 + 5, "3d"},
      {AgeFormat::kTwoUnits, 45, "45s"},
      {AgeFormat::kTwoUnits, 125, "2m"},
      {AgeFormat::kTwoUnits, 3 * 3600 + 25 * 60, "3h 25m"},
      {AgeFormat::kTwoUnits, 2 * 86400 + 5 * 3600 + 59, "2d 5h"},
  };
  for (const auto& c : cases) {
    // The message carries the enumerator's number and the seconds, which together identify the
    // failing row.
    EXPECT_EQ(FormatAge(Secs(c.secs), c.format), c.want) << static_cast<int>(c.format) << " " << c.secs;
  }
}

TEST(Since, SaturatesInsteadOfWrapping) {
  using namespace std::chrono;
  using TP = system_clock::time_point;
  // 2027-01-04 13:00 UTC, far enough from the clock's oldest point that the difference no longer
  // fits in 64-bit nanoseconds.
  const TP now = sys_days(year(2027) / 1 / 4) + hours(13);
  struct Case {
    const char* desc;
    // Each row has its own now, since the last one measures from the clock's oldest point to its
    // latest, where the difference overflows downwards.
    TP t, now;
    const char* want;
  } cases[] = {
      {"an hour ago", now - hours(1), now, "1h ago"},
      {"thirty seconds ahead", now + seconds(30), now, "0m ago"},
      {"five and a half minutes ahead", now + minutes(5) + seconds(30), now, "-5m ago"},
      {"the clock's oldest", TP::min(), now, "3558mo ago"},
      {"the clock's latest from its oldest", TP::max(), TP::min(), "-153722867m ago"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatAge(Since(c.t, c.now), AgeFormat::kAgo), c.want) << c.desc;
  }
}

TEST(Since, AWrittenTimeIsExactAndSaturates) {
  using namespace std::chrono;
  using TP = system_clock::time_point;
  const TP epoch{};
  // Builds the written time directly from a day and a fraction, so no parsing is involved in these
  // cases.
  auto at = [](sys_days d, int32_t nanos = 0) { return RFC3339Time{sys_seconds(d), nanos}; };
  const sys_days day0 = floor<days>(sys_seconds{});
  // A positive result means t lies before now. With t half a second past the day now stands on,
  // the whole seconds cancel and only -500000000 ns remains. The range reaches about 292 years
  // either way, so 1600 seen from 1970 (370 years) and 2600 seen from 2262 (338 years) both
  // saturate, at opposite ends.
  struct Case {
    const char* desc;
    RFC3339Time t;
    TP now;
    nanoseconds want;
  } cases[] = {
      {"fractions of now", at(day0), epoch + seconds(10) + nanoseconds(250), seconds(10) + nanoseconds(250)},
      {"fractions of the time", at(day0 + days(1), 500000000), epoch + days(1), -milliseconds(500)},
      {"now before 1970", at(day0), epoch - nanoseconds(1), -nanoseconds(1)},
      {"year 1", at(year(1) / 1 / 1), epoch, nanoseconds::max()},
      {"year 1600", at(year(1600) / 1 / 1), epoch, nanoseconds::max()},
      // Past 2262 the time point itself would saturate first, and differently.
      {"year 9999", at(year(9999) / 12 / 31, 999999999), epoch, nanoseconds::min()},
      {"year 2600 at the clock's end", at(year(2600) / 1 / 1), TP::max(), nanoseconds::min()},
  };
  // Comparing counts makes a failure print plain integers.
  for (const auto& c : cases) EXPECT_EQ(Since(c.t, c.now).count(), c.want.count()) << c.desc;
}

TEST(FormatRoundedDuration, HalvesAwayFromZero) {
  using namespace std::chrono;
  // 3723.6 seconds rounds to 3724, hence "1h2m4s". The one-hour row shows that smaller units are
  // written even when zero, and the last row that a negative half moves away from zero too.
  struct Case {
    nanoseconds d;
    const char* want;
  } cases[] = {
      {milliseconds(499), "0s"},       {milliseconds(500), "1s"},
      {milliseconds(1499), "1s"},      {seconds(84), "1m24s"},
      {hours(1), "1h0m0s"},            {seconds(3723) + milliseconds(600), "1h2m4s"},
      {-milliseconds(1500), "-2s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatRoundedDuration(c.d), c.want) << c.want;
}

}  // namespace
}  // namespace nolk::base
