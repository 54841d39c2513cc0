/*
 * Checks the services' command lines, child processes, logs and stops by running small fake
 * programs in place of the real ones. Tests that launch something build a Fixture, add scripts to
 * its bin folder, start a service and then wait for a marker in the log or a file before acting,
 * since the child runs concurrently with the test. The fakes' recorded calls show what was
 * launched, Status shows how the child ended, and elapsed time shows which path Stop took. Pure
 * command-line tests launch nothing, so their "/app" folder need not exist.
 */
#include "php/services.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/files.h"
#include "proc/platform.h"
#include "testing/kit.h"

namespace nolk::php {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A project folder with fake programs first on PATH (each test case runs
// in a process of its own, so setting PATH here stays local).
struct Fixture {
  // Member order matters: dir and bin are made from tmp, and env from bin. Destruction runs in
  // reverse, so PATH's guard goes before the folders it refers to.
  nolk::testing::TempDir tmp;
  std::string dir = tmp.Sub("app");
  nolk::testing::FakeBin bin{tmp.Sub("bin")};
  nolk::testing::ScopedEnv env{"PATH", bin.PathEnv()};
  // Takes the lower-case file name, not the display name: the service named "FrankenPHP" logs to
  // frankenphp.log.
  std::string log(const std::string& name) const { return dir + "/.nolk/logs/" + name + ".log"; }
};

// Waits until a process's state (which no file tells) holds or the limit
// passes; the limit only bounds a failure.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = 20s) {
  auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last check after the deadline, for a condition that came true during the final sleep.
  return pred();
}

// For unfollowed logs: a followed one answers 0 bytes without eof when quiet, so this loop would
// not end. A read error fails the test and returns what was gathered so far.
std::string readAll(LogStream& s) {
  std::string out;
  char buf[256];
  for (;;) {
    auto got = s.Read(buf, sizeof buf);
    EXPECT_TRUE(got.has_value());
    if (!got || got->eof) return out;
    out.append(buf, got->n);
  }
}

TEST(ServicesTest, FrankenPHPCommandLine) {
  // The three HTTPS arguments appear together or not at all: the flag and both files are needed. A
  // lone certificate, or files and a port without the flag, give the plain command.
  struct Case {
    const char* desc;
    FrankenPHPOptions opts;
    std::vector<std::string> want;
  } cases[] = {
      {"defaults",
       {},
       {"php", "artisan", "octane:start", "--server=frankenphp", "--port=8000",
        "--no-interaction"}},
      {"https without key file",
       {.Port = 9000, .HTTPS = true, .CertFile = "/c.pem"},
       {"php", "artisan", "octane:start", "--server=frankenphp", "--port=9000",
        "--no-interaction"}},
      {"https with both files",
       {.HTTPS = true, .CertFile = "/c.pem", .KeyFile = "/k.pem"},
       {"php", "artisan", "octane:start", "--server=frankenphp", "--port=8000", "--no-interaction",
        "--https-port=443", "--https-certificate=/c.pem", "--https-certificate-key=/k.pem"}},
      {"files without https",
       {.HTTPSPort = 8443, .CertFile = "/c.pem", .KeyFile = "/k.pem"},
       {"php", "artisan", "octane:start", "--server=frankenphp", "--port=8000",
        "--no-interaction"}},
  };
  for (auto& c : cases)
    EXPECT_EQ(FrankenPHPService("/app", c.opts).CommandLine(), c.want) << c.desc;
}

// Yarn takes the script name directly, without "run"; a manager the service does not know, here
// deno, falls back to npm.
TEST(ServicesTest, ViteCommandLineByPackageManager) {
  struct Case {
    const char* pm;
    std::vector<std::string> want;
  } cases[] = {
      {"bun", {"bun", "run", "dev"}}, {"pnpm", {"pnpm", "run", "dev"}}, {"yarn", {"yarn", "dev"}},
      {"npm", {"npm", "run", "dev"}}, {"deno", {"npm", "run", "dev"}},
  };
  for (auto& c : cases)
    EXPECT_EQ(ViteService("/app", {.PackageManager = c.pm}).CommandLine(), c.want) << c.pm;

  nolk::testing::TempDir tmp;
  tmp.Write("yarn.lock", "");
  // No manager is given, so the yarn.lock in the project folder decides.
  ViteService detected(tmp.path(), {});
  EXPECT_EQ(detected.CommandLine(), (std::vector<std::string>{"yarn", "dev"}));
  // The port is reported although the command line above carries none.
  EXPECT_EQ(detected.Status().Port, 5173);
}

TEST(ServicesTest, RedisCommandLineAndPorts) {
  // "--daemonize no" keeps the server in the foreground, so the child that was started is the
  // server itself and its signals and exit status can be observed.
  EXPECT_EQ(RedisService("/app", {}).CommandLine(),
            (std::vector<std::string>{"redis-server", "--port", "6379", "--daemonize", "no"}));
  // redis-server accepts a config file only as its first argument; the options after it override
  // the file's settings, so port 6380 wins over one set there.
  EXPECT_EQ(
      RedisService("/app", {.Port = 6380, .ConfigFile = "/r.conf"}).CommandLine(),
      (std::vector<std::string>{"redis-server", "/r.conf", "--port", "6380", "--daemonize", "no"}));
  EXPECT_EQ(HorizonService("/app").Status().Port, 0);
  EXPECT_EQ(ReverbService("/app", {}).Status().Port, 8080);
  EXPECT_EQ(FrankenPHPService("/app", {}).Status().Name, "FrankenPHP");
}

TEST(ServicesTest, StartRunsInProjectFolderWithLogAndStops) {
  Fixture f;
  // pwd reveals the working directory. exec replaces the shell with sleep under the same PID, so
  // SIGTERM ends the child directly; the 30 seconds bound a leftover.
  f.bin.Add("php", {.script = "pwd; echo \"out $*\"; echo err >&2; exec sleep 30"});
  ReverbService reverb(f.dir, {.Port = 8081});
  // The temporary stop_source is gone after this statement, so its token can never be stopped:
  // this child ends by Stop or by itself, not by cancellation.
  ASSERT_TRUE(reverb.Start(std::stop_source().get_token()).has_value());
  auto st = reverb.Status();
  EXPECT_TRUE(st.Running);
  EXPECT_GT(st.PID, 0);
  EXPECT_EQ(st.Port, 8081);
  // "err" is the script's last output, so once it is there the whole log can be compared exactly.
  ASSERT_TRUE(eventually(
      [&] { return nolk::testing::ReadFile(f.log("reverb")).find("err\n") != std::string::npos; }));
  EXPECT_EQ(f.bin.Calls("php"),
            (std::vector<std::vector<std::string>>{{"artisan", "reverb:start", "--port=8081"}}));
  EXPECT_EQ(nolk::testing::ReadFile(f.log("reverb")),
            f.dir + "\nout artisan reverb:start --port=8081\nerr\n");
  // The child leads a process group of its own.
  EXPECT_EQ(::getpgid(st.PID), st.PID);

  auto start = Clock::now();
  ASSERT_TRUE(reverb.Stop().has_value());
  // Two seconds is well below the default grace of 5 s, so a Stop that slept through the grace
  // would fail here.
  EXPECT_LT(Clock::now() - start, 2s) << "a child that ends on SIGTERM lets Stop return at once";
  EXPECT_FALSE(reverb.Status().Running);
  // Running is false as soon as Stop returns, but the exit error is polled for, as it may be
  // recorded slightly later.
  EXPECT_TRUE(eventually([&] { return reverb.Status().Error.has_value(); }));
  auto after = reverb.Status();
  ASSERT_TRUE(after.Error.has_value());
  // A requested stop still leaves the signal as the error, and the PID stays that of the ended
  // child.
  EXPECT_EQ(after.Error->text(), "signal: terminated");
  EXPECT_EQ(after.PID, st.PID);
}

TEST(ServicesTest, MissingProgramLeavesEmptyLogAndError) {
  Fixture f;
  // Replaces the whole search path, so a real php installed on the machine cannot be found either.
  f.env.Set("PATH", f.bin.OnlyPathEnv());
  FrankenPHPService franken(f.dir, {});
  EXPECT_EQ(franken.Logs(false).error().text(), "no log file available for FrankenPHP");
  auto st = franken.Start(std::stop_source().get_token());
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(),
            "failed to start FrankenPHP: exec: \"php\": executable file not found in $PATH");
  // The log file is created before the launch fails, which is why Logs refuses before Start but
  // succeeds after it.
  EXPECT_TRUE(base::IsFile(f.log("frankenphp")));
  EXPECT_EQ(nolk::testing::ReadFile(f.log("frankenphp")), "");
  auto status = franken.Status();
  EXPECT_FALSE(status.Running);
  EXPECT_EQ(status.PID, 0);
  ASSERT_TRUE(status.Error.has_value());
  // Status keeps the bare cause; the "failed to start" prefix belongs to Start's return value
  // alone.
  EXPECT_EQ(status.Error->text(), "exec: \"php\": executable file not found in $PATH");
  // After a failed start the (empty) log opens.
  auto log = franken.Logs(false);
  ASSERT_TRUE(log.has_value());
  EXPECT_EQ(readAll(**log), "");
  EXPECT_TRUE(franken.Stop().has_value());
}

