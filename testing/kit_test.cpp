/*
 * Runs each helper of the test kit against the real thing: git repositories, child processes,
 * environment variables, std::cout, the file system and a loopback server. The tests share no
 * state; those that need files own a TempDir, declared first so that it outlives whatever works
 * inside it. Scoped helpers sit in inner blocks, so the checks after the block see what their
 * destructors put back.
 */
#include "testing/kit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "base/files.h"
#include "base/strings.h"
#include "proc/proc.h"

namespace nolk::testing {
namespace {

TEST(GitFixture, StatesAsAsked) {
  TempDir tmp;
  GitFixture git(tmp.path());
  std::string dir = git.Repo("r").Commit("a.txt").Push().Ahead(2).Behind(1).Modified("a.txt").Untracked("u.txt").Staged("s.txt").Build();
  // The @{u} ranges need the upstream that Push() sets. Two local commits and one fetched from
  // elsewhere leave the branch diverged, so the two directions count 2 and 1.
  EXPECT_EQ(git.Git(dir, {"rev-list", "--count", "@{u}..HEAD"}), "2\n");
  EXPECT_EQ(git.Git(dir, {"rev-list", "--count", "HEAD..@{u}"}), "1\n");
  EXPECT_EQ(git.Git(dir, {"status", "--porcelain"}), " M a.txt\nA  s.txt\n?? u.txt\n");
  std::string det = git.Repo("d").Commit("x").Detach().Build();
  EXPECT_EQ(git.Git(det, {"rev-parse", "--abbrev-ref", "HEAD"}), "HEAD\n");
}

TEST(FakeBin, RecordsCallsAndAnswers) {
  TempDir tmp;
  FakeBin bin(tmp.Sub("bin"));
  // The apostrophe would end a single-quoted shell string, and "warn" has no final newline; both
  // texts must still come back byte for byte.
  bin.Add("gh", {.stdout_text = "it's ok\n", .stderr_text = "warn", .exit_code = 4});
  proc::Options o;
  o.argv = {"gh", "release", "create", "v1 two"};
  o.env = {{"PATH", bin.PathEnv()}};
  auto c = proc::Run(o);
  EXPECT_EQ(c.out, "it's ok\n");
  EXPECT_EQ(c.err, "warn");
  EXPECT_EQ(c.exit_code, 4);
  EXPECT_EQ(bin.Calls("gh"), (std::vector<std::vector<std::string>>{{"release", "create", "v1 two"}}));
}

TEST(FakeBin, SearchPathHidesTheProgramsNolkLooksFor) {
  TempDir tmp;
  // "phpize" starts like a hidden name but must stay visible, so hiding everything that begins
  // with "php" would fail here.
  for (const char* name : {"php", "php8.2", "qemu-system-x86_64", "docker", "phpize", "host-tool"}) {
    tmp.Write(std::string("host/") + name, "#!/bin/sh\necho " + std::string(name) + "\n");
    ::chmod((tmp.path() + "/host/" + name).c_str(), 0755);
  }
  FakeBin bin(tmp.Sub("bin"));
  std::string path;
  {
    // PathEnv() reads the PATH in force when it is called, so the call has to happen inside this
    // scope; the string it returns is used after PATH is restored.
    ScopedPath host(tmp.path() + "/host");
    path = bin.PathEnv();
  }
  auto run = [&](const std::string& name) {
    proc::Options o;
    o.argv = {name};
    o.env = {{"PATH", path}};
    return proc::Run(o);
  };
  for (const char* name : {"php", "php8.2", "qemu-system-x86_64", "docker"}) {
    auto c = run(name);
    EXPECT_TRUE(c.status.error().Is(ErrorKind::kNotFound)) << name << ": " << c.ErrorText();
  }
  for (const char* name : {"phpize", "host-tool"}) EXPECT_EQ(run(name).out, std::string(name) + "\n");
}

TEST(ScopedEnv, RestoresEveryVariable) {
  ::setenv("NOLK_KIT_A", "old", 1);
  ::unsetenv("NOLK_KIT_B");
  {
    ScopedEnv env("NOLK_KIT_A", nullptr);
    env.Set("NOLK_KIT_B", std::string("new"));
    // A goes "old", unset, "twice". The end of the scope must bring back "old", not the unset
    // state in between, while B, unset before, must be removed rather than left empty.
    env.Set("NOLK_KIT_A", "twice");
    EXPECT_STREQ(std::getenv("NOLK_KIT_A"), "twice");
    EXPECT_STREQ(std::getenv("NOLK_KIT_B"), "new");
  }
  EXPECT_STREQ(std::getenv("NOLK_KIT_A"), "old");
  EXPECT_EQ(std::getenv("NOLK_KIT_B"), nullptr);
  ::unsetenv("NOLK_KIT_A");
}

TEST(CaptureStdout, TakesStdoutForTheScope) {
  std::streambuf* before = std::cout.rdbuf();
  {
    CaptureStdout out;
    std::cout << "seen";
    EXPECT_EQ(out.str(), "seen");
  }
  EXPECT_EQ(std::cout.rdbuf(), before);
}

TEST(WaitForFile, WakesOnTheWriteThatMakesItTrue) {
  TempDir tmp;
  std::string log = tmp.path() + "/later.log";
  // The file does not exist yet; a writer appends in two steps.
  std::thread writer([&] {
    WriteFile(log, "one\n");
    WriteFile(log, "one\ntwo\n");
  });
  // The predicate gets the whole text, so "one\n" alone keeps the wait going. EXPECT rather than
  // ASSERT lets a failure still reach join(); destroying a joinable thread would end the process.
  EXPECT_TRUE(WaitForFile(log, [](const std::string& t) { return t == "one\ntwo\n"; }));
  writer.join();
  EXPECT_TRUE(WaitForPath(log, std::chrono::milliseconds(0))) << "already there: no wait";
}

TEST(WaitForFile, GivesUpAtTheLimit) {
  TempDir tmp;
  EXPECT_FALSE(WaitForPath(tmp.path() + "/never", std::chrono::milliseconds(50)));
  // Nothing changes this file after the wait starts, so only the limit can end it.
  std::string f = tmp.Write("f", "x");
  EXPECT_FALSE(WaitForFile(
      f, [](const std::string& t) { return t == "y"; }, std::chrono::milliseconds(50)));
}

TEST(HttpServer, ServesAndRecords) {
  HttpServer srv;
  srv.On("GET", "/manifest.json", {.body = "{}", .content_type = "application/json"});
  srv.Start();
  auto out = Sh({"python3", "-c",
                 "import urllib.request,sys;print(urllib.request.urlopen(sys.argv[1]).read().decode())",
                 srv.Url() + "/manifest.json"});
  // The body is "{}"; the newline comes from Python's print.
  EXPECT_EQ(out, "{}\n");
  // ASSERT stops the test here on an empty list, before [0] is read.
  ASSERT_EQ(srv.Requests().size(), 1u);
  EXPECT_EQ(srv.Requests()[0].path, "/manifest.json");
}

}  // namespace
}  // namespace nolk::testing
