/*
 * Turns an options record into a command line for a formatter, analyser or test runner and runs it
 * in the project folder. Format, Analyse and RunTests share one path: copy the options, resolve
 * the folder, choose the tool, build a ToolCommand and pass it to run. Detectors and builders only
 * look at the disk, so a command can be examined without starting a process.
 */
#include "php/quality.h"

#include <sys/stat.h>

#include "base/files.h"
#include "base/paths.h"
#include "proc/proc.h"

namespace nolk::php {
namespace {

bool exists(const std::string& dir, std::string_view rel) {
  struct stat st;
  return ::stat(base::Join({dir, rel}).c_str(), &st) == 0;
}

// The project's vendor/bin copy of the program when it has one, else the bare name.
std::string vendorOr(const std::string& dir, const std::string& name) {
  std::string path = base::Join({dir, "vendor", "bin", name});
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? path : name;
}

// A format without Coverage adds nothing. The plain flag comes from the caller because Pest and
// PHPUnit spell it differently.
void coverageArgs(const TestOptions& o, std::vector<std::string>* args, const char* plain) {
  if (!o.Coverage) return;
  if (o.CoverageFormat == "html") {
    args->insert(args->end(), {"--coverage-html", "coverage"});
  } else if (o.CoverageFormat == "clover") {
    args->insert(args->end(), {"--coverage-clover", "coverage.xml"});
  } else {
    args->push_back(plain);
  }
}

// Shared by both runners; pest selects the flags that differ. Parallel adds an argument for Pest
// alone, as for PHPUnit it changes the program instead. Each group gets its own --group pair, so
// {"a", "b"} becomes --group a --group b.
void filterAndGroups(const TestOptions& o, std::vector<std::string>* args, bool pest) {
  if (!o.Filter.empty()) args->insert(args->end(), {"--filter", o.Filter});
  if (pest && o.Parallel) args->push_back("--parallel");
  coverageArgs(o, args, pest ? "--coverage" : "--coverage-text");
  for (const auto& g : o.Groups) args->insert(args->end(), {"--group", g});
}

Result<std::string> projectDir(const std::string& given) {
  return base::DirOrWorkingDir(given);
}

// The program goes in as argv[0] with its arguments after it, each a separate element, so a path
// or filter containing spaces stays one argument. With terminalInput false the tool reads end of
// input at once rather than waiting for a key.
Status run(std::stop_token stop, const std::string& dir, const ToolCommand& cmd, std::ostream* out,
           bool terminalInput) {
  proc::Options o;
  o.argv.push_back(cmd.program);
  o.argv.insert(o.argv.end(), cmd.args.begin(), cmd.args.end());
  o.dir = dir;
  o.stop = std::move(stop);
  o.in = terminalInput ? proc::Input::kInherit : proc::Input::kNull;
  return proc::RunTo(std::move(o), out).status;
}

}  // namespace

// Leaves type untouched when it returns false, as DetectAnalyser does.
bool DetectFormatter(const std::string& dir, FormatterType* type) {
  if (exists(dir, "pint.json") || exists(dir, "vendor/bin/pint")) {
    *type = "pint";
    return true;
  }
  return false;
}

// A Larastan folder alone is not enough: a phpstan config or binary must be present first, and
// only then does Larastan change the name. Both vendor folders are accepted.
bool DetectAnalyser(const std::string& dir, AnalyserType* type) {
  if (!exists(dir, "phpstan.neon") && !exists(dir, "phpstan.neon.dist") &&
      !exists(dir, "vendor/bin/phpstan"))
    return false;
  *type = exists(dir, "vendor/larastan/larastan") || exists(dir, "vendor/nunomaduro/larastan")
              ? "larastan"
              : "phpstan";
  return true;
}

TestRunner DetectTestRunner(const std::string& dir) {
  return exists(dir, "tests/Pest.php") ? "pest" : "phpunit";
}

namespace internal {

ToolCommand buildPintCommand(const FormatOptions& o) {
  ToolCommand c{vendorOr(o.Dir, "pint"), {}};
  // Without Fix, Pint only reports style problems and leaves the files as they are.
  if (!o.Fix) c.args.push_back("--test");
  if (o.Diff) c.args.push_back("--diff");
  c.args.insert(c.args.end(), o.Paths.begin(), o.Paths.end());
  return c;
}

ToolCommand buildPHPStanCommand(const AnalyseOptions& o) {
  ToolCommand c{vendorOr(o.Dir, "phpstan"), {"analyse"}};
  // Level 0 cannot be requested explicitly, because it means that no --level is passed; 9 gives
  // --level 9.
  if (o.Level > 0) c.args.insert(c.args.end(), {"--level", std::to_string(o.Level)});
  if (!o.Memory.empty()) c.args.insert(c.args.end(), {"--memory-limit", o.Memory});
  c.args.insert(c.args.end(), o.Paths.begin(), o.Paths.end());
  return c;
}

ToolCommand buildPestCommand(const TestOptions& o) {
  ToolCommand c{vendorOr(o.Dir, "pest"), {}};
  filterAndGroups(o, &c.args, true);
  return c;
}

// Starts from phpunit and swaps in ParaTest only if the project has its own copy; a ParaTest on
// the search path is not considered.
ToolCommand buildPHPUnitCommand(const TestOptions& o) {
  ToolCommand c{vendorOr(o.Dir, "phpunit"), {}};
  // ParaTest takes PHPUnit's arguments; without it a parallel run is a plain one.
  if (o.Parallel && exists(o.Dir, "vendor/bin/paratest"))
    c.program = base::Join({o.Dir, "vendor", "bin", "paratest"});
  filterAndGroups(o, &c.args, false);
  return c;
}

}  // namespace internal

Status Format(std::stop_token stop, const FormatOptions& given) {
  FormatOptions opts = given;
  auto dir = projectDir(opts.Dir);
  if (!dir) return dir.error();
  // The resolved folder must be stored before detection and building, since both look for files
  // under opts.Dir and run starts the tool there.
  opts.Dir = *dir;
  FormatterType type;
  if (!DetectFormatter(opts.Dir, &type))
    return Error("no formatter found (install Laravel Pint: composer require laravel/pint --dev)");
  return run(std::move(stop), opts.Dir, internal::buildPintCommand(opts), opts.Output, false);
}

Status Analyse(std::stop_token stop, const AnalyseOptions& given) {
  AnalyseOptions opts = given;
  auto dir = projectDir(opts.Dir);
  if (!dir) return dir.error();
  opts.Dir = *dir;
  // Filled by the detector but not used for the command: Larastan and PHPStan both run as phpstan.
  AnalyserType type;
  if (!DetectAnalyser(opts.Dir, &type))
    return Error(
        "no static analyser found (install PHPStan: composer require phpstan/phpstan --dev)");
  return run(std::move(stop), opts.Dir, internal::buildPHPStanCommand(opts), opts.Output, false);
}

Status RunTests(std::stop_token stop, const TestOptions& given) {
  TestOptions opts = given;
  auto dir = projectDir(opts.Dir);
  if (!dir) return dir.error();
  opts.Dir = *dir;
  // There is no "not found" error of its own here, as the detector falls back to phpunit; a
  // missing program shows up when run tries to start it.
  ToolCommand cmd = DetectTestRunner(opts.Dir) == "pest" ? internal::buildPestCommand(opts)
                                                         : internal::buildPHPUnitCommand(opts);
  // Tests alone get the terminal as input, so an interactive debugger or prompt inside a test can
  // be answered.
  return run(std::move(stop), opts.Dir, cmd, opts.Output, true);
}

}  // namespace nolk::php
