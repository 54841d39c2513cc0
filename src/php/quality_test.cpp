/*
 * Checks tool detection, the exact arguments built, and real runs against fake programs. The first
 * two tests need only files in a temporary folder, since detectors and builders start nothing.
 * RunToolTest puts a folder of fakes at the front of PATH, and those fakes write what they
 * observe, such as their folder or standard input, to files that the test reads back.
 */
#include "php/quality.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "testing/kit.h"

namespace nolk::php {
namespace {

using Args = std::vector<std::string>;

TEST(DetectToolsTest, Rules) {
  nolk::testing::TempDir tmp;
  FormatterType f;
  AnalyserType a;
  // An empty folder has neither formatter nor analyser, yet still has a test runner, because
  // phpunit is the fallback.
  EXPECT_FALSE(DetectFormatter(tmp.path(), &f));
  EXPECT_FALSE(DetectAnalyser(tmp.path(), &a));
  EXPECT_EQ(DetectTestRunner(tmp.path()), "phpunit");

  // Each marker is the less obvious one: a config without a vendor binary, the .dist name, and the
  // second of the two Larastan folders.
  tmp.Write("pint.json", "{}");
  tmp.Write("phpstan.neon.dist", "");
  tmp.Sub("vendor/nunomaduro/larastan");
  tmp.Write("tests/Pest.php", "<?php");
  ASSERT_TRUE(DetectFormatter(tmp.path(), &f));
  EXPECT_EQ(f, "pint");
  ASSERT_TRUE(DetectAnalyser(tmp.path(), &a));
  EXPECT_EQ(a, "larastan");
  EXPECT_EQ(DetectTestRunner(tmp.path()), "pest");
  // Larastan runs through phpstan; without a vendor copy that is the bare name.
  EXPECT_EQ(internal::buildPHPStanCommand({.Dir = tmp.path()}).program, "phpstan");
  EXPECT_EQ(internal::buildPintCommand({.Dir = tmp.path()}).program, "pint");
}

TEST(BuildCommandsTest, Arguments) {
  nolk::testing::TempDir tmp;
  const std::string d = tmp.path();
  // Default options must check and not rewrite, so --test is there until Fix is set.
  EXPECT_EQ(internal::buildPintCommand({.Dir = d}).args, (Args{"--test"}));
  EXPECT_EQ(internal::buildPintCommand({.Dir = d, .Fix = true}).args, (Args{}));
  EXPECT_EQ(internal::buildPintCommand({.Dir = d, .Diff = true, .Paths = {"app", "tests"}}).args,
            (Args{"--test", "--diff", "app", "tests"}));

  EXPECT_EQ(internal::buildPHPStanCommand({.Dir = d, .Level = 0}).args, (Args{"analyse"}));
  EXPECT_EQ(
      internal::buildPHPStanCommand({.Dir = d, .Level = 9, .Paths = {"src"}, .Memory = "2G"}).args,
      (Args{"analyse", "--level", "9", "--memory-limit", "2G", "src"}));

  // CoverageFormat stays empty, which selects the plain flag: --coverage for Pest, --coverage-text
  // for PHPUnit.
  TestOptions all{
      .Dir = d, .Filter = "UserTest", .Parallel = true, .Coverage = true, .Groups = {"slow"}};
  EXPECT_EQ(internal::buildPestCommand(all).args,
            (Args{"--filter", "UserTest", "--parallel", "--coverage", "--group", "slow"}));
  // Parallel is set but leaves no trace, neither here nor in the program name, because the folder
  // has no ParaTest yet.
  EXPECT_EQ(internal::buildPHPUnitCommand(all).args,
            (Args{"--filter", "UserTest", "--coverage-text", "--group", "slow"}));
  EXPECT_EQ(internal::buildPHPUnitCommand(all).program, "phpunit");

  TestOptions html{.Dir = d, .Coverage = true, .CoverageFormat = "html"};
  EXPECT_EQ(internal::buildPestCommand(html).args, (Args{"--coverage-html", "coverage"}));
  TestOptions clover{.Dir = d, .Coverage = true, .CoverageFormat = "clover"};
  EXPECT_EQ(internal::buildPHPUnitCommand(clover).args,
            (Args{"--coverage-clover", "coverage.xml"}));

  // Empty files are enough, as the builders test for existence and not for the right to execute.
  // The order of the two writes matters: the first check needs phpunit present while paratest is
  // still absent.
  tmp.Write("vendor/bin/phpunit", "");
  EXPECT_EQ(internal::buildPHPUnitCommand({.Dir = d, .Parallel = true}).program,
            d + "/vendor/bin/phpunit");
  tmp.Write("vendor/bin/paratest", "");
  EXPECT_EQ(internal::buildPHPUnitCommand({.Dir = d, .Parallel = true}).program,
            d + "/vendor/bin/paratest");
  EXPECT_EQ(internal::buildPHPUnitCommand({.Dir = d, .Parallel = true}).args, (Args{}));
  // With both copies in place, a run that is not parallel must still choose phpunit.
  EXPECT_EQ(internal::buildPHPUnitCommand({.Dir = d}).program, d + "/vendor/bin/phpunit");
}

class RunToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fakes come first so they win over installed tools; the system folders stay because the
    // scripts call readlink and basename.
    env_.Set("PATH", bin_.dir() + ":/usr/bin:/bin");
  }
  nolk::testing::TempDir tmp_;
  // Built from tmp_, so it must be declared after it: members are initialised in declaration
  // order.
  nolk::testing::FakeBin bin_{tmp_.Sub("bin")};
  nolk::testing::ScopedEnv env_;
};