TEST(ServicesTest, LogFolderCannotBeMade) {
  Fixture f;
  // A regular file in the way makes mkdir fail even for root, which a permission change would not.
  nolk::testing::WriteFile(f.dir + "/.nolk", "a file where the folder belongs");
  HorizonService horizon(f.dir);
  auto st = horizon.Start(std::stop_source().get_token());
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().text().starts_with("failed to create log directory: mkdir "))
      << st.error().text();
  // The folder is made before the launch, so a failure there means no program ran.
  EXPECT_TRUE(f.bin.Calls("php").empty());
}

TEST(ServicesTest, SecondStartFailsAndLeavesLog) {
  Fixture f;
  f.bin.Add("npm", {.script = "echo first run; exec sleep 30"});
  ViteService vite(f.dir, {});
  ASSERT_TRUE(vite.Start(std::stop_source().get_token()).has_value());
  // The line must be in the log before the second Start, or the check below could not tell an
  // untouched log from a truncated one.
  ASSERT_TRUE(nolk::testing::WaitForFile(f.log("vite"),
                                         [](const std::string& t) { return t == "first run\n"; }));
  auto again = vite.Start(std::stop_source().get_token());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text(), "Vite is already running");
  // The refusal has to come before the log is opened, because a start truncates it.
  EXPECT_EQ(nolk::testing::ReadFile(f.log("vite")), "first run\n");
  EXPECT_EQ(f.bin.Calls("npm").size(), 1u);
  (void)vite.Stop();
}

