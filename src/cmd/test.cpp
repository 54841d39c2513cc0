// The test command: Go tests with a coverage report.
#include <fmt/format.h>

#include <memory>

#include "cmd/families.h"
#include "gotest/gotest.h"

namespace nolk::cmd {
namespace {

// An example line of a long description: the command, then its comment in
// a column.
std::string exampleLine(std::string_view command, std::string_view comment) {
  // The command is padded on the right to 33 characters, so the # signs line up under each other.
  // "nolk test" has 9 characters and gets 24 blanks. A longer command would not be cut but would
  // push its # to the right.
  return fmt::format("  {:<33}# {}", command, comment);
}

// The parameters include five bools and two strings, so the compiler accepts swapped arguments.
// Keep the order here the same as in the action's call in AddTestCommand.
Status runTest(bool verbose, bool coverage, bool short_, const std::string& pkg,
               const std::string& run, bool race, bool json) {
  gotest::TestOptions opts;
  opts.verbose = verbose;
  opts.coverage = coverage;
  opts.short_ = short_;
  opts.pkg = pkg;
  opts.run = run;
  opts.race = race;
  opts.json = json;
  return gotest::runTest(opts);
}

}  // namespace

void AddTestCommand(cli::App& app) {
  struct Flags {
    bool verbose = false, coverage = false, short_ = false, race = false, json = false;
    std::string pkg, run;
  };
  // The flag registrations below hold raw pointers into this struct. The copy of the shared_ptr in
  // the action keeps it alive after this function returns.
  auto f = std::make_shared<Flags>();
  auto& cmd = app.Root().AddCommand("test", "Run tests with coverage");
  // The text is a format string: it needs one {} for each exampleLine argument, and a literal
  // brace has to be doubled.
  cmd.LongDescription(fmt::format(
      "Runs Go tests with coverage reporting.\n"
      "\n"
      "Sets MACOSX_DEPLOYMENT_TARGET=26.0 to suppress linker warnings on macOS.\n"
      "\n"
      "Examples:\n{}\n{}\n{}\n{}\n{}\n{}\n{}\n{}",
      exampleLine("nolk test", "Run all tests with coverage summary"),
      exampleLine("nolk test --verbose", "Show test output as it runs"),
      exampleLine("nolk test --coverage", "Show detailed per-package coverage"),
      exampleLine("nolk test --pkg ./pkg/...", "Test specific packages"),
      exampleLine("nolk test --run TestName", "Run specific test by name"),
      exampleLine("nolk test --short", "Skip long-running tests"),
      exampleLine("nolk test --race", "Enable race detector"),
      exampleLine("nolk test --json", "Output JSON for CI/agents")));
  cmd.BoolFlag("verbose", "Show test output as it runs (-v)", &f->verbose);
  cmd.BoolFlag("coverage", "Show detailed per-package coverage", &f->coverage);
  cmd.BoolFlag("short", "Skip long-running tests (-short)", &f->short_);
  cmd.StringFlag("pkg", "Package pattern to test (default: ./...)", &f->pkg);
  cmd.StringFlag("run", "Run only tests matching this regex (-run)", &f->run);
  cmd.BoolFlag("race", "Enable race detector (-race)", &f->race);
  cmd.BoolFlag("json", "Output JSON for CI/agents", &f->json);
  // The fields are read when the action runs, not while the command is being set up, so the action
  // sees the values stored by then.
  cmd.Action([f] {
    return runTest(f->verbose, f->coverage, f->short_, f->pkg, f->run, f->race, f->json);
  });
}

}  // namespace nolk::cmd
