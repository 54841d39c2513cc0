#include "container/manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "base/files.h"
#include "base/unique_fd.h"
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

// Alive and not a zombie.
bool alive(pid_t pid) {
  if (::kill(pid, 0) != 0) return false;
  std::string stat = testing::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || stat[close + 2] != 'Z';
}

// A hypervisor that stays up until it is told to end: it copies the state
// file as it was when it started, marks itself up, prints a boot line on
// each stream and waits.
constexpr const char* kStaysUp = R"(
cp "$HOME/.nolk/containers.json" "$(dirname "$0")/state-at-start" 2>/dev/null
touch "$(dirname "$0")/up"
echo "booting"
echo "kernel warning" >&2
trap 'kill $! 2>/dev/null; exit 0' TERM
tail -f /dev/null >/dev/null 2>&1 &
wait $!
)";

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home.Set("HOME", tmp.path());
    state = std::make_shared<State>(tmp.path() + "/.nolk/containers.json");
    m = std::make_unique<LinuxKitManager>(state, NewQemuHypervisor());
    image = tmp.Write("img/disk.qcow2", "");
  }
  void TearDown() override {
    for (pid_t p : started) ::kill(p, SIGTERM);  // its trap ends its tail too
  }

  // Makes the manager run bin/qemu-system-x86_64 with this script body.
  void fakeHypervisor(const std::string& body) {
    hv = tmp.Write("bin/qemu-system-x86_64", "#!/bin/bash\n" + body);
    ::chmod(hv.c_str(), 0755);
    auto q = std::make_unique<QemuHypervisor>();
    q->Binary = hv;
    q->Accel = "tcg";
    m = std::make_unique<LinuxKitManager>(state, std::move(q));
  }

  // Until the fake has marked itself up (before, it is not yet the
  // hypervisor).
  void waitUp() {
    ASSERT_TRUE(testing::WaitForPath(tmp.path() + "/bin/up"))
        << "the fake hypervisor did not start";
  }

  // The fake hypervisor started as the manager would start it, for records
  // written by hand.
  pid_t startFake() {
    pid_t p = ::fork();
    if (p == 0) {
      ::execl(hv.c_str(), "qemu-system-x86_64", "-drive", ("file=" + image).c_str(), nullptr);
      ::_exit(127);
    }
    started.push_back(p);
    return p;
  }

  testing::TempDir tmp;
  testing::ScopedEnv home;
  std::shared_ptr<State> state;
  std::unique_ptr<LinuxKitManager> m;
  std::string image, hv;
  std::vector<pid_t> started;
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
  fakeHypervisor(kStaysUp);
  // A grandchild: the test process cannot wait for it.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t mid = ::fork();
  if (mid == 0) {
    pid_t g = ::fork();
    if (g == 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      ::execl(hv.c_str(), "qemu-system-x86_64", "-cdrom", image.c_str(), nullptr);
      ::_exit(127);
    }
    (void)!::write(fds[1], &g, sizeof g);
    ::_exit(0);
  }
  ::close(fds[1]);
  pid_t g = 0;
  ASSERT_EQ(::read(fds[0], &g, sizeof g), static_cast<ssize_t>(sizeof g));
  ::close(fds[0]);
  ::waitpid(mid, nullptr, 0);
  started.push_back(g);
  waitUp();
  ASSERT_TRUE(state->Add({.ID = "bb", .Image = image, .Status = "running", .PID = g}).has_value());
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(m->Stop({}, "bb").has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  EXPECT_FALSE(alive(g));
  EXPECT_EQ(state->Get("bb")->Status, "stopped");
}

TEST_F(ManagerTest, ListMarksGoneProcessesStopped) {
  fakeHypervisor(kStaysUp);
  pid_t vm = startFake();
  waitUp();
  ASSERT_TRUE(state->Add({.ID = "aa", .Status = "running", .PID = deadPID()}).has_value());
  // Alive, but another program: this pid was reused.
  ASSERT_TRUE(
      state->Add({.ID = "bb", .Image = image, .Status = "running", .PID = ::getpid()}).has_value());
  ASSERT_TRUE(state->Add({.ID = "cc", .Status = "error", .PID = 1}).has_value());
  ASSERT_TRUE(state->Add({.ID = "dd", .Image = image, .Status = "running", .PID = vm}).has_value());
  // Left by a nolk killed while it started them.
  ASSERT_TRUE(state->Add({.ID = "ee", .Status = "starting", .PID = deadPID()}).has_value());
  ASSERT_TRUE(state->Add({.ID = "ff", .Status = "starting", .PID = 0}).has_value());
  auto all = m->List({});
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 6u);
  EXPECT_EQ(state->Get("ee")->Status, "stopped");
  EXPECT_EQ(state->Get("ff")->Status, "starting");
  EXPECT_EQ(state->Get("aa")->Status, "stopped");
  EXPECT_EQ(state->Get("bb")->Status, "stopped");
  EXPECT_EQ(state->Get("cc")->Status, "error");
  EXPECT_EQ(state->Get("dd")->Status, "running");
  auto saved = LoadState(state->FilePath());
  EXPECT_EQ((*saved)->Get("aa")->Status, "stopped");
}

