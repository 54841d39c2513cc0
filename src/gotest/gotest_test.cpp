/*
 * Checks the parser, the printers and whole runs of runTest. The parser and printer tests feed
 * literal tool output to parseTestOutput and compare counts or exact text, which works because the
 * fixture keeps colour off. The GoTestRun tests write a small Go module to a temporary folder and
 * start the real `go` tool on it, and are skipped when it is not installed. Their expected
 * percentages follow from the statements in that module, so its sources and the expectations have
 * to change together.
 */
#include "gotest/gotest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "proc/proc.h"
#include "term/palette.h"
#include "testing/kit.h"

namespace nolk::gotest {
namespace {

using ::testing::ElementsAre;

// Plain rendering unless a test turns colour on; restored after each test.
class GoTest : public ::testing::Test {
 protected:
  void SetUp() override { term::SetColorEnabled(false); }
  void TearDown() override { term::SetColorEnabled(false); }
};

using GoTestParse = GoTest;

// The last three lines look like results but match nothing: the bare FAIL has no name after it,
// "--- FAIL" does not start with FAIL, and "okay" has no space after "ok".
TEST_F(GoTestParse, PassedFailedAndSkippedLines) {
  auto r = parseTestOutput(
      "ok\tpkg/a\t0.012s\tcoverage: 81.2% of statements\n"
      "ok  \tpkg/b\t(cached)\n"
      "FAIL\tpkg/c [build failed]\n"
      "?   \tpkg/d\t[no test files]\n"
      "FAIL\n"
      "--- FAIL: TestX (0.00s)\n"
      "okay pkg/e 1s\n");
  EXPECT_EQ(r.passed, 2);
  EXPECT_EQ(r.failed, 1);
  EXPECT_EQ(r.skipped, 1);
  EXPECT_THAT(r.failedPkgs, ElementsAre("pkg/c"));
  // Only ok lines become entries, so pkg/c and pkg/d are absent. The fatal assertion also guards
  // the indexing below.
  ASSERT_EQ(r.packages.size(), 2u);
  EXPECT_EQ(r.packages[0].name, "pkg/a");
  EXPECT_TRUE(r.packages[0].hasCov);
  EXPECT_DOUBLE_EQ(r.packages[0].coverage, 81.2);
  EXPECT_EQ(r.packages[1].name, "pkg/b");
  EXPECT_FALSE(r.packages[1].hasCov);
  EXPECT_EQ(r.covCount, 1);
  EXPECT_DOUBLE_EQ(r.totalCov, 81.2);
}

TEST_F(GoTestParse, LooseCoverageGoesToTheLatestPackageWithoutOne) {
  auto r = parseTestOutput(
      "ok  \tpkg/a\t0.1s\n"
      "ok  \tpkg/b\t0.1s\tcoverage: 10.0% of statements\n"
      "coverage: 40.0% of statements\n"   // pkg/b has one, so pkg/a takes it
      "coverage: 0.0% of statements\n"    // zero is dropped
      "coverage: 1.2.3% of statements\n"  // not a number: zero, dropped
      "coverage: 55.0% of statements\n"); // everyone has one: dropped
  ASSERT_EQ(r.packages.size(), 2u);
  EXPECT_DOUBLE_EQ(r.packages[0].coverage, 40.0);
  EXPECT_TRUE(r.packages[0].hasCov);
  // The 10.0 from pkg/b's own line and the loose 40.0 given to pkg/a: 50.0 / 2 = 25.0.
  EXPECT_EQ(r.covCount, 2);
  EXPECT_DOUBLE_EQ(*r.average(), 25.0);

  // With no package read yet, a loose value has no owner and is dropped.
  auto none = parseTestOutput("coverage: 50.0% of statements\n");
  EXPECT_TRUE(none.packages.empty());
  EXPECT_FALSE(none.average().has_value());
}

// Tests both sides of the limit: the 65,535 x's are read as an ordinary line, the 65,536 y's stop
// the reading, and pkg/b after them is not counted.
TEST_F(GoTestParse, OverlongLineEndsTheReading) {
  std::string text = "ok  \tpkg/a\t0.1s\n" + std::string(kMaxLineBytes, 'x') + "\n" +
                     std::string(kMaxLineBytes + 1, 'y') + "\nok  \tpkg/b\t0.1s\n";
  auto r = parseTestOutput(text);
  EXPECT_EQ(r.passed, 1);
  std::string filtered = filterLinkerWarnings(text);
  EXPECT_EQ(filtered, "ok  \tpkg/a\t0.1s\n" + std::string(kMaxLineBytes, 'x'));
}

// The first header ends in "\r\n" and is still recognised because scanLines strips the "\r" before
// the ".test" check. The kept empty line at the end is what gives the expected text its trailing
// line feed.
TEST_F(GoTestParse, FilterDropsLinkerWarnings) {
  EXPECT_EQ(filterLinkerWarnings("# pkg/a.test\r\n"
                                 "ld: warning: object file was built for newer macOS\n"
                                 "ok  \tpkg/a\t0.1s\n"
                                 "# pkg/b\n"
                                 "  ld: warning: kept, not at the start\n"
                                 "\n"),
            "ok  \tpkg/a\t0.1s\n# pkg/b\n  ld: warning: kept, not at the start\n");
}

using GoTestFormat = GoTest;

TEST_F(GoTestFormat, CoverageColourFollowsTheUnroundedValue) {
  // With colour off the styles would render alike, and the comparison could not tell which one was
  // chosen.
  term::SetColorEnabled(true);
  struct Case {
    double value;
    const term::Style& style;
    const char* text;
  } cases[] = {
      {81.2, term::testCovHighStyle, "81.2%"},
      {80.0, term::testCovHighStyle, "80.0%"},
      {79.99, term::testCovMedStyle, "80.0%"},
      {50.0, term::testCovMedStyle, "50.0%"},
      {49.96, term::testCovLowStyle, "50.0%"},
      {0, term::testCovLowStyle, "0.0%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatCoverage(c.value), c.style.Render(c.text)) << c.value;
  }
}

// These hold only while services::kSourceHost is "github.com". The bare module path lacks the
// slash that ends the module prefix, so the organisation's prefix applies and leaves "nolk"; the
// gitlab.com path matches neither prefix and keeps just its last element.
TEST_F(GoTestFormat, ShortenPackageName) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"github.com/brennik/nolk/pkg/build", "pkg/build"},
      {"github.com/brennik/other/x", "other/x"},
      {"github.com/brennik/nolk", "nolk"},
      {"gitlab.com/brennik/nolk/pkg/build", "build"},
      {"example.com/fixture/a", "a"},
      {"single", "single"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortenPackageName(c.in), c.want) << c.in;
}

std::string summary(const testResults& r, bool showCoverage) {
  std::ostringstream out;
  printTestSummary(out, r, showCoverage);
  return out.str();
}

TEST_F(GoTestFormat, SummaryLines) {
  auto r = parseTestOutput(
      "ok  \texample.com/m/a\t0.1s\tcoverage: 90.0% of statements\n"
      "FAIL\texample.com/m/b\t0.2s\n"
      "?   \texample.com/m/c\t[no test files]\n");
  EXPECT_EQ(summary(r, false),
            "  ✓ 1 passed  ✗ 1 failed  ○ 1 skipped\n"
            "\n  Failed packages:\n"
            "    ✗ example.com/m/b\n"
            "\n  Coverage: 90.0%\n");

  // Packages without test files alone print nothing.
  EXPECT_EQ(summary(parseTestOutput("?   \tm/c\t[no test files]\n"), false), "");
  // The table stays silent too: a "[no test files]" line raises `skipped` but adds nothing to
  // `packages`.
  EXPECT_EQ(summary(parseTestOutput("?   \tm/c\t[no test files]\n"), true), "");
}

TEST_F(GoTestFormat, CoverageTableAlignsNamesAndAverage) {
  auto r = parseTestOutput(
      "ok  \tgithub.com/brennik/nolk/pkg/build\t0.1s\tcoverage: 81.2% of statements\n"
      "ok  \texample.com/zz/a\t0.1s\tcoverage: 40.0% of statements\n"
      "ok  \texample.com/yy/longname\t(cached)\n");
  // The short names are "a", "pkg/build" and "longname", so the width is 9. Row "a" gets 9 - 1 + 2
  // = 10 spaces, "Average" gets 9 - 5 = 4, and the mean is (81.2 + 40.0) / 2 = 60.6.
  std::ostringstream out;
  printCoverageSummary(out, r);
  // Sorted by full name; the width counts the package without coverage too.
  EXPECT_EQ(out.str(),
            "\n  Coverage by package:\n"
            "    a          40.0%\n"
            "    pkg/build  81.2%\n"
            "\n    Average    60.6%\n");
}

TEST_F(GoTestFormat, ShortNamesPutTheAverageRightAfterItsLabel) {
  // The name "ab" makes the width 2, which is below 5, so the average line gets no padding.
  auto r = parseTestOutput("ok  \tm/ab\t0.1s\tcoverage: 50.0% of statements\n");
  std::ostringstream out;
  printCoverageSummary(out, r);
  EXPECT_EQ(out.str(),
            "\n  Coverage by package:\n"
            "    ab  50.0%\n"
            "\n    Average50.0%\n");
  std::ostringstream empty;
  printCoverageSummary(empty, testResults{});
  EXPECT_EQ(empty.str(), "");
}

// The average is rounded to one decimal, 49.96 becoming 50.0, and the quotes inside a package name
// must come out escaped for the object to stay valid JSON.
TEST_F(GoTestFormat, JSONResults) {
  std::ostringstream out;
  printJSONResults(out,
                   parseTestOutput("ok  \tm/a\t0.1s\tcoverage: 49.96% of statements\n"
                                   "FAIL\tm/\"b\"\t0.1s\nFAIL\tm/c\t0.1s\n"),
                   1);
  EXPECT_EQ(out.str(),
            "{\n"
            "  \"passed\": 1,\n"
            "  \"failed\": 2,\n"
            "  \"skipped\": 0,\n"
            "  \"coverage\": 50.0,\n"
            "  \"exit_code\": 1,\n"
            "  \"failed_packages\": [\n"
            "    \"m/\\\"b\\\"\",\n"
            "    \"m/c\"\n"
            "  ]\n"
            "}\n");
  std::ostringstream none;
  // Without any coverage value the "coverage" key is left out rather than written as 0.
  printJSONResults(none, testResults{}, -1);
  EXPECT_EQ(none.str(),
            "{\n  \"passed\": 0,\n  \"failed\": 0,\n  \"skipped\": 0,\n  \"exit_code\": -1,\n"
            "  \"failed_packages\": []\n}\n");
}

// Options with the output and folder set; the rest as each test wants.
TestOptions opts(const std::string& dir, std::ostream* out) {
  TestOptions o;
  o.dir = dir;
  o.out = out;
  return o;
}

TEST(GoTestArgs, OptionalArgumentsInOrder) {
  EXPECT_THAT(testArgs(TestOptions{}), ElementsAre("go", "test", "-cover", "./..."));
  TestOptions o;
  o.verbose = o.short_ = o.race = true;
  o.pkg = "./pkg/...";
  o.run = "TestX";
  EXPECT_THAT(testArgs(o),
              ElementsAre("go", "test", "-v", "-short", "-run", "TestX", "-race", "-cover",
                          "./pkg/..."));
}

// A small module: a with half its code tested, b without tests, c failing.
std::string writeModule(const nolk::testing::TempDir& tmp) {
  tmp.Write("mod/go.mod", "module example.com/fixture\n\ngo 1.19\n");
  // Used has three statements: the if and two returns. Used(1) runs the if and the first return,
  // so coverage is 2 / 3, the 66.7% the run tests expect.
  tmp.Write("mod/a/a.go",
            "package a\n\nfunc Used(x int) int {\n\tif x > 0 {\n\t\treturn 1\n\t}\n\treturn 0\n}\n");
  tmp.Write("mod/a/a_test.go",
            "package a\n\nimport \"testing\"\n\nfunc TestUsed(t *testing.T) {\n"
            "\tif Used(1) != 1 {\n\t\tt.Fatal(\"bad\")\n\t}\n}\n");
  tmp.Write("mod/b/b.go", "package b\n\nfunc B() {}\n");
  tmp.Write("mod/c/c.go", "package c\n\nfunc C() int { return 1 }\n");
  // TestC fails without calling C, so c has 0.0% coverage even when a filter keeps the test from
  // running.
  tmp.Write("mod/c/c_test.go",
            "package c\n\nimport \"testing\"\n\nfunc TestC(t *testing.T) { t.Fatal(\"broken\") }\n");
  return tmp.path() + "/mod";
}

class GoTestRun : public GoTest {
 protected:
  void SetUp() override {
    // This override replaces the base SetUp, so it has to call it; otherwise the run tests would
    // not switch colour off themselves before comparing plain text.
    GoTest::SetUp();
    if (!proc::LookPath("go")) GTEST_SKIP() << "go missing";
  }
};

TEST_F(GoTestRun, PassingPackagesWithCoverage) {
  nolk::testing::TempDir tmp;
  std::string dir = writeModule(tmp);
  std::ostringstream out;
  auto o = opts(dir, &out);
  // Leaves out the failing package c, so the tool exits with 0.
  o.pkg = "./a/...";
  auto st = runTest(o);
  ASSERT_TRUE(st) << st.error().text() << out.str();
  EXPECT_EQ(out.str(),
            "Test: Running tests\n"
            "  Package: ./a/...\n"
            "\n"
            "  ✓ 1 passed\n"
            "\n  Coverage: 66.7%\n"
            "\nPASS All tests passed\n");
}

TEST_F(GoTestRun, FailingPackageInJSON) {
  nolk::testing::TempDir tmp;
  std::string dir = writeModule(tmp);
  std::ostringstream out;
  auto o = opts(dir, &out);
  // With both set, JSON has to win: no heading and no streamed text, just the object. The failed
  // package c never enters `packages`, so the average is a's 66.7 alone, and b is the skipped one.
  o.verbose = o.json = true;
  auto st = runTest(o);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "tests failed");
  EXPECT_EQ(out.str(),
            "{\n"
            "  \"passed\": 1,\n"
            "  \"failed\": 1,\n"
            "  \"skipped\": 1,\n"
            "  \"coverage\": 66.7,\n"
            "  \"exit_code\": 1,\n"
            "  \"failed_packages\": [\n"
            "    \"example.com/fixture/c\"\n"
            "  ]\n"
            "}\n");
}

