/*
 * Checks where each line of one script ends up under the stream choices of RunTo and Run. The
 * script alternates between stdout and stderr, so both destination and order show, and its exit
 * status of 3 must come through unchanged. nolk's own fd 1 and fd 2 are files during each run and
 * are restored before the results are checked.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "proc/proc.h"
#include "proc/test_util.h"
#include "testing/kit.h"

namespace nolk::proc {
namespace {

using testutil::OwnStreams;
using testutil::sh;

constexpr const char* kBoth = "echo one; echo two >&2; echo three; exit 3";

TEST(RunTo, OwnStreams) {
  struct Case {
    const char* desc;
    Output err;
    const char* fd1;
    const char* fd2;
  } cases[] = {
      {"stderr merged into standard output, in order", Output::kMerge,
       "printed first\none\ntwo\nthree\n", ""},
      {"stderr kept on standard error", Output::kInherit, "printed first\none\nthree\n", "two\n"},
  };
  for (const auto& tc : cases) {
    testing::TempDir tmp;
    OwnStreams own(tmp);
    std::cout << "printed first\n";  // still buffered: RunTo must flush it
    auto c = proc::RunTo(sh(kBoth), nullptr, tc.err);
    own.restore();
    EXPECT_EQ(c.exit_code, 3) << tc.desc;
    EXPECT_EQ(c.ErrorText(), "exit status 3") << tc.desc;
    // The child writes to the inherited descriptors directly, so nothing passes through the
    // capture.
    EXPECT_EQ(c.out, "") << tc.desc;
    EXPECT_EQ(own.out(), tc.fd1) << tc.desc;
    EXPECT_EQ(own.err(), tc.fd2) << tc.desc;
  }
}

TEST(RunTo, GivenStreamGetsBothInOrder) {
  testing::TempDir tmp;
  OwnStreams own(tmp);
  std::ostringstream to;
  Options o = sh(kBoth);
  o.out = Output::kDiscard;  // the helper decides the streams
  auto c = proc::RunTo(o, &to);
  own.restore();
  EXPECT_EQ(c.ErrorText(), "exit status 3");
  EXPECT_EQ(to.str(), "one\ntwo\nthree\n");
  EXPECT_EQ(own.out(), "");
  EXPECT_EQ(own.err(), "");
}

TEST(Run, StderrToOwnStdoutWhileStdoutIsCaptured) {
  testing::TempDir tmp;
  OwnStreams own(tmp);
  Options o = sh(kBoth);
  o.out = Output::kCapture;
  // This names nolk's own fd 1 and not the child's captured stdout: "two" lands in the file,
  // whereas kMerge would have put it into c.out.
  o.err = Output::kStdout;
  auto c = proc::Run(o);
  own.restore();
  EXPECT_EQ(c.out, "one\nthree\n");
  EXPECT_EQ(c.err, "");
  EXPECT_EQ(own.out(), "two\n");
  EXPECT_EQ(own.err(), "");
}

}  // namespace
}  // namespace nolk::proc
