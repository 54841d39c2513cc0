// php test, php fmt and php analyse: the project's own quality tools.
#include <iostream>
#include <memory>
#include <stop_token>
#include <utility>
#include <vector>

#include "cmd/php.h"
#include "php/project.h"
#include "php/quality.h"
#include "base/files.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

using term::dimStyle;
using term::successStyle;

struct PHPTestFlags {
  bool parallel = false, coverage = false;
  std::string filter, group;
};

struct PHPFmtFlags {
  bool fix = false, diff = false;
};

struct PHPAnalyseFlags {
  int level = 0;
  std::string memory;
};

// The working folder, which must hold composer.json.
Result<std::string> phpProject() {
  // The three actions call this first, so outside a PHP project they stop before printing a
  // headline or starting a tool. A failure to get the working folder is passed on with its own
  // error.
  auto dir = base::WorkingDir();
  if (!dir) return dir.error();
  if (!php::IsPHPProject(*dir)) return Error("not a PHP project (missing composer.json)");
  return dir;
}

// Binds the flags to shared storage that the action keeps alive through its copy of f, then copies
// them into the library's options when the command runs.
void addPHPTestCommand(cli::Command& php) {
  auto f = std::make_shared<PHPTestFlags>();
  auto& cmd = php.AddCommand("test", "Run PHP tests (PHPUnit/Pest)");
  cmd.LongDescription(
      "Run PHP tests using PHPUnit or Pest.\n\n"
      "Auto-detects Pest if tests/Pest.php exists, otherwise uses PHPUnit.\n\n"
      "Examples:\n" +
      cli::Examples({{"nolk php test", "Run all tests"},
                     {"nolk php test --parallel", "Run tests in parallel"},
                     {"nolk php test --coverage", "Run with coverage"},
                     {"nolk php test --filter UserTest", "Filter by test name"}}));
  cmd.BoolFlag("parallel", "Run tests in parallel", &f->parallel);
  cmd.BoolFlag("coverage", "Generate code coverage", &f->coverage);
  cmd.StringFlag("filter", "Filter tests by name pattern", &f->filter);
  cmd.StringFlag("group", "Run only tests in specified group", &f->group);
  cmd.Action([f]() -> Status {
    auto dir = phpProject();
    if (!dir) return dir.error();
    // The runner is detected here only to name it in the headline. The options below carry the
    // folder and not the runner, so RunTests has to settle on one itself.
    std::cout << dimStyle.Render("PHP:") << " Running tests with " << php::DetectTestRunner(*dir)
              << "\n\n";
    php::TestOptions opts;
    opts.Dir = *dir;
    opts.Filter = f->filter;
    opts.Parallel = f->parallel;
    opts.Coverage = f->coverage;
    // The flag holds a single name while the library takes a list. Without this test a missing
    // flag would be passed on as one group with an empty name.
    if (!f->group.empty()) opts.Groups = {f->group};
    if (auto st = php::RunTests(std::stop_token{}, opts); !st)
      return Wrap(st.error(), "tests failed");
    return Ok();
  });
}

void addPHPFmtCommand(cli::Command& php) {
  auto f = std::make_shared<PHPFmtFlags>();
  auto& cmd = php.AddCommand("fmt", "Format PHP code with Laravel Pint");
  cmd.LongDescription(
      "Format PHP code using Laravel Pint.\n\n"
      "Examples:\n" +
      cli::Examples({{"nolk php fmt", "Check formatting (dry-run)"},
                     {"nolk php fmt --fix", "Auto-fix formatting issues"},
                     {"nolk php fmt --diff", "Show diff of changes"}}));
  cmd.BoolFlag("fix", "Auto-fix formatting issues", &f->fix);
  cmd.BoolFlag("diff", "Show diff of changes", &f->diff);
  // Arguments are known only when the action runs, so the lambda keeps a reference to the command
  // that AddCommand returned. That command must stay at the same address for as long as the action
  // can be called.
  cmd.Action([f, &cmd]() -> Status {
    auto dir = phpProject();
    if (!dir) return dir.error();
    // Has no value until DetectFormatter succeeds, so it must not be read on the failing path.
    php::FormatterType type;
    if (!php::DetectFormatter(*dir, &type))
      return Error(
          "no formatter found (install Laravel Pint: composer require laravel/pint --dev)");
    // The fix flag also selects the wording, here and in the messages below: without it the run
    // only checks, and the texts must not claim that code was changed.
    std::cout << dimStyle.Render("PHP:") << " " << (f->fix ? "Formatting" : "Checking")
              << " code with " << type << "\n\n";
    php::FormatOptions opts;
    opts.Dir = *dir;
    opts.Fix = f->fix;
    opts.Diff = f->diff;
    // Positional arguments become the paths to format; with none, the list is passed on empty.
    opts.Paths = cmd.Args();
    // In check mode an error from Format is reported as formatting issues, in fix mode as a failed
    // run.
    if (auto st = php::Format(std::stop_token{}, opts); !st)
      return Wrap(st.error(), f->fix ? "formatting failed" : "formatting issues found");
    std::cout << "\n"
              << successStyle.Render("Done:")
              << (f->fix ? " Code formatted successfully\n" : " No formatting issues found\n");
    return Ok();
  });
}

// The action follows the same steps as fmt: project check, tool detection, headline, options, run.
void addPHPAnalyseCommand(cli::Command& php) {
  auto f = std::make_shared<PHPAnalyseFlags>();
  auto& cmd = php.AddCommand("analyse", "Run PHPStan static analysis");
  cmd.LongDescription(
      "Run PHPStan or Larastan static analysis.\n\n"
      "Auto-detects Larastan if installed, otherwise uses PHPStan.\n\n"
      "Examples:\n" +
      cli::Examples({{"nolk php analyse", "Run analysis"},
                     {"nolk php analyse --level 9", "Run at max strictness"},
                     {"nolk php analyse --memory 2G", "Increase memory limit"}}));
  cmd.IntFlag("level", "PHPStan analysis level (0-9)", &f->level);
  cmd.StringFlag("memory", "Memory limit (e.g., 2G)", &f->memory);
  cmd.Action([f, &cmd]() -> Status {
    auto dir = phpProject();
    if (!dir) return dir.error();
    php::AnalyserType type;
    // Detection comes before the headline, so a missing tool yields only the install hint. As in
    // fmt, type is filled in by this call.
    if (!php::DetectAnalyser(*dir, &type))
      return Error(
          "no static analyser found (install PHPStan: composer require phpstan/phpstan --dev)");
    std::cout << dimStyle.Render("PHP:") << " Running static analysis with " << type << "\n\n";
    php::AnalyseOptions opts;
    opts.Dir = *dir;
    opts.Level = f->level;
    opts.Memory = f->memory;
    opts.Paths = cmd.Args();
    // Whatever error Analyse returns is wrapped in this text, with the cause kept inside it; the
    // closing line below is reached only on success.
    if (auto st = php::Analyse(std::stop_token{}, opts); !st)
      return Wrap(st.error(), "analysis found issues");
    std::cout << "\n" << successStyle.Render("Done:") << " No issues found\n";
    return Ok();
  });
}

}  // namespace

// The order here is the order in which the commands join the group: test, fmt, analyse.
void addPHPQualityCommands(cli::Command& php) {
  addPHPTestCommand(php);
  addPHPFmtCommand(php);
  addPHPAnalyseCommand(php);
}

}  // namespace nolk::cmd
