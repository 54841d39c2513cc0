/*
 * Runs `go test` in a project folder and turns its text output into counts, coverage figures and a
 * report. runTest builds the argv, runs the tool with its output teed or captured, joins both
 * streams, drops linker noise and has the remaining lines parsed into a testResults. The printers
 * read only that struct, while the tool's exit code travels beside it and alone decides the
 * returned status. Coverage on a line of its own is assigned by position, so the order of the
 * tool's lines matters.
 */
#include "gotest/gotest.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <iostream>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "base/services.h"
#include "proc/proc.h"
#include "term/palette.h"

namespace nolk::gotest {
namespace {

using term::testCovHighStyle;
using term::testCovLowStyle;
using term::testCovMedStyle;
using term::testDimStyle;
using term::testFailStyle;
using term::testHeaderStyle;
using term::testPassStyle;
using term::testSkipStyle;

// The lines a 64 KiB line reader yields: without "\n" (and one trailing
// "\r"), stopping at the first line too long for the buffer.
std::vector<std::string_view> scanLines(std::string_view text) {
  // The views point into `text`, so the caller's buffer has to outlive them; both callers copy
  // what they keep into a std::string.
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    // Measured before the "\r" is stripped. A line of 65,535 bytes still passes; one of 65,536
    // ends the whole reading, not just that line.
    if (end - pos > kMaxLineBytes) break;
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return lines;
}

// Go's strconv.ParseFloat for the digit-and-dot texts the patterns take; 0
// when the text is not one number ("1.2.3", ".").
double parseNumber(const std::string& s) {
  if (s.empty()) return 0;
  char* end = nullptr;
  // strtod sets errno only on failure, so a value left over from an earlier call would otherwise
  // turn a good number into 0.
  errno = 0;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || errno != 0) return 0;
  return v;
}

const RE2& passRe() {
  static const RE2 re(R"(^ok\s+(\S+)\s+(?:[\d.]+s|\(cached\))(?:\s+coverage:\s+([\d.]+)%)?)");
  return re;
}
// Needs a name after FAIL at the start of the line, so neither a bare "FAIL" nor "--- FAIL: TestX
// (0.00s)" counts as a failed package.
const RE2& failRe() {
  static const RE2 re(R"(^FAIL\s+(\S+))");
  return re;
}
const RE2& noTestsRe() {
  static const RE2 re(R"(^\?\s+(\S+)\s+\[no test files\])");
  return re;
}
// Not anchored to the line start, unlike the other three, so parseTestOutput has to try it last;
// tried earlier it would swallow the ok lines that carry coverage.
const RE2& coverageRe() {
  static const RE2 re(R"(coverage:\s+([\d.]+)%)");
  return re;
}

// Keeps covCount equal to the number of packages with hasCov set, and totalCov equal to the sum of
// their values. It may run only once per package: callers pass a new one or one whose hasCov is
// still false.
void takeCoverage(testResults& r, packageCoverage& p, double value) {
  p.coverage = value;
  p.hasCov = true;
  r.totalCov += value;
  r.covCount++;
}

}  // namespace

std::optional<double> testResults::average() const {
  if (covCount <= 0) return std::nullopt;
  return totalCov / covCount;
}

