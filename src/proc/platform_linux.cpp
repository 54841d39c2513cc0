/*
 * Answers what the process runner asks about other processes, from system calls and /proc on
 * Linux. Where the system can't tell, OpenProcessFd gives -1 and the link readers give nothing,
 * while GroupHasLiveMembers leans towards true. Nothing is kept between calls, so an answer may be
 * out of date once it is returned.
 */
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "proc/platform.h"

#if defined(__linux__)
#include <sys/syscall.h>
#endif

namespace nolk::proc::platform {

int OpenProcessFd(pid_t pid) {
#if defined(__linux__) && defined(SYS_pidfd_open)
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) return static_cast<int>(fd);
#endif
  (void)pid;
  return -1;
}

bool GroupHasLiveMembers(pid_t pgid) {
  // Signal 0 sends nothing and only tests for the group. ESRCH alone proves it empty; EPERM still
  // means that members exist, so the scan goes on.
  if (::kill(-pgid, 0) != 0 && errno == ESRCH) return false;
#if defined(__linux__)
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return true;
  bool live = false;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0') continue;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* f = std::fopen(path, "re");
    // The process may have ended since readdir named it.
    if (f == nullptr) continue;
    char buf[512];
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // "pid (comm) state ppid pgrp ..."; comm may hold blanks, so start after ')'.
    const char* p = std::strrchr(buf, ')');
    if (p == nullptr) continue;
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (std::sscanf(p + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == pgid && state != 'Z' && state != 'X') {
      live = true;
      break;
    }
  }
  ::closedir(d);
  return live;
#else
  return true;
#endif
}

namespace {

std::optional<std::string> procLink(pid_t pid, const char* what) {
#if defined(__linux__)
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/%s", static_cast<long>(pid), what);
  char buf[4096];
  ssize_t n = ::readlink(path, buf, sizeof buf);
  // readlink cuts a long target without notice, so a completely filled buffer counts as no answer.
  if (n <= 0 || static_cast<size_t>(n) == sizeof buf) return std::nullopt;
  return std::string(buf, static_cast<size_t>(n));
#else
  (void)pid;
  (void)what;
  return std::nullopt;
#endif
}

}  // namespace

std::optional<std::string> ProcessExe(pid_t pid) { return procLink(pid, "exe"); }
std::optional<std::string> ProcessCwd(pid_t pid) { return procLink(pid, "cwd"); }

}  // namespace nolk::proc::platform