TEST(ServicesTest, RestartTruncatesLog) {
  Fixture f;
  // Counts runs outside the log: a truncated log looks the same after one run or two, while this
  // file grows from "x\n" to "x\nx\n". The script appends here after its echo, so the log line is
  // already written when the count changes.
  std::string runs = f.tmp.path() + "/runs";
  f.bin.Add("npm", {.script = "echo run; echo x >> " + runs + "; exec sleep 30"});
  ViteService vite(f.dir, {});
  ASSERT_TRUE(vite.Start(std::stop_source().get_token()).has_value());
  auto ran = [&](const char* want) {
    return nolk::testing::WaitForFile(runs, [&](const std::string& t) { return t == want; });
  };
  ASSERT_TRUE(ran("x\n"));
  (void)vite.Stop();
  ASSERT_TRUE(vite.Start(std::stop_source().get_token()).has_value());
  EXPECT_TRUE(vite.Status().Running);
  // Once the second run has written its line, the log holds that line alone.
  ASSERT_TRUE(ran("x\nx\n"));
  EXPECT_EQ(nolk::testing::ReadFile(f.log("vite")), "run\n");
  (void)vite.Stop();
}

TEST(ServicesTest, ChildIgnoringTermIsKilledAfterGrace) {
  Fixture f;
  // One fake plays both roles: called with horizon:terminate as second argument it exits at once,
  // otherwise it is the server. An ignored signal stays ignored in child processes, so its sleeps
  // survive SIGTERM too.
  f.bin.Add("php", {.script = "[ \"$2\" = horizon:terminate ] && exit 0; trap '' TERM; echo ready; "
                              "while :; do sleep 0.05; done"});
  HorizonService horizon(f.dir);
  ASSERT_TRUE(horizon.Start(std::stop_source().get_token()).has_value());
  // "ready" follows the trap; a SIGTERM sent before it would simply end the child and no grace
  // would be measured.
  ASSERT_TRUE(nolk::testing::WaitForFile(f.log("horizon"),
                                         [](const std::string& t) { return t == "ready\n"; }));
  int pid = horizon.Status().PID;
  auto start = Clock::now();
  ASSERT_TRUE(horizon.Stop().has_value());
  auto took = Clock::now() - start;
  // The default grace is 5000 ms; 100 ms of slack below absorbs timing differences, and the upper
  // bound shows that SIGKILL followed promptly.
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, 7s);
  // horizon:terminate ran first, in the project folder.
  auto calls = f.bin.Calls("php");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], (std::vector<std::string>{"artisan", "horizon:terminate"}));
  EXPECT_TRUE(eventually([&] { return !proc::platform::GroupHasLiveMembers(pid); }));
  EXPECT_TRUE(eventually([&] { return horizon.Status().Error.has_value(); }));
  EXPECT_EQ(horizon.Status().Error->text(), "signal: killed");
}