TEST_F(RunToolTest, RunsInTheProjectAndPassesTheExitStatusOn) {
  std::string project = tmp_.Sub("app");
  tmp_.Write("app/pint.json", "{}");
  // The script sends pwd to a file, which keeps the captured output equal to stdout_text alone.
  bin_.Add("pint", {.stdout_text = "  FAIL  1 file\n",
                    .exit_code = 1,
                    .script = "pwd >" + tmp_.path() + "/cwd"});
  std::ostringstream out;
  auto st = Format({}, {.Dir = project, .Output = &out});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "exit status 1");
  EXPECT_EQ(out.str(), "  FAIL  1 file\n");
  // The project is a subfolder of tmp_, so this tells the project folder apart from the one the
  // test itself runs in.
  EXPECT_EQ(nolk::testing::ReadFile(tmp_.path() + "/cwd"), project + "\n");
}

TEST_F(RunToolTest, MissingToolsAndPrograms) {
  std::string project = tmp_.Sub("app");
  auto noPint = Format({}, {.Dir = project});
  ASSERT_FALSE(noPint);
  EXPECT_EQ(noPint.error().text(),
            "no formatter found (install Laravel Pint: composer require laravel/pint --dev)");
  auto noStan = Analyse({}, {.Dir = project});
  ASSERT_FALSE(noStan);
  EXPECT_EQ(noStan.error().text(),
            "no static analyser found (install PHPStan: composer require phpstan/phpstan --dev)");
  // The config file satisfies detection while no pint program exists, so the failure now comes
  // from the start and not from DetectFormatter.
  tmp_.Write("app/pint.json", "{}");
  auto notOnPath = Format({}, {.Dir = project});
  ASSERT_FALSE(notOnPath);
  EXPECT_EQ(notOnPath.error().text(), "exec: \"pint\": executable file not found in $PATH");
}

TEST_F(RunToolTest, OnlyTestsReadTheTerminal) {
  std::string project = tmp_.Sub("app");
  tmp_.Write("app/phpstan.neon", "");
  // Each fake reports what its standard input is.
  std::string probe = "readlink /proc/self/fd/0 >" + tmp_.path() + "/stdin-$(basename $0)";
  // Both fakes share one script; basename $0 gives each its own result file, stdin-phpstan and
  // stdin-phpunit.
  bin_.Add("phpstan", {.script = probe});
  bin_.Add("phpunit", {.script = probe});
  std::ostringstream out;
  ASSERT_TRUE(Analyse({}, {.Dir = project, .Output = &out}));
  // Without tests/Pest.php in the project, this reaches the phpunit fake.
  ASSERT_TRUE(RunTests({}, {.Dir = project, .Output = &out}));
  EXPECT_EQ(nolk::testing::ReadFile(tmp_.path() + "/stdin-phpstan"), "/dev/null\n");
  char self[256] = {0};
  // The expected value is whatever the test process has as its own input, so the check also holds
  // where no terminal is attached. readlink adds no end mark; the zeroed buffer and the byte held
  // back supply it.
  ssize_t n = ::readlink("/proc/self/fd/0", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  EXPECT_EQ(nolk::testing::ReadFile(tmp_.path() + "/stdin-phpunit"), std::string(self) + "\n");
}

}  // namespace
}  // namespace nolk::php
