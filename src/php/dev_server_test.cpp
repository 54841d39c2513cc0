/*
 * Runs DevServer against throwaway Laravel projects whose service programs are small shell
 * scripts, so that real processes, signals and log files take part without PHP, Node or Redis.
 * Fixture builds the project and points PATH and HOME of the test process at its own folders; a
 * test then adds the marker files that make a service be detected before it calls Start. The
 * merged-log tests start nothing: they write log files first and let Attach build records over
 * them, so the expected text is known to the byte.
 */
#include "php/dev_server.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/files.h"
#include "proc/platform.h"
#include "testing/kit.h"

namespace nolk::php {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A Laravel project with fake service programs on a search path of their own.
struct Fixture {
  // Members are built in this order and destroyed in reverse: the folders below come out of tmp,
  // so tmp must stay first. A DevServer declared after the fixture is likewise gone before the
  // fixture is.
  nolk::testing::TempDir tmp;
  std::string dir = tmp.Sub("app");
  std::string home = tmp.Sub("home");
  nolk::testing::FakeBin bin{tmp.Sub("bin")};
  nolk::testing::ScopedEnv env;
  Fixture() {
    tmp.Write("app/artisan", "");
    tmp.Write("app/composer.json", R"({"require":{"laravel/framework":"^11"}})");
    // PATH will hold just the fakes' folder, so the scripts find sleep only because it is linked
    // in. Their exec puts sleep in place of the shell and keeps its process id. A call with
    // horizon:terminate as second argument exits at once, because stopping Horizon runs php a
    // second time.
    bin.Link({"sleep"});
    // Each program says who it is, then runs until stopped.
    for (const char* name : {"php", "npm", "redis-server"})
      bin.Add(name, {.script = std::string("[ \"$2\" = horizon:terminate ] && exit 0; echo \"") +
                               name + " $*\"; exec sleep 30"});
    bin.Add("redis-cli");
    // Programs installed on the machine must not be found: some tests depend on mkcert or npm
    // being absent.
    env.Set("PATH", bin.OnlyPathEnv());
    // Certificates go below HOME, so this keeps them out of the real home folder.
    env.Set("HOME", home);
  }
  Options opts() const {
    Options o;
    o.Dir = dir;
    return o;
  }
};

// Both overloads keep the order of their list, so a comparison with a literal vector checks the
// start order as well as the choice of services.
std::vector<std::string> names(const DevServer& dev) {
  std::vector<std::string> out;
  for (auto& s : dev.services()) out.push_back(s->Name());
  return out;
}

std::vector<std::string> names(const std::vector<ServiceStatus>& statuses) {
  std::vector<std::string> out;
  for (auto& s : statuses) out.push_back(s.Name);
  return out;
}

TEST(DevServerTest, StartsDetectedServicesInOrderAndStopsThem) {
  Fixture f;
  f.tmp.Write("app/vite.config.js", "");
  f.tmp.Write("app/config/horizon.php", "");
  f.tmp.Write("app/config/reverb.php", "");
  f.tmp.Write("app/.env", "REDIS_HOST=127.0.0.1\n");
  DevServer dev(f.opts());
  // The stop_source is a temporary that ends with this statement, which leaves a token that can no
  // longer be cancelled. Only Stop ends the services here.
  ASSERT_TRUE(dev.Start(std::stop_source().get_token(), f.opts()).has_value());
  auto statuses = dev.Status();
  EXPECT_EQ(names(statuses),
            (std::vector<std::string>{"FrankenPHP", "Vite", "Horizon", "Reverb", "Redis"}));
  // Taken while the services run and used after Stop as process group ids: each service leads a
  // group of its own, so a group without live members shows that its children are gone too.
  std::vector<int> pids;
  for (auto& s : statuses) {
    EXPECT_TRUE(s.Running) << s.Name;
    pids.push_back(s.PID);
  }
  auto again = dev.Start(std::stop_source().get_token(), f.opts());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text(), "dev server is already running");

  // Each fake has written its record once its log has its first line; a
  // stop before that could cut a record short.
  for (auto& s : dev.services()) {
    ASSERT_TRUE(nolk::testing::WaitForFile(s->LogPath(), [](const std::string& t) {
      return !t.empty();
    })) << s->LogPath();
  }
  ASSERT_TRUE(dev.Stop().has_value());
  for (auto& s : dev.Status()) EXPECT_FALSE(s.Running) << s.Name;
  for (int pid : pids) EXPECT_FALSE(proc::platform::GroupHasLiveMembers(pid));
  // Horizon's terminate command ran. Stop cancels the context first, which
  // kills every main process at once, so Redis is asked to shut down only
  // when its server had not yet been seen to end: at most once.
  auto php = f.bin.Calls("php");
  EXPECT_NE(
      std::find(php.begin(), php.end(), std::vector<std::string>{"artisan", "horizon:terminate"}),
      php.end());
  auto redis = f.bin.Calls("redis-cli");
  ASSERT_LE(redis.size(), 1u);
  if (!redis.empty()) {
    EXPECT_EQ(redis[0], (std::vector<std::string>{"-p", "6379", "shutdown", "nosave"}));
  }
  // Stopped services still answer: statuses and logs from their files.
  auto log = dev.Logs("Vite", false);
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(dev.Stop().has_value());
}

