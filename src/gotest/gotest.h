// `nolk test`: runs `go test -cover` in a Go project, reads the tool's text
// output and reports passed, failed and test-less packages with their
// coverage, as styled text or as a small JSON object.
//
//   nolk::gotest::TestOptions opts{.dir = cwd, .pkg = "./...", .coverage = true};
//   auto st = nolk::gotest::runTest(opts);   // "tests failed" after the report
//
// The parsing and printing steps are exposed for their tests; the command
// layer calls runTest only.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace nolk::gotest {

// One package line of the tool's output.
struct packageCoverage {
  std::string name;       // the import path
  double coverage = 0;    // percentage
  bool hasCov = false;    // a coverage value was taken for it
};

struct testResults {
  std::vector<packageCoverage> packages;  // in the order their lines were read
  int passed = 0;
  int failed = 0;
  int skipped = 0;
  double totalCov = 0;
  int covCount = 0;
  std::vector<std::string> failedPkgs;

  // totalCov / covCount, only when a value was taken.
  std::optional<double> average() const;
};

// Reading stops at a line of 65,536 bytes or more (before its line feed),
// as a 64 KiB line buffer would; the rest is neither filtered nor counted.
inline constexpr size_t kMaxLineBytes = 65535;

// Drops the macOS linker's "ld: warning:" lines and the "# <pkg>.test"
// headers that introduce them; joins the rest with "\n".
std::string filterLinkerWarnings(std::string_view text);

// Counts the tool's package lines (ok / FAIL / no test files) and takes the
// coverage values.
testResults parseTestOutput(std::string_view text);

// "81.2%" coloured by the unrounded value: >= 80 high, >= 50 medium, else low.
std::string formatCoverage(double coverage);

// Drops this program's module prefix, else its organisation's prefix, else
// all but the last path element.
std::string shortenPackageName(std::string_view name);

void printTestSummary(std::ostream& out, const testResults& results, bool showCoverage);
void printCoverageSummary(std::ostream& out, const testResults& results);
void printJSONResults(std::ostream& out, const testResults& results, int exitCode);

struct TestOptions {
  std::string dir;  // the project folder; empty means the working folder
  bool verbose = false;
  bool coverage = false;
  bool short_ = false;
  std::string pkg;  // empty means "./..."
  std::string run;
  bool race = false;
  bool json = false;
  std::ostream* out = nullptr;  // nullptr: std::cout
};

// The go test argv for the options: go test [-v] [-short] [-run P] [-race]
// -cover <pattern>.
std::vector<std::string> testArgs(const TestOptions& opts);

// Runs the tests and prints the report. Fails with
// "no go.mod found - run from a Go project directory" before printing
// anything, and with "tests failed" after the report when the tool did not
// exit 0 (also when it could not start).
Status runTest(const TestOptions& opts);

}  // namespace nolk::gotest
