/*
 * Checks the parser of RFC 3339 times against tables of accepted and refused texts, then its
 * mapping onto the system clock. The first two tests look at the exact result (seconds, fraction,
 * offset) and at the full error text. The last one looks at what happens near and beyond the ends
 * of the clock's 64-bit nanosecond range.
 */
#include "base/rfc3339.h"

#include <gtest/gtest.h>

namespace nolk::base {
namespace {

using namespace std::chrono;
using Clock = system_clock;

TEST(ParseRFC3339Time, Table) {
  struct Case {
    const char* text;
    // Already shifted to UTC: 08:20:30 at -02:30 is 10:50:30, with the offset kept apart as -150
    // minutes.
    sys_seconds utc;
    int32_t nanos;
    std::chrono::seconds offset;
  };
  // A tenth fraction digit is dropped, not rounded. Before 1970 the seconds round down and the
  // fraction counts forward, so half a second before the epoch would be -1 s plus 500,000,000 ns.
  const Case cases[] = {
      {"2024-05-01T10:20:30Z", sys_days(2024y / 5 / 1) + 10h + 20min + 30s, 0, 0s},
      {"2024-05-01t10:20:30z", sys_days(2024y / 5 / 1) + 10h + 20min + 30s, 0, 0s},
      {"2024-05-01T12:20:30+02:00", sys_days(2024y / 5 / 1) + 10h + 20min + 30s, 0, 2h},
      {"2024-05-01T08:20:30-02:30", sys_days(2024y / 5 / 1) + 10h + 50min + 30s, 0, -150min},
      {"2024-05-01T10:20:30.5Z", sys_days(2024y / 5 / 1) + 10h + 20min + 30s, 500000000, 0s},
      {"2024-05-01T10:20:30,25Z", sys_days(2024y / 5 / 1) + 10h + 20min + 30s, 250000000, 0s},
      {"2024-05-01T10:20:30.1234567891Z", sys_days(2024y / 5 / 1) + 10h + 20min + 30s, 123456789,
       0s},
      {"2024-02-29T23:59:59Z", sys_days(2024y / 2 / 29) + 23h + 59min + 59s, 0, 0s},
      {"2000-02-29T00:00:00Z", sys_days(2000y / 2 / 29), 0, 0s},
      {"1970-01-01T00:00:00Z", sys_seconds{}, 0, 0s},
      {"1969-12-31T23:59:59.999999999Z", sys_seconds{} - 1s, 999999999, 0s},
      // Far from now, beyond the clock's nanoseconds, yet exact here.
      {"1600-01-01T00:00:00Z", sys_days(1600y / 1 / 1), 0, 0s},
      {"0001-01-01T00:00:00Z", sys_seconds{-62135596800s}, 0, 0s},
      {"9999-12-31T23:59:59.999999999Z", sys_days(9999y / 12 / 31) + 23h + 59min + 59s, 999999999,
       0s},
  };
  for (const auto& c : cases) {
    auto t = ParseRFC3339Time(c.text);
    // Must be an ASSERT: the lines below dereference t, which holds no value after a failed parse.
    ASSERT_TRUE(t) << c.text << ": " << t.error().text();
    EXPECT_EQ(t->Seconds, c.utc) << c.text;
    EXPECT_EQ(t->Nanos, c.nanos) << c.text;
    EXPECT_EQ(t->Offset, c.offset) << c.text;
  }
}

TEST(ParseRFC3339Time, Refused) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Doubles as a marker: the check below compares against it to tell a wrong shape from a field
  // out of range.
  const char* shape = "as \"2006-01-02T15:04:05Z07:00\": cannot parse";
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000 in the table
  // above has one. Second 60 is refused, which rules out leap seconds too.
  const Case cases[] = {
      {"", shape},
      {"yesterday", shape},
      {"2024-05-01", shape},
      {"2024-05-01 10:20:30Z", shape},
      {"2024-05-01T10:20:30", shape},
      {"2024-05-01T10:20:30Zx", shape},
      {"2024-05-01T10:20:30.Z", shape},
      {"2024-05-01T10:20:30+0200", shape},
      {"2024-05-01T10:20:30+02", shape},
      {"-024-05-01T10:20:30Z", shape},
      {"2024-5-01T10:20:30Z", shape},
      {"2024-02-30T00:00:00Z", "day out of range"},
      {"2023-02-29T00:00:00Z", "day out of range"},
      {"1900-02-29T00:00:00Z", "day out of range"},
      {"2024-04-31T00:00:00Z", "day out of range"},
      {"2024-01-00T00:00:00Z", "day out of range"},
      {"2024-13-01T00:00:00Z", "month out of range"},
      {"2024-00-01T00:00:00Z", "month out of range"},
      {"2024-05-01T24:00:00Z", "hour out of range"},
      {"2024-05-01T10:60:00Z", "minute out of range"},
      {"2024-05-01T10:20:60Z", "second out of range"},
      {"2024-05-01T10:20:30+24:00", "time zone offset hour out of range"},
      {"2024-05-01T10:20:30+02:60", "time zone offset minute out of range"},
  };
  for (const auto& c : cases) {
    auto t = ParseRFC3339Time(c.text);
    ASSERT_FALSE(t) << c.text;
    // The whole message is compared. A shape error follows the quoted text after a blank, a range
    // error after a colon and a blank, as in `parsing time "2024-13-01T00:00:00Z": month out of
    // range`.
    EXPECT_EQ(t.error().text(),
              fmt::format("parsing time {}{}{}", Quote(c.text),
                          std::string_view(c.error) == shape ? " " : ": ", c.error))
        << c.text;
    // The clock variant must refuse the same texts and not turn them into a saturated instant.
    EXPECT_FALSE(ParseRFC3339(c.text)) << c.text;
  }
}

TEST(ParseRFC3339, ClockInstantSaturatesOutsideItsRange) {
  EXPECT_EQ(*ParseRFC3339("2024-05-01T12:20:30.5+02:00"),
            sys_days(2024y / 5 / 1) + 10h + 20min + 30s + 500ms);
  // The clock's maximum lies at 23:47:16.85 on this day, so this is just inside and must come back
  // exact.
  EXPECT_EQ(*ParseRFC3339("2262-04-11T23:47:15Z"),
            Clock::time_point(sys_days(2262y / 4 / 11) + 23h + 47min + 15s));
  EXPECT_EQ(*ParseRFC3339("9999-12-31T23:59:59Z"), Clock::time_point::max());
  EXPECT_EQ(*ParseRFC3339("2263-01-01T00:00:00Z"), Clock::time_point::max());
  EXPECT_EQ(*ParseRFC3339("1600-01-01T00:00:00Z"), Clock::time_point::min());
  // Just inside the lower end, which lies at 00:12:43.15 on this day.
  EXPECT_EQ(*ParseRFC3339("1677-09-21T00:12:45Z"),
            Clock::time_point(sys_days(1677y / 9 / 21) + 12min + 45s));
  // Saturating keeps the order of times; an overflow that wrapped round could put 1600 after 1700.
  EXPECT_LT(*ParseRFC3339("1600-01-01T00:00:00Z"), *ParseRFC3339("1700-01-01T00:00:00Z"));
}

}  // namespace
}  // namespace nolk::base