TEST(DevServerTest, SwitchesAndAskedServices) {
  Fixture f;
  f.tmp.Write("app/vite.config.ts", "");
  f.tmp.Write("app/config/horizon.php", "");
  {
    Options o = f.opts();
    o.NoVite = true;
    DevServer dev(o);
    ASSERT_TRUE(dev.Start(std::stop_source().get_token(), o).has_value());
    EXPECT_EQ(names(dev), (std::vector<std::string>{"FrankenPHP", "Horizon"}));
    EXPECT_TRUE(f.bin.Calls("npm").empty());
    ASSERT_TRUE(dev.Stop().has_value());
  }
  {
    Options o = f.opts();
    // An explicit list replaces detection: the Vite and Horizon files are there, yet only Redis
    // comes up. The name memcached matches no service and is dropped without an error.
    o.Services = {"memcached", "redis"};
    o.RedisPort = 6400;
    DevServer dev(o);
    ASSERT_TRUE(dev.Start(std::stop_source().get_token(), o).has_value());
    EXPECT_EQ(names(dev), (std::vector<std::string>{"Redis"}));
    EXPECT_EQ(dev.Status()[0].Port, 6400);
    ASSERT_TRUE(dev.Stop().has_value());
  }
}

TEST(DevServerTest, NotLaravelAndNeverStarted) {
  Fixture f;
  nolk::testing::TempDir other;
  // Built without a folder; the Dir passed to Start decides, and the error names that folder.
  DevServer dev({});
  auto st = dev.Start(std::stop_source().get_token(), {.Dir = other.path()});
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "not a Laravel project: " + other.path());
  DevServer idle(f.opts());
  EXPECT_TRUE(idle.Stop().has_value());
  EXPECT_TRUE(idle.Status().empty());
  // The refusal has to come before any program is run, and the fake php would have recorded a
  // call.
  EXPECT_TRUE(f.bin.Calls("php").empty());
}

TEST(DevServerTest, HTTPSWithoutDomainOrURLUsesLocalhost) {
  Fixture f;
  // The arguments are -cert-file, a path, -key-file, a path, so $2 and $4 receive the two files.
  // With any other first argument the script writes nothing and exits with status 1.
  f.bin.Add("mkcert", {.script = "[ \"$1\" = -cert-file ] && echo c >\"$2\" && echo k >\"$4\""});
  Options o = f.opts();
  o.HTTPS = true;
  DevServer dev(o);
  ASSERT_TRUE(dev.Start(std::stop_source().get_token(), o).has_value());
  std::string ssl = f.home + "/.nolk/ssl";
  auto mk = f.bin.Calls("mkcert");
  // The second call makes the certificate pair; the first is only counted.
  ASSERT_EQ(mk.size(), 2u);
  EXPECT_EQ(mk[1], (std::vector<std::string>{"-cert-file", ssl + "/localhost.pem", "-key-file",
                                             ssl + "/localhost-key.pem", "localhost", "localhost",
                                             "127.0.0.1", "::1"}));
  auto franken = dynamic_cast<FrankenPHPService*>(dev.services()[0].get());
  ASSERT_NE(franken, nullptr);
  auto argv = franken->CommandLine();
  // Comparing just the last three arguments leaves those before them free to change. Port 443 is
  // what HTTPSPort 0 stands for.
  EXPECT_EQ(
      std::vector<std::string>(argv.end() - 3, argv.end()),
      (std::vector<std::string>{"--https-port=443", "--https-certificate=" + ssl + "/localhost.pem",
                                "--https-certificate-key=" + ssl + "/localhost-key.pem"}));
  ASSERT_TRUE(dev.Stop().has_value());
}

TEST(DevServerTest, HTTPSFailureStartsNothing) {
  Fixture f;  // no mkcert
  Options o = f.opts();
  o.HTTPS = true;
  o.Domain = "app.test";
  DevServer dev(o);
  auto st = dev.Start(std::stop_source().get_token(), o);
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().text().starts_with("failed to setup SSL: mkcert is not installed."))
      << st.error().text();
  // Certificates are prepared before any service starts, so a failure there leaves no process
  // behind.
  EXPECT_TRUE(f.bin.Calls("php").empty());
}

