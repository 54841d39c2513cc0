/*
 * Sends real signals to the test process and checks the token, the callbacks and the handlers left
 * behind. The first two tests set the dispositions they rely on and keep the object in an inner
 * block, so that the restored handlers can be read after its destructor. They wait on the token,
 * because the stop comes from the watcher thread some time after kill.
 */
#include "proc/signals.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace nolk::proc {
namespace {

sighandler_t handlerOf(int sig) {
  struct sigaction now {};
  ::sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

TEST(StopOnSignals, ASignalStopsTheTokenAndTheOldHandlersComeBack) {
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_IGN);  // as a background job gets it
  {
    StopOnSignals interrupts;
    EXPECT_EQ(handlerOf(SIGINT), SIG_IGN) << "an ignored signal stays ignored";
    EXPECT_FALSE(interrupts.token().stop_requested());
    ::kill(::getpid(), SIGTERM);
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    // The predicate is never true, so only the stop request can end this wait.
    cv.wait(lock, interrupts.token(), [] { return false; });  // returns once stopped
    EXPECT_TRUE(interrupts.token().stop_requested());
  }
  EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
  EXPECT_EQ(handlerOf(SIGINT), SIG_IGN);
  ::signal(SIGINT, SIG_DFL);
}

TEST(StopOnSignals, TheChosenSignalsEvenIgnoredOnesAndEachLaterOne) {
  ::signal(SIGHUP, SIG_IGN);
  ::signal(SIGTERM, SIG_DFL);
  // These outlive the object, whose watcher thread uses them in the callbacks.
  std::mutex mu;
  std::condition_variable_any cv;
  int first = 0, again = 0;
  {
    StopOnSignals interrupts({}, {.signals = {SIGHUP},
                                  .take_ignored = true,
                                  .on_first =
                                      [&] {
                                        std::lock_guard lock(mu);
                                        ++first;
                                      },
                                  .on_again =
                                      [&] {
                                        std::lock_guard lock(mu);
                                        ++again;
                                        cv.notify_all();
                                      }});
    EXPECT_NE(handlerOf(SIGHUP), SIG_IGN) << "an ignored signal is taken when asked";
    EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL) << "only the chosen signals";
    ::kill(::getpid(), SIGHUP);
    // Declared after interrupts and so released before its destructor joins the watcher, which may
    // need the mutex in a callback.
    std::unique_lock lock(mu);
    cv.wait(lock, interrupts.token(), [] { return false; });  // returns once stopped
    EXPECT_EQ(first, 1) << "called before the token stops";
    lock.unlock();
    ::kill(::getpid(), SIGHUP);
    lock.lock();
    // The token has already stopped and can signal nothing more, so this wait relies on the
    // counter.
    cv.wait(lock, [&] { return again == 1; });
    EXPECT_EQ(first, 1);
  }
  EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
  ::signal(SIGHUP, SIG_DFL);
}

TEST(StopOnSignals, TheOuterTokenStopsItToo) {
  std::stop_source outer;
  StopOnSignals interrupts(outer.get_token());
  // Stop callbacks run inside request_stop on the calling thread, so the check below needs no
  // wait.
  outer.request_stop();
  EXPECT_TRUE(interrupts.token().stop_requested());
}

}  // namespace
}  // namespace nolk::proc