std::string filterLinkerWarnings(std::string_view text) {
  std::string out;
  // Tracks the first kept line instead of testing `out` for emptiness, because a kept empty line
  // leaves `out` empty and still needs a separator after it.
  bool first = true;
  for (std::string_view line : scanLines(text)) {
    if (line.starts_with("ld: warning:")) continue;
    if (line.starts_with("# ") && line.ends_with(".test")) continue;
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

// Each line counts at most once, under the first pattern that matches. Only ok lines add to
// `packages`, so failed and test-less packages stay out of the coverage table; `failed` always
// equals failedPkgs.size(), with repeated names counted again.
testResults parseTestOutput(std::string_view text) {
  testResults r;
  for (std::string_view line : scanLines(text)) {
    std::string name, cov;
    if (RE2::PartialMatch(line, passRe(), &name, &cov)) {
      packageCoverage p{.name = name};
      // A 0.0% on the ok line itself is taken and lowers the average, unlike a loose zero further
      // down.
      if (!cov.empty()) takeCoverage(r, p, parseNumber(cov));
      r.packages.push_back(std::move(p));
      r.passed++;
    } else if (RE2::PartialMatch(line, failRe(), &name)) {
      r.failed++;
      r.failedPkgs.push_back(name);
    } else if (RE2::PartialMatch(line, noTestsRe(), &name)) {
      r.skipped++;
    } else if (RE2::PartialMatch(line, coverageRe(), &cov)) {
      double value = parseNumber(cov);
      if (value <= 0) continue;
      // A loose value belongs to the latest package still without one.
      for (auto it = r.packages.rbegin(); it != r.packages.rend(); ++it) {
        if (!it->hasCov) {
          takeCoverage(r, *it, value);
          break;
        }
      }
    }
  }
  return r;
}

std::string formatCoverage(double coverage) {
  std::string text = fmt::format("{:.1f}%", coverage);
  if (coverage >= 80) return testCovHighStyle.Render(text);
  if (coverage >= 50) return testCovMedStyle.Render(text);
  return testCovLowStyle.Render(text);
}

std::string shortenPackageName(std::string_view name) {
  const std::string module = fmt::format("{}/brennik/nolk/", services::kSourceHost);
  const std::string org = fmt::format("{}/brennik/", services::kSourceHost);
  // The longer prefix goes first: the organisation's prefix matches these names too and would
  // leave "nolk/pkg/build" instead of "pkg/build".
  if (name.starts_with(module)) return std::string(name.substr(module.size()));
  if (name.starts_with(org)) return std::string(name.substr(org.size()));
  size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return std::string(name);
  return std::string(name.substr(slash + 1));
}

void printTestSummary(std::ostream& out, const testResults& r, bool showCoverage) {
  if (r.passed + r.failed > 0) {
    out << fmt::format("  {} {} passed", testPassStyle.Render(term::kMarkDone), r.passed);
    if (r.failed > 0) {
      out << fmt::format("  {} {} failed", testFailStyle.Render(term::kMarkFail), r.failed);
    }
    if (r.skipped > 0) {
      out << fmt::format("  {} {} skipped", testSkipStyle.Render(term::kMarkPending), r.skipped);
    }
    out << "\n";
  }
  if (!r.failedPkgs.empty()) {
    out << "\n  Failed packages:\n";
    for (const auto& name : r.failedPkgs) {
      out << fmt::format("    {} {}\n", testFailStyle.Render(term::kMarkFail), name);
    }
  }
  if (showCoverage) {
    printCoverageSummary(out, r);
  } else if (auto avg = r.average()) {
    out << fmt::format("\n  Coverage: {}\n", formatCoverage(*avg));
  }
}

void printCoverageSummary(std::ostream& out, const testResults& r) {
  if (r.packages.empty()) return;
  out << fmt::format("\n  {}\n", testHeaderStyle.Render("Coverage by package:"));
  std::vector<packageCoverage> sorted = r.packages;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.name < b.name; });
  size_t width = 0;
  // Covers packages without a coverage row too. As no name is longer than `width`, the unsigned
  // subtraction in the rows below cannot wrap.
  for (const auto& p : sorted) width = std::max(width, shortenPackageName(p.name).size());
  for (const auto& p : sorted) {
    if (!p.hasCov) continue;
    std::string name = shortenPackageName(p.name);
    out << fmt::format("    {}{}{}\n", name, std::string(width - name.size() + 2, ' '),
                       formatCoverage(p.coverage));
  }
  if (auto avg = r.average()) {
    // "Average" has 7 letters and the values start at width + 2, hence width - 5: a width of 9
    // gives 4 spaces. Below 5 the unsigned result would wrap to a huge count, so the padding is 0.
    size_t pad = width >= 5 ? width - 5 : 0;
    out << fmt::format("\n    {}{}{}\n", testHeaderStyle.Render("Average"), std::string(pad, ' '),
                       formatCoverage(*avg));
  }
}

void printJSONResults(std::ostream& out, const testResults& r, int exitCode) {
  out << "{\n";
  out << fmt::format("  \"passed\": {},\n", r.passed);
  out << fmt::format("  \"failed\": {},\n", r.failed);
  out << fmt::format("  \"skipped\": {},\n", r.skipped);
  if (auto avg = r.average()) out << fmt::format("  \"coverage\": {:.1f},\n", *avg);
  out << fmt::format("  \"exit_code\": {},\n", exitCode);
  if (r.failedPkgs.empty()) {
    out << "  \"failed_packages\": []\n";
  } else {
    out << "  \"failed_packages\": [\n";
    for (size_t i = 0; i < r.failedPkgs.size(); i++) {
      out << fmt::format("    {}{}\n", Quote(r.failedPkgs[i]),
                         i + 1 < r.failedPkgs.size() ? "," : "");
    }
    out << "  ]\n";
  }
  out << "}\n";
}

