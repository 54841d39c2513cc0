// Helpers shared by the devops tests: environment variables set for one
// test and captured standard output.
#pragma once

#include <stdlib.h>

#include <iostream>
#include <sstream>
#include <string>

#include "base/files.h"
#include "testing/kit.h"

namespace nolk::devops::testutil {

using nolk::testing::ScopedEnv;

class CaptureStdout {
 public:
  CaptureStdout() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
  ~CaptureStdout() { std::cout.rdbuf(old_); }
  std::string str() const { return buf_.str(); }

 private:
  std::ostringstream buf_;
  std::streambuf* old_;
};

}  // namespace nolk::devops::testutil
