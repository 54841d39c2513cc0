/*
 * Checks the deploy printers against literal expected text, so spacing, line order and cut lengths
 * are fixed along with the words. Times are parsed from constant strings and ages are measured
 * from a constant moment, apart from one summary case that reads the clock. A printing test
 * creates the capture first, then calls the printer, then reads the captured text; colour is
 * switched off by then, so no escape codes get in.
 */
#include "cmd/php_deploy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "term/style.h"
#include "testing/kit.h"

namespace nolk::cmd {
namespace {

// Captures what the printers write to standard output, without colour.
class CaptureStdout : public nolk::testing::CaptureStdout {
 public:
  CaptureStdout() { term::SetColorEnabled(false); }
};

php::Timestamp at(const char* text) {
  auto t = php::Timestamp::Parse(text);
  EXPECT_TRUE(t) << text;
  // EXPECT_TRUE records a bad text but does not stop the test, so a fallback value is needed here.
  return t.value_or(php::Timestamp{});
}

TEST(FormatTimeAgoTest, Steps) {
  php::Timestamp now = at("2024-06-01T12:00:00Z");
  struct {
    long long secondsAgo;
    const char* want;
  } cases[] = {
      {-30, "just now"},         {59, "just now"},
      {61, "1 minute ago"},      {119 * 60, "1 hour ago"},
      {3 * 3600, "3 hours ago"}, {47 * 3600, "1 day ago"},
      {48 * 3600, "2 days ago"}, {400LL * 86400, "400 days ago"},
      {150, "2 minutes ago"},
  };
  for (const auto& tc : cases) {
    php::Timestamp t = now;
    // Subtracting -30 moves the time 30 seconds past now, which covers the future case.
    t.unix_seconds -= tc.secondsAgo;
    EXPECT_EQ(formatTimeAgo(t, now), tc.want) << tc.secondsAgo;
  }
}

TEST(PrintDeploymentStatusTest, DetailBlock) {
  // The start has a +02:00 offset and equals 08:00:00Z. It must print in its own offset, while the
  // duration counts from the same instant as the UTC completion.
  const php::DeploymentStatus s{.ID = "d1",
                                .Status = "finished",
                                .Commit = "0123456789abcdef0123456789abcdef01234567",
                                .CommitMessage = std::string(61, 'm'),
                                .StartedAt = at("2024-05-01T10:00:00+02:00"),
                                .CompletedAt = at("2024-05-01T08:01:23.6Z")};
  CaptureStdout out;
  printDeploymentStatus(s);
  EXPECT_EQ(out.str(),
            "Status: finished\n"
            "ID: d1\n"
            "Commit: 0123456\n"
            "Message: " +
                std::string(57, 'm') +
                "...\n"
                "Started: 2024-05-01T10:00:00+02:00\n"
                "Completed: 2024-05-01T08:01:23Z\n"
                "Duration: 1m24s\n");
}

TEST(PrintDeploymentStatusTest, OptionalLines) {
  php::DeploymentStatus s;
  s.CommitMessage = "no commit, so no message";
  s.CompletedAt = at("2024-05-01T08:01:23Z");
  {
    // The block ends this capture before the second one starts.
    CaptureStdout out;
    printDeploymentStatus(s);
    EXPECT_EQ(out.str(), "Status: \nCompleted: 2024-05-01T08:01:23Z\n");
  }
  s.Commit = "abc";
  // 60 characters is the longest message that is kept whole.
  s.CommitMessage = std::string(60, 'x');
  CaptureStdout out;
  printDeploymentStatus(s);
  EXPECT_THAT(out.str(),
              ::testing::HasSubstr("Commit: abc\nMessage: " + std::string(60, 'x') + "\n"));
}

TEST(PrintDeploymentSummaryTest, Line) {
  php::DeploymentStatus s;
  s.ID = "0123456789";
  s.Status = "building";
  s.Commit = "abcdef0123";
  // One character over the summary's limit of 40, so 37 remain before the dots.
  s.CommitMessage = std::string(41, 'x');
  {
    CaptureStdout out;
    printDeploymentSummary(3, s);
    EXPECT_EQ(out.str(), "  #3 [building] 01234567 abcdef0 - " + std::string(37, 'x') + "...\n");
  }
  php::DeploymentStatus bare;
  bare.Status = "queued";
  bare.StartedAt = php::Timestamp::Now();
  CaptureStdout out;
  printDeploymentSummary(1, bare);
  // The two spaces before the age surround the empty ID.
  EXPECT_EQ(out.str(), "  #1 [queued]  (just now)\n");
}

}  // namespace
}  // namespace nolk::cmd