TEST_F(GoTestRun, CoverageTableAndFilter) {
  nolk::testing::TempDir tmp;
  std::string dir = writeModule(tmp);
  std::ostringstream out;
  // -run TestUsed leaves c with no test to run, so it passes with 0.0%.
  auto o = opts(dir, &out);
  // Replaces the single "Coverage:" line with the table. The 0.0% on c's ok line counts, so the
  // average is (66.7 + 0.0) / 2 = 33.35, printed as 33.4%.
  o.coverage = true;
  o.run = "TestUsed";
  auto st = runTest(o);
  ASSERT_TRUE(st) << st.error().text() << out.str();
  EXPECT_EQ(out.str(),
            "Test: Running tests\n"
            "  Package: ./...\n"
            "  Filter:  TestUsed\n"
            "\n"
            "  ✓ 2 passed  ○ 1 skipped\n"
            "\n  Coverage by package:\n"
            "    a  66.7%\n"
            "    c  0.0%\n"
            "\n    Average33.4%\n"
            "\nPASS All tests passed\n");
}

TEST_F(GoTestRun, MissingGoToolFailsWithoutCounts) {
  nolk::testing::TempDir tmp;
  std::string dir = writeModule(tmp);
  // Stays in scope until the test ends, so both runs below search a folder without `go`. The
  // fixture looked for the tool earlier, under the normal path.
  nolk::testing::ScopedPath empty(tmp.Sub("empty"));
  std::ostringstream text, json;
  auto st = runTest(opts(dir, &text));
  auto jsonOpts = opts(dir, &json);
  jsonOpts.json = true;
  auto stJSON = runTest(jsonOpts);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "tests failed");
  // No counts means no summary line, so the blank line after the heading is followed directly by
  // the one that opens the verdict.
  EXPECT_EQ(text.str(), "Test: Running tests\n  Package: ./...\n\n\nFAIL Tests failed\n");
  ASSERT_FALSE(stJSON);
  EXPECT_EQ(json.str(),
            "{\n  \"passed\": 0,\n  \"failed\": 0,\n  \"skipped\": 0,\n  \"exit_code\": -1,\n"
            "  \"failed_packages\": []\n}\n");
}

// Needs neither the fixture nor an installed `go`, because runTest returns before it prints or
// starts the tool.
TEST(GoTestNoModule, FailsBeforePrinting) {
  nolk::testing::TempDir tmp;
  std::ostringstream out;
  auto st = runTest(opts(tmp.path(), &out));
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "no go.mod found - run from a Go project directory");
  EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace nolk::gotest