// Vite is the second of three services and loses its program, which puts one service before the
// failure and one after it. Both must be down when Start returns, without a call to Stop.
TEST(DevServerTest, MissingProgramStopsTheOthers) {
  Fixture f;
  f.tmp.Write("app/vite.config.js", "");
  f.tmp.Write("app/config/reverb.php", "");
  ::unlink((f.bin.dir() + "/npm").c_str());
  DevServer dev(f.opts());
  // Start itself stops the other services on failure, so the shorter grace has to be set before
  // it.
  dev.SetStopGrace(1s);
  auto st = dev.Start(std::stop_source().get_token(), f.opts());
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(),
            "failed to start services: [Vite: failed to start Vite: exec: \"npm\": executable file "
            "not found in $PATH]");
  // A failed Start keeps its records, Vite's included, so index 0 is FrankenPHP and index 2 is
  // Reverb.
  auto statuses = dev.Status();
  ASSERT_EQ(names(statuses), (std::vector<std::string>{"FrankenPHP", "Vite", "Reverb"}));
  EXPECT_FALSE(statuses[0].Running);
  EXPECT_FALSE(statuses[2].Running);
  EXPECT_FALSE(proc::platform::GroupHasLiveMembers(statuses[0].PID));
  EXPECT_FALSE(proc::platform::GroupHasLiveMembers(statuses[2].PID));
  EXPECT_TRUE(dev.Stop().has_value()) << "not running: nothing to do";
}

TEST(DevServerTest, CancellingTheCallersContextKillsEveryChild) {
  Fixture f;
  f.tmp.Write("app/config/horizon.php", "");
  std::stop_source ctx;
  DevServer dev(f.opts());
  ASSERT_TRUE(dev.Start(ctx.get_token(), f.opts()).has_value());
  ctx.request_stop();
  // The fakes sleep for 30 seconds, so being down within 3 must come from the kill. The state is
  // polled because Status may show a child's end later than request_stop returns.
  auto end = Clock::now() + 3s;
  auto allDown = [&] {
    for (auto& s : dev.Status())
      if (s.Running) return false;
    return true;
  };
  while (!allDown() && Clock::now() < end) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(allDown());
  for (auto& s : dev.Status()) {
    ASSERT_TRUE(s.Error.has_value()) << s.Name;
    // This text tells SIGKILL from SIGTERM: cancelling the context gives no grace.
    EXPECT_EQ(s.Error->text(), "signal: killed");
  }
  EXPECT_TRUE(dev.Stop().has_value());
}

TEST(DevServerTest, LogsByExactName) {
  Fixture f;
  f.tmp.Write("app/vite.config.js", "");
  DevServer dev(f.opts());
  ASSERT_TRUE(dev.Start(std::stop_source().get_token(), f.opts()).has_value());
  EXPECT_TRUE(dev.Logs("Vite", false).has_value());
  auto lower = dev.Logs("vite", false);
  ASSERT_FALSE(lower.has_value());
  EXPECT_EQ(lower.error().text(), "service not found: vite");
  ASSERT_TRUE(dev.Stop().has_value());
}

// Two services with logs of their own, attached without starting anything.
struct AttachedFixture : Fixture {
  // Initialised after the Fixture base, so opts() already knows the project folder, and destroyed
  // before it.
  DevServer dev{opts()};
  AttachedFixture(const std::string& franken, const std::string& vite) {
    // The marker file gets Vite detected, while FrankenPHP needs none. Both logs must exist before
    // Attach, which builds its records over the files it finds.
    tmp.Write("app/vite.config.js", "");
    tmp.Write("app/.nolk/logs/frankenphp.log", franken);
    tmp.Write("app/.nolk/logs/vite.log", vite);
    EXPECT_TRUE(dev.Attach(opts()).has_value());
  }
};

// Only for streams opened without follow, since a followed one gives no eof until it is closed. A
// failed Read is recorded and ends the loop with the text so far.
std::string readToEnd(LogStream& s, size_t space = 512) {
  std::string out;
  std::vector<char> buf(space);
  for (;;) {
    auto r = s.Read(buf.data(), buf.size());
    EXPECT_TRUE(r.has_value());
    if (!r || r->eof) return out;
    out.append(buf.data(), r->n);
  }
}

TEST(DevServerTest, MergedLogsPrefixEveryLine) {
  AttachedFixture f("serving\r\nready\nhalf", "vite up\n");
  auto merged = f.dev.Logs("", false);
  ASSERT_TRUE(merged.has_value());
  // Whole lines come first, two from FrankenPHP and one from Vite. The unfinished "half" is held
  // back until the logs end and then gets a newline added. The \r before a \n passes through
  // unchanged.
  EXPECT_EQ(readToEnd(**merged),
            "[FrankenPHP] serving\r\n[FrankenPHP] ready\n[Vite] vite up\n[FrankenPHP] half\n");
  ASSERT_TRUE((*merged)->Close().has_value());
}