TEST_F(ManagerTest, RecordedIdsThatNameNoProcessOfTheVMAreNeverSignalled) {
  fakeHypervisor(kStaysUp);
  pid_t vm = startFake();
  waitUp();
  struct Case {
    const char* desc;
    int64_t pid;
  } cases[] = {
      {"cut to 32 bits it is the VM", (int64_t{1} << 32) + vm},
      {"cut to 32 bits it is process 1", (int64_t{1} << 32) + 1},
      {"negative", -1},
      {"zero", 0},
      {"this test's own process: the id was reused", ::getpid()},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(state->Add({.ID = "aa", .Image = image, .Status = "running", .PID = c.pid}));
    ASSERT_TRUE(m->Stop({}, "aa").has_value()) << c.desc;
    EXPECT_EQ(state->Get("aa")->Status, "stopped") << c.desc;
    ASSERT_TRUE(state->Add({.ID = "aa", .Image = image, .Status = "running", .PID = c.pid}));
    ASSERT_TRUE(m->List({}).has_value());
    EXPECT_EQ(state->Get("aa")->Status, "stopped") << c.desc;
  }
  EXPECT_TRUE(alive(vm));
}

TEST_F(ManagerTest, DetachedRunIsRecordedBeforeItsHypervisorStarts) {
  fakeHypervisor(kStaysUp);
  ASSERT_TRUE(state->Add({.ID = "aaaaaaaa", .Status = "stopped"}).has_value());
  std::vector<std::string> ids = {"aaaaaaaa", "bbbbbbbb"};
  m->SetIDSource([&]() -> Result<std::string> {
    std::string id = ids.front();
    ids.erase(ids.begin());
    return id;
  });
  auto c = m->Run({}, image, {.Detach = true});
  ASSERT_TRUE(c.has_value()) << c.error().text();
  ASSERT_GT(c->PID, 0);
  started.push_back(static_cast<pid_t>(c->PID));
  EXPECT_EQ(c->ID, "bbbbbbbb");  // drawn again: aaaaaaaa was taken
  EXPECT_EQ(state->Get("aaaaaaaa")->Status, "stopped");
  EXPECT_EQ(c->Status, "running");
  EXPECT_EQ(state->Get("bbbbbbbb")->Status, "running");

  auto atStart = LoadState(tmp.path() + "/bin/state-at-start");
  ASSERT_TRUE(atStart.has_value());
  auto early = (*atStart)->Get("bbbbbbbb");
  ASSERT_TRUE(early.has_value());
  EXPECT_EQ(early->Status, "starting");

  ASSERT_TRUE(m->Stop({}, "bbbbbbbb").has_value());
  EXPECT_FALSE(alive(static_cast<pid_t>(c->PID)));
  EXPECT_EQ(state->Get("bbbbbbbb")->Status, "stopped");
}

TEST_F(ManagerTest, DetachedRunWhoseHypervisorEndsAtStartFails) {
  fakeHypervisor(R"(
echo "line one"
for i in $(seq 12); do echo "qemu-system-x86_64: complaint $i" >&2; done
exit 3
)");
  auto c = m->Run({}, image, {.Detach = true});
  ASSERT_FALSE(c.has_value());
  std::string want = "VM exited at start: exit status 3";
  for (int i = 3; i <= 12; ++i) want += "\nqemu-system-x86_64: complaint " + std::to_string(i);
  EXPECT_EQ(c.error().text(), want);
  auto all = state->All();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].Status, "error");
  EXPECT_EQ((*LoadState(state->FilePath()))->Get(all[0].ID)->Status, "error");
}

