// Helpers for the build libraries' tests only.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/paths.h"
#include "testing/kit.h"

namespace nolk::build::testsupport {

using nolk::testing::ScopedEnv;

inline bool PathExists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

inline mode_t ModeOf(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A folder of the build tree shared by the tests that run the real Go
// toolchain, so the compiled standard library is reused between runs and
// nothing is written below HOME.
inline std::string SharedGoDir() {
  const char* bin = std::getenv("NOLK_BINARY");
  std::string root = bin ? base::DirName(bin) : std::string("/tmp");
  return base::Join({root, "go-test-cache"});
}

}  // namespace nolk::build::testsupport
