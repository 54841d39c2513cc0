#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>
#include <sstream>

#include "proc/proc.h"
#include "testing/kit.h"

namespace nolk::proc {
namespace {

// nolk's own fd 1 and fd 2 redirected to files while a case runs.
class OwnStreams {
 public:
  explicit OwnStreams(const testing::TempDir& tmp)
      : out_(tmp.path() + "/fd1"), err_(tmp.path() + "/fd2") {
    std::cout.flush();
    saved1_ = ::dup(1);
    saved2_ = ::dup(2);
    int f1 = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int f2 = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(f1, 1);
    ::dup2(f2, 2);
    ::close(f1);
    ::close(f2);
  }
  ~OwnStreams() { restore(); }
  void restore() {
    if (saved1_ < 0) return;
    std::cout.flush();
    ::dup2(saved1_, 1);
    ::dup2(saved2_, 2);
    ::close(saved1_);
    ::close(saved2_);
    saved1_ = saved2_ = -1;
  }
  std::string out() const { return testing::ReadFile(out_); }
  std::string err() const { return testing::ReadFile(err_); }

 private:
  std::string out_, err_;
  int saved1_ = -1, saved2_ = -1;
};

Options sh(const std::string& script) {
  Options o;
  o.argv = {"sh", "-c", script};
  return o;
}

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
