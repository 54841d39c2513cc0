/*
 * Checks how the vm family parses --var words and prints ages. Both functions are declared again
 * here, so their signatures must stay in step with the definitions for the tests to link.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace nolk::cmd {

std::map<std::string, std::string> ParseVarFlags(const std::vector<std::string>& values);
std::string formatDuration(std::chrono::system_clock::duration span);

namespace {

using namespace std::chrono;

TEST(ParseVarFlagsTest, TrimsBlanksAndQuotesDropsWordsWithoutEquals) {
  // The Q word has blanks outside and two kinds of quotes inside; all of them go, but its second =
  // stays.
  auto vars =
      ParseVarFlags({"KEY = \"a b\"", "X=", "novalue", " Q = '\"x=y\"' ", "K=1", "K=2", "E=\"\""});
  EXPECT_EQ(vars, (std::map<std::string, std::string>{
                      {"KEY", "a b"}, {"X", ""}, {"Q", "x=y"}, {"K", "2"}, {"E", ""}}));
}

// Most cases sit just below or on a unit limit: 59.9 seconds must stay "59s", and 60 seconds
// become "1m".
TEST(FormatDurationTest, CutsFractions) {
  struct Case {
    system_clock::duration span;
    const char* want;
  } cases[] = {
      {milliseconds(59900), "59s"},
      {seconds(0), "0s"},
      {seconds(60), "1m"},
      {minutes(59) + seconds(59), "59m"},
      {minutes(90), "1h"},
      {hours(23) + minutes(59), "23h"},
      {hours(47), "1d"},
      {hours(72), "3d"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatDuration(c.span), c.want) << c.want;
}

}  // namespace
}  // namespace nolk::cmd
