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
    cv.wait(lock, interrupts.token(), [] { return false; });  // returns once stopped
    EXPECT_TRUE(interrupts.token().stop_requested());
  }
  EXPECT_EQ(handlerOf(SIGTERM), SIG_DFL);
  EXPECT_EQ(handlerOf(SIGINT), SIG_IGN);
  ::signal(SIGINT, SIG_DFL);
}

TEST(StopOnSignals, TheOuterTokenStopsItToo) {
  std::stop_source outer;
  StopOnSignals interrupts(outer.get_token());
  outer.request_stop();
  EXPECT_TRUE(interrupts.token().stop_requested());
}

}  // namespace
}  // namespace nolk::proc
