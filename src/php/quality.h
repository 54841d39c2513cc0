// The project's own quality tools: Laravel Pint, PHPStan (or Larastan, run
// through phpstan) and the Pest or PHPUnit test runners (ParaTest for
// parallel PHPUnit). Detection picks the tool; the project's vendor/bin copy
// is preferred to one on the search path.
//
//   auto st = nolk::php::RunTests(stop, {.Dir = dir, .Filter = "UserTest"});
//   if (!st) return nolk::Wrap(st.error(), "tests failed");   // "exit status 1"
#pragma once

#include <iosfwd>
#include <stop_token>
#include <string>
#include <vector>

#include "errors/error.h"

namespace nolk::php {

using FormatterType = std::string;  // "pint"
using AnalyserType = std::string;   // "phpstan", "larastan"
using TestRunner = std::string;     // "pest", "phpunit"

struct FormatOptions {
  std::string Dir;  // empty: the working folder
  bool Fix = false;
  bool Diff = false;
  std::vector<std::string> Paths;
  std::ostream* Output = nullptr;  // null: standard output
};

struct AnalyseOptions {
  std::string Dir;
  int Level = 0;  // 0 or less: the tool's own setting
  std::vector<std::string> Paths;
  std::string Memory;  // empty: the tool's own limit
  std::ostream* Output = nullptr;
};

struct TestOptions {
  std::string Dir;
  std::string Filter;
  bool Parallel = false;
  bool Coverage = false;
  std::string CoverageFormat;  // "html", "clover", anything else plain
  std::vector<std::string> Groups;
  std::ostream* Output = nullptr;
};

// A program and its arguments.
struct ToolCommand {
  std::string program;
  std::vector<std::string> args;
};

// "pint" when pint.json or vendor/bin/pint exists.
bool DetectFormatter(const std::string& dir, FormatterType* type);
// "larastan" or "phpstan" when a phpstan.neon(.dist) or vendor/bin/phpstan exists.
bool DetectAnalyser(const std::string& dir, AnalyserType* type);
// "pest" when tests/Pest.php exists, else "phpunit".
TestRunner DetectTestRunner(const std::string& dir);

// Each runs the tool in the project folder and returns its exit error
// ("exit status N") or start failure. Format and Analyse fail first when no
// tool is found.
Status Format(std::stop_token stop, const FormatOptions& opts);
Status Analyse(std::stop_token stop, const AnalyseOptions& opts);
Status RunTests(std::stop_token stop, const TestOptions& opts);

namespace internal {
ToolCommand buildPintCommand(const FormatOptions& opts);
ToolCommand buildPHPStanCommand(const AnalyseOptions& opts);
ToolCommand buildPestCommand(const TestOptions& opts);
ToolCommand buildPHPUnitCommand(const TestOptions& opts);
}  // namespace internal

}  // namespace nolk::php
