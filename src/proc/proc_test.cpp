/*
 * Runs real shell scripts through Run and Start and checks the Completion that comes back:
 * captured text, exit code or signal, error text and error kind. Where a test must know how far
 * the child has got, a FIFO serves as the meeting point, because opening one end blocks until the
 * other end is opened. Tests of child lifetime hold a pidfd of their own, so they can see the
 * process end without relying on the handle under test.
 */
#include "proc/proc.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/files.h"
#include "base/unique_fd.h"
#include "proc/platform.h"
#include "proc/test_util.h"
#include "testing/kit.h"

namespace nolk::proc {
namespace {

using namespace std::chrono_literals;

// The first line written to a FIFO: blocks until the writer has written it.
std::string readLine(const std::string& fifo) {
  // The open itself waits: a FIFO opened read-only without O_NONBLOCK blocks until some process
  // opens it for writing.
  base::UniqueFd fd(::open(fifo.c_str(), O_RDONLY | O_CLOEXEC));
  std::string line;
  // Reading stops at the newline, at end of file or on an error, so a failed open gives an empty
  // string.
  char c;
  while (fd.valid() && ::read(fd.get(), &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Whether the process behind a pidfd has ended within the limit.
bool endsWithin(int pidfd, std::chrono::milliseconds limit) {
  // A pidfd becomes readable when its process terminates, even before it is reaped. A limit of 0
  // asks about the present moment; a timeout (0) or an error (-1) from poll both give false.
  pollfd p{pidfd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
}

using testutil::OwnStreams;
using testutil::sh;

TEST(Run, BothStreamsAndExitStatus) {
  auto c = proc::Run(sh("echo out; echo err >&2; exit 3"));
  EXPECT_EQ(c.out, "out\n");
  EXPECT_EQ(c.err, "err\n");
  // A non-zero exit counts as a failed run, but the output captured before it is still delivered.
  EXPECT_EQ(c.exit_code, 3);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.status.error().text(), "exit status 3");
  EXPECT_TRUE(c.status.error().Is(ErrorKind::kExit));
  EXPECT_FALSE(c.status.error().Is(ErrorKind::kStartFailed));
}

TEST(Run, MissingProgramIsAStartFailure) {
  Options o;
  o.argv = {"nolk-no-such-program", "x"};
  auto c = proc::Run(o);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.status.error().text(), "exec: \"nolk-no-such-program\": executable file not found in $PATH");
  // A failed lookup has its own kind, apart from a program that ran and exited badly, and LookPath
  // alone gives the same text as the whole run.
  EXPECT_TRUE(c.status.error().Is(ErrorKind::kNotFound));
  EXPECT_FALSE(c.status.error().Is(ErrorKind::kExit));
  EXPECT_EQ(LookPath("nolk-no-such-program").error().text(),
            "exec: \"nolk-no-such-program\": executable file not found in $PATH");
}

TEST(Run, MissingWorkingFolder) {
  Options o = sh("true");
  // The program itself can be found, so the error has to name the folder and not sh.
  o.dir = "/nonexistent/nolk";
  auto c = proc::Run(o);
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.status.error().text(), "chdir /nonexistent/nolk: no such file or directory");
}

TEST(Run, StdoutHandedOverWhileTheProgramRuns) {
  testing::TempDir tmp;
  std::string fifo = tmp.path() + "/go";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The program waits for the callback to have seen its first line, so the
  // run only ends if stdout is handed over before the program exits.
  Options o = sh("echo first; read x <" + fifo + "; echo second; echo err >&2");
  std::string seen;
  // Only the first block finds seen empty, so the FIFO is written once, matching the script's
  // single read.
  o.on_out = [&](std::string_view block) {
    bool first = seen.empty();
    seen += block;
    if (first) testing::WriteFile(fifo, "go\n");
  };
  auto c = proc::Run(o);
  ASSERT_TRUE(c.ok()) << c.ErrorText();
  EXPECT_EQ(seen, "first\nsecond\n");
  // Text handed to the callback is not collected in out as well; stderr is still captured.
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(c.err, "err\n");
}

TEST(Run, NulBytesFailTheStartInsteadOfCuttingTheText) {
  using namespace std::string_literals;
  // The expected messages contain the resolved path of sh, which differs between systems.
  auto sh_path = LookPath("sh");
  ASSERT_TRUE(sh_path);
  // The s suffix builds each string with its full length, so the NUL and the text after it reach
  // the options; a plain literal converted to std::string would end at the NUL.
  struct Case {
    const char* desc;
    Options opts;
    std::string want;
  } cases[] = {
      {"argument", sh("echo cut\0off"s), "fork/exec " + *sh_path + ": invalid argument"},
      {"variable", [] { Options o = sh("true"); o.env = {{"X", "a\0b"s}}; return o; }(),
       "fork/exec " + *sh_path + ": invalid argument"},
      {"working folder", [] { Options o = sh("true"); o.dir = "/\0tmp"s; return o; }(),
       "chdir /\0tmp: invalid argument"s},
  };
  for (const auto& c : cases) {
    auto r = proc::Run(c.opts);
    ASSERT_FALSE(r.ok()) << c.desc;
    EXPECT_EQ(r.status.error().text(), c.want) << c.desc;
    EXPECT_TRUE(r.status.error().Is(ErrorKind::kStartFailed)) << c.desc;
    // Had the argument been cut at its NUL, the script "echo cut" would have run and printed
    // "cut".
    EXPECT_EQ(r.out, "") << c.desc;
  }
}

TEST(Run, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // 4 MiB on each stream, interleaved: far beyond a pipe buffer.
  auto c = proc::Run(sh("i=0; while [ $i -lt 64 ]; do head -c 65536 /dev/zero; head -c 65536 /dev/zero >&2; i=$((i+1)); done"));
  ASSERT_TRUE(c.ok()) << c.ErrorText();
  // 64 rounds of 65536 bytes make 4194304 bytes a stream. Draining one stream to its end before
  // reading the other would leave the child blocked on the full pipe.
  EXPECT_EQ(c.out.size(), 64u * 65536u);
  EXPECT_EQ(c.err.size(), 64u * 65536u);
}

TEST(Run, EnvironmentOverridesReplaceInherited) {
  testing::ScopedEnv inherited("NOLK_TEST_VAR", "inherited");
  Options o = sh("env | grep '^NOLK_TEST_VAR=' ; echo \"$NOLK_OTHER\"");
  o.env = {{"NOLK_TEST_VAR", "override"}, {"NOLK_OTHER", "new"}};
  auto c = proc::Run(o);
  ASSERT_TRUE(c.ok());
  // grep prints every matching entry, so a single line shows that the inherited value was replaced
  // and not merely joined by a second one.
  EXPECT_EQ(c.out, "NOLK_TEST_VAR=override\nnew\n");
}

TEST(Run, WorkingFolderStdinAndModes) {
  testing::TempDir tmp;
  Options o = sh("pwd; cat; echo e >&2");
  o.dir = tmp.path();
  // cat ends only at end of file, so the run finishing also shows that stdin is closed after the
  // text.
  o.in = Input::kText;
  o.input = "fed\n";
  o.err = Output::kMerge;
  auto c = proc::Run(o);
  ASSERT_TRUE(c.ok()) << c.ErrorText();
  EXPECT_EQ(c.out, tmp.path() + "\nfed\ne\n");
  EXPECT_EQ(c.err, "");

  Options n = sh("cat; echo done");
  // With null input cat sees end of file at once and the script goes on to "done".
  n.in = Input::kNull;
  n.err = Output::kDiscard;
  EXPECT_EQ(proc::Run(n).out, "done\n");
}

TEST(Run, TeeKeepsAndShowsOutput) {
  // The child's view of "its" stdout is a pipe; what nolk shows goes to fd 1,
  // here redirected to a file for the check.
  testing::TempDir tmp;
  OwnStreams own(tmp);
  Options o = sh("echo one; echo two >&2; echo three");
  o.out = Output::kTee;
  auto c = proc::Run(o);
  // The real descriptors come back before the checks, so that failure messages from gtest do not
  // land in the files.
  own.restore();
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.out, "one\nthree\n");
  EXPECT_EQ(c.err, "two\n");
  EXPECT_EQ(own.out(), "one\nthree\n");
  EXPECT_EQ(own.err(), "") << "only the teed stream is shown";
}

TEST(Run, LogFileAppendsBothStreams) {
  testing::TempDir tmp;
  // The line already in the file must survive, which tells appending from truncating.
  std::string log = tmp.Write("svc.log", "before\n");
  Options o = sh("echo one; echo two >&2");
  o.out = Output::kLog;
  o.err = Output::kLog;
  o.log_file = log;
  auto c = proc::Run(o);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(testing::ReadFile(log), "before\none\ntwo\n");
}

TEST(Run, DeadlineSendsTermThenKill) {
  // The child ignores SIGTERM, so only SIGKILL after the grace ends it.
  Options o = sh("trap '' TERM; echo started; exec tail -f /dev/null");
  // An ignored signal stays ignored across exec, so tail does not die of SIGTERM either. SIGTERM
  // is due at 200 ms and SIGKILL 300 ms later, about 500 ms in all; the lower bound of 450 ms
  // shows that the grace was waited out.
  o.timeout = 200ms;
  o.grace = 300ms;
  auto t0 = std::chrono::steady_clock::now();
  auto c = proc::Run(o);
  auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.status.error().text(), "signal: killed");
  // The kind says why the run was ended, while the text and the signal say how.
  EXPECT_TRUE(c.status.error().Is(ErrorKind::kTimeout));
  EXPECT_EQ(c.signal, SIGKILL);
  EXPECT_EQ(c.out, "started\n");
  EXPECT_GE(took, 450ms);
  EXPECT_LT(took, 5s);
}

TEST(Run, StopTokenTerminatesPolitely) {
  testing::TempDir tmp;
  std::string ready = tmp.path() + "/ready";
  ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
  std::stop_source src;
  Options o = sh("echo up > " + ready + "; exec tail -f /dev/null");
  o.stop = src.get_token();
  std::thread stopper([&] {
    (void)readLine(ready);  // the child is running
    src.request_stop();
  });
  auto c = proc::Run(o);
  // Joined before the first ASSERT, which may return from the test: destroying a thread that is
  // still joinable calls std::terminate.
  stopper.join();
  ASSERT_FALSE(c.ok());
  // exec put tail in the shell's place under the same pid, so SIGTERM reaches it directly and no
  // SIGKILL is needed.
  EXPECT_EQ(c.status.error().text(), "signal: terminated");
  EXPECT_TRUE(c.status.error().Is(ErrorKind::kCanceled));
}

TEST(Start, PollSignalAndWait) {
  testing::TempDir tmp;
  std::string ready = tmp.path() + "/ready";
  ASSERT_EQ(::mkfifo(ready.c_str(), 0600), 0);
  // The trap runs as soon as the signal interrupts the wait for the blocker.
  Options o = sh("tail -f /dev/null & trap 'echo got-usr1; kill $!; exit 7' USR1; echo trapped > " +
                 ready + "; wait");
  // The trap kills the background tail because it inherited the child's stdout and would keep the
  // pipe open after the shell has exited.
  auto child = Start(o);
  ASSERT_TRUE(child.has_value()) << child.error().text();
  EXPECT_EQ(readLine(ready), "trapped");  // the trap is set before the child says so
  EXPECT_FALSE(child->Poll().has_value());
  ASSERT_TRUE(child->Signal(SIGUSR1).has_value());
  auto c = child->Wait();
  // Code 7 can only come from the trap; the default action of SIGUSR1 would have killed the shell.
  EXPECT_EQ(c.exit_code, 7);
  EXPECT_EQ(c.out, "got-usr1\n");
  EXPECT_TRUE(child->Poll().has_value());
  EXPECT_FALSE(child->Signal(SIGTERM).has_value()) << "no signal to a reaped child";
}

TEST(Start, TerminateProcessGroup) {
  // The leader starts a grandchild that ignores SIGTERM; terminating the group
  // must not leave it running.
  testing::TempDir tmp;
  std::string pidfifo = tmp.path() + "/grandchild.pid";
  ASSERT_EQ(::mkfifo(pidfifo.c_str(), 0600), 0);
  // The escaped dollars pass through the outer shell unexpanded, so the inner one writes its own
  // pid, and exec keeps that pid for tail. Unescaped, they would give the leader's pid.
  Options o = sh("sh -c \"trap '' TERM; echo \\$\\$ > " + pidfifo + "; exec tail -f /dev/null\" & wait");
  o.new_process_group = true;
  o.out = Output::kDiscard;
  auto child = Start(o);
  ASSERT_TRUE(child.has_value());
  pid_t gc = std::stoi(readLine(pidfifo));
  // Opened while the grandchild is surely alive; once it has ended and been reaped, its number
  // could belong to another process.
  base::UniqueFd gone(platform::OpenProcessFd(gc));
  ASSERT_TRUE(gone.valid());
  auto c = child->Terminate(300ms);
  EXPECT_FALSE(c.ok());
  // The grandchild ends (a zombie waiting for a reaper counts as ended).
  EXPECT_TRUE(endsWithin(gone.get(), 5s));
}

TEST(Start, LettingGoOfARunningChildStopsIt) {
  // Destroying or overwriting the handle of a live child must neither wait
  // for its natural end nor leave it running.
  for (bool assign : {false, true}) {
    // Declared outside the inner block so that it outlives the handle and can be polled after the
    // destructor has run.
    base::UniqueFd gone;
    {
      Options o = sh("exec tail -f /dev/null");
      o.grace = 200ms;
      auto child = Start(o);
      ASSERT_TRUE(child.has_value()) << child.error().text();
      gone.reset(platform::OpenProcessFd(child->pid()));
      ASSERT_TRUE(gone.valid());
      if (assign) {
        auto other = Start(sh("true"));
        ASSERT_TRUE(other.has_value());
        *child = std::move(*other);
        // With a limit of 0 the old child must already have ended when the assignment returns, not
        // some time later.
        EXPECT_TRUE(endsWithin(gone.get(), 0s)) << "overwritten";
      }
    }
    EXPECT_TRUE(endsWithin(gone.get(), 0s)) << (assign ? "overwritten" : "destroyed");
  }
}

TEST(LookPath, SearchPathAtCallTime) {
  testing::TempDir tmp;
  testing::FakeBin bin(tmp.Sub("bin"));
  bin.Add("nolk-fake-tool", {.stdout_text = "hi"});
  Options o;
  o.argv = {"nolk-fake-tool", "a b", "c"};
  // The folder of the fake tool is given through the child's PATH in the options, so the lookup
  // has to honour that override.
  o.env = {{"PATH", bin.PathEnv()}};
  auto c = proc::Run(o);
  ASSERT_TRUE(c.ok()) << c.ErrorText();
  EXPECT_EQ(c.out, "hi");
  // Two recorded arguments show that "a b" was passed whole and not split by a shell.
  EXPECT_EQ(bin.Calls("nolk-fake-tool"), (std::vector<std::vector<std::string>>{{"a b", "c"}}));
}

TEST(SignalName, GoNames) {
  EXPECT_EQ(SignalName(SIGKILL), "killed");
  EXPECT_EQ(SignalName(SIGTERM), "terminated");
  EXPECT_EQ(SignalName(SIGINT), "interrupt");
}

}  // namespace
}  // namespace nolk::proc