TEST_F(ManagerTest, AttachedRunWritesBothStreamsIntoTheLogAsTheyCome) {
  // Ends well only when its error line reached the log while it ran.
  fakeHypervisor(R"(
echo "to stdout"
echo "to stderr" >&2
log=$HOME/.nolk/logs/$(ls "$HOME/.nolk/logs" | head -1)
timeout 20 tail -n +1 -f "$log" | grep -q -m 1 "to stderr" && exit 0
exit 9
)");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  auto c = m->Run({}, image, {});
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(c.has_value()) << c.error().text();
  EXPECT_EQ(c->Status, "stopped") << c->Exit;
  EXPECT_EQ(out, "to stdout\n");
  EXPECT_EQ(err, "to stderr\n");
  std::string log = testing::ReadFile(*LogPath(c->ID));
  EXPECT_EQ(log.find("to stderr"), log.rfind("to stderr")) << "once only: " << log;
  EXPECT_NE(log.find("to stdout\n"), std::string::npos) << log;
  EXPECT_EQ(state->Get(c->ID)->Status, "stopped");
}

TEST_F(ManagerTest, AttachedRunThatFailsEndsInError) {
  fakeHypervisor("exit 2\n");
  auto c = m->Run({}, image, {});
  ASSERT_TRUE(c.has_value()) << c.error().text();
  EXPECT_EQ(c->Status, "error");
  EXPECT_EQ(c->Exit, "exit status 2");
  EXPECT_EQ((*LoadState(state->FilePath()))->Get(c->ID)->Status, "error");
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
  auto follow = m->Logs(stop.get_token(), "aa", true);
  ASSERT_TRUE(follow.has_value());
  // Written from another task while the reader waits at the end.
  std::thread writer([&] { std::ofstream(log, std::ios::app) << "new line\n"; });
  std::string got;
  char buf[64];
  while (got.size() < 9) {
    auto n = (*follow)->Read(buf, sizeof buf);
    ASSERT_TRUE(n.has_value());
    got.append(buf, *n);
  }
  writer.join();
  EXPECT_EQ(got, "new line\n");
  stop.request_stop();
  auto end = (*follow)->Read(buf, sizeof buf);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(*end, 0u);  // a stopped follower ends
  (*follow)->Close();
}

}  // namespace
}  // namespace nolk::container

namespace nolk::container {
namespace {

// Hands out the chunks in order, then the end or the failure.
class ChunkReader : public LogReader {
 public:
  ChunkReader(std::vector<std::string> chunks, std::optional<Error> failure)
      : chunks_(std::move(chunks)), failure_(std::move(failure)) {}
  Result<size_t> Read(char* buf, size_t n) override {
    if (next_ == chunks_.size()) {
      if (failure_) return *failure_;
      return size_t{0};
    }
    const std::string& c = chunks_[next_];
    size_t len = std::min(n, c.size() - off_);
    std::memcpy(buf, c.data() + off_, len);
    off_ += len;
    if (off_ == c.size()) {
      next_++;
      off_ = 0;
    }
    return len;
  }
  void Close() override { closed = true; }
  bool closed = false;

 private:
  std::vector<std::string> chunks_;
  std::optional<Error> failure_;
  size_t next_ = 0, off_ = 0;
};

TEST(CopyLog, AllChunksThenTheFirstFailure) {
  nolk::testing::TempDir tmp;
  std::string big(10000, 'x');  // more than one buffer of the copy
  struct Case {
    const char* desc;
    std::vector<std::string> chunks;
    std::optional<Error> failure;
    std::string want, wantError;
  } cases[] = {
      {"to the end", {"line 1\n", big, "tail"}, std::nullopt, "line 1\n" + big + "tail", ""},
      {"nothing", {}, std::nullopt, "", ""},
      {"the reader fails", {"a\n"}, Error("read: boom"), "a\n", "read: boom"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string path = tmp.path() + "/out" + std::to_string(n++);
    base::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    ASSERT_TRUE(fd) << path;
    ChunkReader r(c.chunks, c.failure);
    auto st = CopyLog(r, fd.get(), path);
    EXPECT_TRUE(r.closed) << c.desc;
    EXPECT_EQ(st ? "" : st.error().text(), c.wantError) << c.desc;
    EXPECT_EQ(nolk::testing::ReadFile(path), c.want) << c.desc;
  }
}

TEST(CopyLog, AWriteFailureNamesTheDestination) {
  base::UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  ChunkReader r({"a\n", "b\n"}, std::nullopt);
  auto st = CopyLog(r, fd.get(), "/dev/stdout");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "write /dev/stdout: bad file descriptor");
  EXPECT_TRUE(r.closed);
}

}  // namespace
}  // namespace nolk::container
