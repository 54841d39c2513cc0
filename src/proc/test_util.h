// Helpers shared by the runner's tests: a shell command as options, and
// nolk's own fd 1 and fd 2 sent to files while a case runs.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <string>

#include "proc/proc.h"
#include "testing/kit.h"

namespace nolk::proc::testutil {

inline Options sh(const std::string& script) {
  Options o;
  o.argv = {"sh", "-c", script};
  return o;
}

// nolk's own fd 1 and fd 2 redirected to files in tmp until restore().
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
  OwnStreams(const OwnStreams&) = delete;
  OwnStreams& operator=(const OwnStreams&) = delete;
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

}  // namespace nolk::proc::testutil