TEST(ServicesTest, CancellingTheContextKillsTheChildsWholeGroup) {
  Fixture f;
  // The child leaves a grandchild that ignores SIGTERM in its group.
  f.bin.Add("php", {.script = "(trap '' TERM; exec sleep 30) & echo $! > " + f.tmp.path() +
                              "/grandchild.pid; while :; do sleep 0.05; done"});
  FrankenPHPService franken(f.dir, {});
  std::stop_source ctx;
  ASSERT_TRUE(franken.Start(ctx.get_token()).has_value());
  int pid = franken.Status().PID;
  // The file shows that the grandchild was launched, so the group has a second member when the
  // context stops.
  ASSERT_TRUE(nolk::testing::WaitForPath(f.tmp.path() + "/grandchild.pid"));
  ctx.request_stop();
  ASSERT_TRUE(eventually([&] { return !franken.Status().Running; }));
  ASSERT_TRUE(franken.Status().Error.has_value());
  EXPECT_EQ(franken.Status().Error->text(), "signal: killed");
  // Checked before Stop is called, so the grandchild's end must come from the cancellation.
  EXPECT_TRUE(eventually([&] { return !proc::platform::GroupHasLiveMembers(pid); }));
  auto start = Clock::now();
  ASSERT_TRUE(franken.Stop().has_value());
  EXPECT_LT(Clock::now() - start, 1s) << "nothing left to wait for";
}

TEST(ServicesTest, AHangingHelperIsKilledAfterItsLimit) {
  Fixture f;
  // The helper writes its own PID and then execs sleep, which keeps that PID, so the number names
  // the hanging process itself.
  std::string helperPid = f.tmp.path() + "/helper.pid";
  f.bin.Add("php", {.script = "[ \"$2\" = horizon:terminate ] && { echo $$ > " + helperPid +
                              "; exec sleep 30; }; echo ready; exec sleep 30"});
  HorizonService horizon(f.dir);
  ASSERT_TRUE(horizon.Start(std::stop_source().get_token()).has_value());
  ASSERT_TRUE(nolk::testing::WaitForFile(f.log("horizon"),
                                         [](const std::string& t) { return t == "ready\n"; }));
  auto start = Clock::now();
  ASSERT_TRUE(horizon.Stop().has_value());
  auto took = Clock::now() - start;
  // With a limit of 3 s, Stop must take between 2.9 s and 5 s. The server ends on SIGTERM, so
  // nearly all of that is the helper's time.
  EXPECT_GE(took, baseService::kHelperLimit - 100ms);
  EXPECT_LT(took, baseService::kHelperLimit + 2s);
  int pid = std::stoi(nolk::testing::ReadFile(helperPid));
  // Signal 0 delivers nothing and just tests that the PID exists. It would still succeed on an
  // unreaped zombie, so failure shows both the kill and the reaping.
  EXPECT_NE(::kill(pid, 0), 0) << "the helper was killed and reaped";
  EXPECT_FALSE(horizon.Status().Running);
}