TEST(DevServerTest, MergedQuietLogs) {
  AttachedFixture f("", "");
  auto once = f.dev.Logs("", false);
  ASSERT_TRUE(once.has_value());
  char buf[256];
  auto r = (*once)->Read(buf, sizeof buf);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->eof);

  // Followed, a quiet log gives empty reads, never the end, until it is closed.
  auto followed = f.dev.Logs("", true);
  ASSERT_TRUE(followed.has_value());
  for (int i = 0; i < 2; ++i) {
    auto q = (*followed)->Read(buf, sizeof buf);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->n, 0u);
    EXPECT_FALSE(q->eof);
  }
  ASSERT_TRUE((*followed)->Close().has_value());
  // Reading after Close is allowed and reports eof, not an error.
  auto closed = (*followed)->Read(buf, sizeof buf);
  ASSERT_TRUE(closed.has_value());
  EXPECT_TRUE(closed->eof);
}

TEST(DevServerTest, FollowedMergedLogTakesAppendsToEveryLog) {
  AttachedFixture f("old\n", "");
  auto merged = f.dev.Logs("", true);
  ASSERT_TRUE(merged.has_value());
  std::string out;
  char buf[256];
  // Reads until enough bytes have come and then compares everything, so surplus text in the last
  // chunk fails too. Empty reads just go round again. An ASSERT in a lambda returns from the
  // lambda only, so the test itself continues after a failure here.
  auto readUntil = [&](const std::string& want) {
    while (out.size() < want.size()) {
      auto r = (*merged)->Read(buf, sizeof buf);
      ASSERT_TRUE(r.has_value());
      ASSERT_FALSE(r->eof);
      out.append(buf, r->n);
    }
    EXPECT_EQ(out, want);
    out.clear();
  };
  readUntil("[FrankenPHP] old\n");
  // The temporary stream is flushed and closed at the end of its statement, so the bytes are in
  // the file before the next read.
  std::ofstream(f.tmp.path() + "/app/.nolk/logs/vite.log", std::ios::app) << "v1\nv2\n";
  readUntil("[Vite] v1\n[Vite] v2\n");
  // A line written in two pieces is one line with one prefix.
  std::ofstream(f.tmp.path() + "/app/.nolk/logs/frankenphp.log", std::ios::app) << "a";
  std::ofstream(f.tmp.path() + "/app/.nolk/logs/frankenphp.log", std::ios::app) << "b\n";
  readUntil("[FrankenPHP] ab\n");
}

TEST(DevServerTest, LongLineKeepsOnePrefixHoweverSmallTheReads) {
  AttachedFixture f(std::string(4096, 'a') + "\n", "");
  for (bool follow : {false, true}) {
    auto merged = f.dev.Logs("", follow);
    ASSERT_TRUE(merged.has_value());
    // 4110 bytes in all: 13 of prefix, 4096 of text and the newline. With a 100-byte buffer that
    // takes at least 42 reads, and a prefix repeated on each read would break the comparison.
    std::string want = "[FrankenPHP] " + std::string(4096, 'a') + "\n";
    std::string out;
    char buf[100];
    // Counting bytes instead of waiting for eof lets one loop serve both modes.
    while (out.size() < want.size()) {
      auto r = (*merged)->Read(buf, sizeof buf);
      ASSERT_TRUE(r.has_value());
      ASSERT_FALSE(r->eof);
      ASSERT_LE(r->n, sizeof buf);
      out.append(buf, r->n);
    }
    EXPECT_EQ(out, want);
  }
}

TEST(DevServerTest, AttachedMergedLogTakesOnlyServicesWithLogs) {
  Fixture f;
  f.tmp.Write("app/vite.config.js", "");
  f.tmp.Write("app/config/horizon.php", "");
  f.tmp.Write("app/.nolk/logs/horizon.log", "h\n");
  DevServer dev(f.opts());
  ASSERT_TRUE(dev.Attach(f.opts()).has_value());
  // Attach keeps a record for each detected service, with or without a log. Asking for Vite's log
  // by name is then an error, while the merged log passes over it.
  EXPECT_EQ(names(dev), (std::vector<std::string>{"FrankenPHP", "Vite", "Horizon"}));
  EXPECT_EQ(dev.Logs("Vite", false).error().text(), "no log file available for Vite");
  EXPECT_TRUE(dev.Logs("Horizon", false).has_value());
  auto merged = dev.Logs("", false);
  ASSERT_TRUE(merged.has_value());
  char buf[64];
  auto r = (*merged)->Read(buf, sizeof buf);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(std::string(buf, r->n), "[Horizon] h\n");
  for (auto& s : dev.Status()) EXPECT_FALSE(s.Running);
}

}  // namespace
}  // namespace nolk::php