std::vector<std::string> testArgs(const TestOptions& opts) {
  std::vector<std::string> argv = {"go", "test"};
  if (opts.verbose) argv.push_back("-v");
  if (opts.short_) argv.push_back("-short");
  if (!opts.run.empty()) {
    argv.push_back("-run");
    argv.push_back(opts.run);
  }
  if (opts.race) argv.push_back("-race");
  // Passed even when opts.coverage is false, because the short summary prints the average as well.
  argv.push_back("-cover");
  argv.push_back(opts.pkg.empty() ? "./..." : opts.pkg);
  return argv;
}

namespace {

// What one run of the tool left behind: both streams and the exit code
// (-1 when it did not start, ended by a signal or failed without a status).
struct ToolRun {
  std::string out, err;
  int exitCode = -1;
};

int exitCodeOf(const proc::Completion& c) {
  if (c.ok()) return 0;
  if (c.signal != 0) return -1;
  return c.exit_code;
}

// Verbose runs show go test's output as it comes and keep it for the summary.
ToolRun runTeed(proc::Options opts) {
  std::cout.flush();
  opts.out = proc::Output::kTee;
  opts.err = proc::Output::kTee;
  auto c = proc::Run(opts);
  return {.out = std::move(c.out), .err = std::move(c.err), .exitCode = exitCodeOf(c)};
}

ToolRun runCaptured(proc::Options opts) {
  opts.out = proc::Output::kCapture;
  opts.err = proc::Output::kCapture;
  auto c = proc::Run(opts);
  return {.out = std::move(c.out), .err = std::move(c.err), .exitCode = exitCodeOf(c)};
}

}  // namespace

Status runTest(const TestOptions& opts) {
  std::ostream& out = opts.out ? *opts.out : std::cout;
  auto wd = base::DirOrWorkingDir(opts.dir);
  if (!wd) return wd.error();
  const std::string& dir = *wd;
  if (!base::Exists(base::Join({dir, "go.mod"}))) {
    return Errorf("no go.mod found - run from a Go project directory");
  }
  // Repeats the default used in testArgs; the two must agree, or the heading names a pattern other
  // than the one run.
  std::string pattern = opts.pkg.empty() ? "./..." : opts.pkg;

  if (!opts.json) {
    out << fmt::format("{} Running tests\n", testHeaderStyle.Render("Test:"));
    out << fmt::format("  Package: {}\n", testDimStyle.Render(pattern));
    if (!opts.run.empty()) out << fmt::format("  Filter:  {}\n", testDimStyle.Render(opts.run));
    out << "\n";
  }
  out.flush();

  proc::Options popts{
      .argv = testArgs(opts),
      .dir = dir,
      .env = {{"MACOSX_DEPLOYMENT_TARGET", "26.0"}},
  };
  // JSON wins over verbose, so that the tool's streamed text does not mix with the object. The
  // argv still holds -v, since testArgs does not look at `json`.
  ToolRun run = (opts.verbose && !opts.json) ? runTeed(std::move(popts)) : runCaptured(std::move(popts));

  // The added line feed keeps an unterminated last line of stdout from merging with the first line
  // of stderr; the empty line it may create matches no pattern. With stdout read first, an
  // overlong line there cuts off stderr as well.
  testResults results = parseTestOutput(filterLinkerWarnings(run.out + "\n" + run.err));

  if (opts.json) {
    printJSONResults(out, results, run.exitCode);
    if (run.exitCode == 0) return Ok();
    return Errorf("tests failed");
  }
  if (!opts.verbose) {
    printTestSummary(out, results, opts.coverage);
  } else if (opts.coverage) {
    out << "\n";
    printCoverageSummary(out, results);
  }
  // The counts have no say here: a tool that did not start leaves `failed` at 0 but has exit code
  // -1.
  if (run.exitCode == 0) {
    out << fmt::format("\n{} All tests passed\n", testPassStyle.Render("PASS"));
    return Ok();
  }
  out << fmt::format("\n{} Tests failed\n", testFailStyle.Render("FAIL"));
  return Errorf("tests failed");
}

}  // namespace nolk::gotest