TEST(ServicesTest, HurryEndsAStopAtOnce) {
  Fixture f;
  std::string helperPid = f.tmp.path() + "/helper.pid";
  // A helper that hangs and a server that ignores SIGTERM: without a hurry
  // the stop would take the helper's limit and the whole grace.
  f.bin.Add("php", {.script = "[ \"$2\" = horizon:terminate ] && { echo $$ > " + helperPid +
                              "; exec sleep 30; }; trap '' TERM; echo ready; "
                              "while :; do sleep 0.05; done"});
  HorizonService horizon(f.dir);
  // Separate from the context given to Start: stopping it kills nothing by itself but shortens a
  // stop.
  std::stop_source hurry;
  horizon.SetHurry(hurry.get_token());
  ASSERT_TRUE(horizon.Start(std::stop_source().get_token()).has_value());
  int pid = horizon.Status().PID;
  ASSERT_TRUE(nolk::testing::WaitForFile(f.log("horizon"),
                                         [](const std::string& t) { return t == "ready\n"; }));
  auto start = Clock::now();
  // Stop blocks on the hanging helper, so it runs on its own thread while this one triggers the
  // hurry.
  std::thread stopper([&] { (void)horizon.Stop(); });
  // Waits for the trailing newline as well, so the PID parsed later is not a partial number.
  ASSERT_TRUE(eventually([&] {
    return base::IsFile(helperPid) && nolk::testing::ReadFile(helperPid).ends_with("\n");
  }));
  hurry.request_stop();
  stopper.join();
  // Unhurried, this would take about 3 s for the helper plus 5 s of grace; staying under 3 s shows
  // that both waits were cut short.
  EXPECT_LT(Clock::now() - start, baseService::kHelperLimit);
  EXPECT_NE(::kill(std::stoi(nolk::testing::ReadFile(helperPid)), 0), 0);
  EXPECT_TRUE(eventually([&] { return !proc::platform::GroupHasLiveMembers(pid); }));

  // A later stop is hurried from the start: no grace for a child ignoring SIGTERM.
  ASSERT_TRUE(horizon.Start(std::stop_source().get_token()).has_value());
  pid = horizon.Status().PID;
  ASSERT_TRUE(nolk::testing::WaitForFile(f.log("horizon"),
                                         [](const std::string& t) { return t == "ready\n"; }));
  start = Clock::now();
  // A stop request cannot be withdrawn, so the token set earlier still applies to this second
  // child.
  ASSERT_TRUE(horizon.Stop().has_value());
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_TRUE(eventually([&] { return !proc::platform::GroupHasLiveMembers(pid); }));
}

TEST(ServicesTest, ExitFailureShowsInStatus) {
  Fixture f;
  f.bin.Add("php", {.stdout_text = "boom\n", .exit_code = 3});
  ReverbService reverb(f.dir, {});
  ASSERT_TRUE(reverb.Start(std::stop_source().get_token()).has_value());
  ASSERT_TRUE(eventually([&] { return !reverb.Status().Running; }));
  ASSERT_TRUE(reverb.Status().Error.has_value());
  // An ordinary exit reports its code; death by a signal reads "signal: ..." instead.
  EXPECT_EQ(reverb.Status().Error->text(), "exit status 3");
  EXPECT_TRUE(reverb.Stop().has_value());
}

