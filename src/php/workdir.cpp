#include "php/workdir.h"

#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "base/paths.h"

namespace nolk::php {

Result<std::string> WorkingDir() {
  // $PWD keeps the folder's name as the user reached it (through links), as long
  // as it still names the same folder.
  if (const char* pwd = std::getenv("PWD"); pwd != nullptr && pwd[0] == '/') {
    struct stat a {
    }, b{};
    if (::stat(pwd, &a) == 0 && ::stat(".", &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino)
      return base::Clean(pwd);
  }
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) {
    std::string why = ::strerror(errno);
    if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    return Wrap(Error("getwd: " + why), "failed to get working directory");
  }
  return std::string(buf);
}

}  // namespace nolk::php
