/*
 * Tests LinuxKitManager with real processes and log files but without starting a VM. Apart from
 * the images that Run must refuse, the tests put records straight into the State and then call
 * Stop, List, Exec or Logs on them. The fixture and the manager share one State, so changes show
 * up directly, and the file is loaded again only where saving is the point. Every test has its own
 * temporary HOME.
 */
#include "container/manager.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "testing/kit.h"

namespace nolk::container {
namespace {

using namespace std::chrono_literals;

// A process id that no longer runs.
int64_t deadPID() {
  pid_t p = ::fork();
  // _exit leaves the child without running exit handlers or flushing buffers copied from the test
  // process. Waiting for it in the parent matters too, or it would linger as a zombie.
  if (p == 0) ::_exit(0);
  ::waitpid(p, nullptr, 0);
  return p;
}

class ManagerTest : public ::testing::Test {
 protected:
  // HOME has to point into the temporary folder because the log path is derived from it. The
  // hypervisor is named directly, so the tests do not depend on what is installed.
  void SetUp() override {
    ::setenv("HOME", tmp.path().c_str(), 1);
    state = std::make_shared<State>(tmp.path() + "/.nolk/containers.json");
    m = std::make_unique<LinuxKitManager>(state, NewQemuHypervisor());
  }
  testing::TempDir tmp;
  std::shared_ptr<State> state;
  std::unique_ptr<LinuxKitManager> m;
};

TEST_F(ManagerTest, RunRefusesMissingAndUnknownImages) {
  auto r = m->Run({}, tmp.path() + "/none.iso", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "image not found: " + tmp.path() + "/none.iso");
  // An empty file is enough, since the format is judged by the path and the content is not
  // reached.
  std::string tar = tmp.Write("vm.tar", "");
  r = m->Run({}, tar, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "unsupported image format: " + tar);
  EXPECT_TRUE(state->All().empty());
}

TEST_F(ManagerTest, StopOfAGoneProcessMarksItStopped) {
  ASSERT_TRUE(state->Add({.ID = "aa", .Status = "running", .PID = deadPID()}).has_value());
  ASSERT_TRUE(m->Stop({}, "aa").has_value());
  EXPECT_EQ(state->Get("aa")->Status, "stopped");
  // The first Stop changed the status, so the second one is refused. The lone "a" below shows that
  // a prefix of an identifier does not match.
  auto again = m->Stop({}, "aa");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().text(), "container is not running: aa");
  EXPECT_EQ(m->Stop({}, "a").error().text(), "container not found: a");
}

TEST_F(ManagerTest, StopWaitsForAProcessThatIsNotItsChild) {
  // A grandchild: the test process cannot wait for it.
  int fds[2];
  // The pipe brings back the pid of the grandchild, which only the process in the middle learns
  // from fork. Once that process exits, the sleeper belongs to another parent, so Stop can only
  // watch for its pid to go away.
  ASSERT_EQ(::pipe(fds), 0);
  pid_t mid = ::fork();
  if (mid == 0) {
    pid_t g = ::fork();
    if (g == 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      ::execl("/bin/sleep", "sleep", "30", nullptr);
      ::_exit(127);
    }
    (void)!::write(fds[1], &g, sizeof g);
    ::_exit(0);
  }
  ::close(fds[1]);
  pid_t g = 0;
  // The parent closed its write end first, so the read cannot wait forever on a descriptor of its
  // own.
  ASSERT_EQ(::read(fds[0], &g, sizeof g), static_cast<ssize_t>(sizeof g));
  ::close(fds[0]);
  ::waitpid(mid, nullptr, 0);
  ASSERT_TRUE(state->Add({.ID = "bb", .Status = "running", .PID = g}).has_value());
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(m->Stop({}, "bb").has_value());
  // SIGTERM ends sleep at once. Taking less than 5 s shows that Stop did not run into its
  // ten-second limit and SIGKILL.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_EQ(state->Get("bb")->Status, "stopped");
}

TEST_F(ManagerTest, ListMarksGoneProcessesStopped) {
  ASSERT_TRUE(state->Add({.ID = "aa", .Status = "running", .PID = deadPID()}).has_value());
  // The test's own pid is certainly alive, so bb must stay "running". The record cc must keep
  // "error", as List checks only running ones.
  ASSERT_TRUE(state->Add({.ID = "bb", .Status = "running", .PID = ::getpid()}).has_value());
  ASSERT_TRUE(state->Add({.ID = "cc", .Status = "error", .PID = 1}).has_value());
  auto all = m->List({});
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ(state->Get("aa")->Status, "stopped");
  EXPECT_EQ(state->Get("bb")->Status, "running");
  EXPECT_EQ(state->Get("cc")->Status, "error");
  auto saved = LoadState(state->FilePath());
  EXPECT_EQ((*saved)->Get("aa")->Status, "stopped");
}

TEST_F(ManagerTest, ExecAndLogsFailures) {
  ASSERT_TRUE(state->Add({.ID = "aa", .Status = "stopped"}).has_value());
  // The status is checked before any command is put together, so no ssh is started here.
  EXPECT_EQ(m->Exec({}, "aa", {"ls"}).error().text(), "container is not running: aa");
  EXPECT_EQ(m->Exec({}, "zz", {"ls"}).error().text(), "container not found: zz");
  EXPECT_EQ(m->Logs({}, "zz", false).error().text(), "container not found: zz");
  EXPECT_EQ(m->Logs({}, "aa", false).error().text(), "no logs available for container: aa");
}

// Stops at an error just as at the end, so a failed read shows up as missing text.
std::string readAll(LogReader& r) {
  std::string out;
  char buf[7];  // small, so reads span the buffer
  for (;;) {
    auto n = r.Read(buf, sizeof buf);
    if (!n || *n == 0) break;
    out.append(buf, *n);
  }
  return out;
}

TEST_F(ManagerTest, LogsWholeOrFollowed) {
  ASSERT_TRUE(state->Add({.ID = "aa", .Status = "running"}).has_value());
  std::string log = tmp.Write(".nolk/logs/aa.log", "old line one\nold line two\n");
  auto whole = m->Logs({}, "aa", false);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(readAll(**whole), "old line one\nold line two\n");

  std::stop_source stop;
  // Following starts at the current end, so the two old lines must not appear in the result.
  auto follow = m->Logs(stop.get_token(), "aa", true);
  ASSERT_TRUE(follow.has_value());
  std::string got;
  std::thread reader([&] { got = readAll(**follow); });
  // Lets the reader reach the end and start polling before the line is added. The 400 ms after it
  // cover several polls of about 100 ms.
  std::this_thread::sleep_for(250ms);
  std::ofstream(log, std::ios::app) << "new line\n";
  std::this_thread::sleep_for(400ms);
  // A followed log has no end of its own; without this request readAll would not return and the
  // join would hang.
  stop.request_stop();
  reader.join();
  (*follow)->Close();
  EXPECT_EQ(got, "new line\n");
}

}  // namespace
}  // namespace nolk::container