TEST(ServicesTest, RedisShutdownOnlyWhileItsServerRuns) {
  Fixture f;
  f.bin.Add("redis-cli");
  f.bin.Add("redis-server", {.script = "exec sleep 30"});
  RedisService redis(f.dir, {.Port = 6390});
  ASSERT_TRUE(redis.Start(std::stop_source().get_token()).has_value());
  // Its record is whole once the fake has moved on to its own work.
  ASSERT_TRUE(eventually([&] { return f.bin.Calls("redis-server").size() == 1; }));
  // The fake redis-cli just records its call, so the server is still running afterwards and Stop
  // has to end it by signal.
  ASSERT_TRUE(redis.Stop().has_value());
  EXPECT_EQ(f.bin.Calls("redis-cli"),
            (std::vector<std::vector<std::string>>{{"-p", "6390", "shutdown", "nosave"}}));
  EXPECT_EQ(f.bin.Calls("redis-server"),
            (std::vector<std::vector<std::string>>{{"--port", "6390", "--daemonize", "no"}}));

  // A server that has already exited gets no shutdown command.
  f.bin.Add("redis-server", {.exit_code = 1});
  RedisService gone(f.dir, {.Port = 6391});
  ASSERT_TRUE(gone.Start(std::stop_source().get_token()).has_value());
  ASSERT_TRUE(eventually([&] { return !gone.Status().Running; }));
  ASSERT_TRUE(gone.Stop().has_value());
  // Both services share the fake's call record, so a count still at 1 means the second Stop ran no
  // redis-cli.
  EXPECT_EQ(f.bin.Calls("redis-cli").size(), 1u);
}

TEST(ServicesTest, FollowedLogDeliversOldThenNewLines) {
  Fixture f;
  // Gate for the third line: the script holds it back until this file exists, so it is certain to
  // be appended after the first two were read.
  std::string go = f.tmp.path() + "/go";
  f.bin.Add("npm", {.script = "echo one; echo two; while [ ! -e " + go +
                              " ]; do sleep 0.01; done; echo three; exec sleep 30"});
  ViteService vite(f.dir, {});
  ASSERT_TRUE(vite.Start(std::stop_source().get_token()).has_value());
  ASSERT_TRUE(nolk::testing::WaitForFile(f.log("vite"),
                                         [](const std::string& t) { return t == "one\ntwo\n"; }));
  auto log = vite.Logs(true);
  ASSERT_TRUE(log.has_value());
  std::string got;
  char buf[64];
  auto end = Clock::now() + 5s;
  while (got != "one\ntwo\nthree\n" && Clock::now() < end) {
    // Opens the gate only after both old lines arrived through the stream. Writing the file again
    // on a later pass changes nothing.
    if (got == "one\ntwo\n") nolk::testing::WriteFile(go, "");
    // May return 0 bytes after waiting up to kFollowWait, so the loop polls without spinning.
    auto r = (*log)->Read(buf, sizeof buf);
    ASSERT_TRUE(r.has_value());
    ASSERT_FALSE(r->eof) << "a followed log never ends";
    got.append(buf, r->n);
  }
  EXPECT_EQ(got, "one\ntwo\nthree\n");
  ASSERT_TRUE((*log)->Close().has_value());
  // Close turns a followed stream into an ended one: reading on gives eof, not an error.
  auto after = (*log)->Read(buf, sizeof buf);
  ASSERT_TRUE(after.has_value());
  EXPECT_TRUE(after->eof);
  (void)vite.Stop();
}

TEST(ServicesTest, FollowedQuietLogSleepsAbout100ms) {
  nolk::testing::TempDir tmp;
  std::string path = tmp.Write("x.log", "");
  // OpenLog needs just a path, so the wait can be timed without a service or child.
  auto log = OpenLog(path, true);
  ASSERT_TRUE(log.has_value());
  char buf[16];
  auto start = Clock::now();
  auto r = (*log)->Read(buf, sizeof buf);
  auto took = Clock::now() - start;
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->n, 0u);
  EXPECT_FALSE(r->eof);
  // kFollowWait is 100 ms: 5 ms of slack below, and a generous margin above for a loaded machine.
  EXPECT_GE(took, 95ms);
  EXPECT_LT(took, 400ms);
  EXPECT_EQ(OpenLog(tmp.path() + "/none.log", false).error().text(),
            "failed to open log file: open " + tmp.path() + "/none.log: no such file or directory");
}

}  // namespace
}  // namespace nolk::php
