/*
 * Checks the progress callbacks, the two duration formats and the splitting of auth values. The
 * progress tests write into a string stream and compare the whole text, so an extra or missing
 * update fails them. Where a percentage is expected, colour is switched off first, because style
 * sequences around the label would break the comparison. The duration tests run through tables
 * whose entries sit at the unit limits.
 */
#include "cmd/dev.h"

#include <gtest/gtest.h>

#include <sstream>

#include "term/style.h"

namespace nolk::cmd {
namespace {

using namespace std::chrono_literals;

TEST(InstallProgress, EachWholePercentOnce) {
  term::SetColorEnabled(false);
  std::ostringstream out;
  auto p = InstallProgress(&out);
  for (int i = 1; i <= 10; ++i) p(i * 100, 1000);
  EXPECT_EQ(
      out.str(),
      "\rProgress: 10%\rProgress: 20%\rProgress: 30%\rProgress: 40%\rProgress: 50%\rProgress: 60%"
      "\rProgress: 70%\rProgress: 80%\rProgress: 90%\rProgress: 100%");
}

TEST(InstallProgress, RepeatsAndZeroAreNotPrinted) {
  term::SetColorEnabled(false);
  std::ostringstream out;
  auto p = InstallProgress(&out);
  // Of 1000, the counts 1 and 5 are both 0%, which equals the starting state. 10 is the first to
  // reach 1%, and 11 stays there.
  p(1, 1000);  // 0%
  p(5, 1000);
  p(10, 1000);  // 1%
  p(11, 1000);
  // A negative and a zero total both have to return before the division.
  p(5, -1);
  p(5, 0);
  EXPECT_EQ(out.str(), "\rProgress: 1%");
}

TEST(InstallProgress, UnknownLengthPrintsNothing) {
  std::ostringstream out;
  auto p = InstallProgress(&out);
  for (int i = 1; i <= 10; ++i) p(i * 100, -1);
  EXPECT_EQ(out.str(), "");
}

TEST(UpdateProgress, EveryCallWithATotal) {
  term::SetColorEnabled(false);
  std::ostringstream out;
  auto p = UpdateProgress(&out);
  // The repeated 0% is wanted here: unlike InstallProgress, this callback does not compare with
  // the call before.
  p(0, 10);
  p(0, 10);
  p(5, -1);
  p(10, 10);
  EXPECT_EQ(out.str(), "\rProgress: 0%\rProgress: 0%\rProgress: 100%");
}

TEST(FormatElapsed, GoDurations) {
  struct Case {
    std::chrono::steady_clock::duration d;
    const char* want;
  } cases[] = {{0s, "0s"},        {45s, "45s"},   {60s, "1m0s"},     {62s, "1m2s"},
               {3605s, "1h0m5s"}, {1499ms, "1s"}, {59500ms, "1m0s"}, {400ms, "0s"}};
  // The expected text is added to the message to show which table entry failed.
  for (const auto& c : cases) EXPECT_EQ(FormatElapsed(c.d), c.want) << c.want;
}

TEST(FormatDevUptime, Spans) {
  struct Case {
    std::chrono::system_clock::duration d;
    const char* want;
  } cases[] = {{0s, "0s"},           {59s, "59s"},   {90s, "1m"},    {3599s, "59m"},
               {3h + 5min, "3h 5m"}, {25h, "1d 1h"}, {24h, "1d 0h"}, {49h + 59min, "2d 1h"}};
  for (const auto& c : cases) EXPECT_EQ(FormatDevUptime(c.d), c.want) << c.want;
}

TEST(SplitAuthKinds, CommasAndRepeats) {
  EXPECT_EQ(SplitAuthKinds({"gh,anthropic", "git"}),
            (std::vector<std::string>{"gh", "anthropic", "git"}));
  EXPECT_TRUE(SplitAuthKinds({}).empty());
}

}  // namespace
}  // namespace nolk::cmd
