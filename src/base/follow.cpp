#include "base/follow.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>

#include "base/files.h"

#if defined(__linux__)
#include <sys/inotify.h>
#endif

namespace nolk::base {
namespace {

// Where appends can't be watched, one poll of every file per round.
constexpr std::chrono::milliseconds kPollRound{50};

}  // namespace

Follower::Follower() {
#if defined(__linux__)
  watch_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
#endif
}

Follower::~Follower() = default;

Status Follower::Add(const std::string& path, From from) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return SysError("open", path, errno);
  // The descriptor's own position is the place reached (others can see it
  // in /proc/PID/fdinfo).
  off_t offset = 0;
  if (from == From::kEnd && (offset = ::lseek(fd.get(), 0, SEEK_END)) < 0)
    return SysError("seek", path, errno);
#if defined(__linux__)
  // Without a watch this file is still read every round the others wake.
  if (watch_ && ::inotify_add_watch(watch_.get(), path.c_str(), IN_MODIFY) < 0) watch_.reset();
#endif
  files_.push_back(File{path, std::move(fd), offset});
  return Ok();
}

Result<bool> Follower::readAll(std::vector<std::string>* out) {
  if (out->size() < files_.size()) out->resize(files_.size());
  bool any = false;
  char buf[65536];
  for (size_t i = 0; i < files_.size(); ++i) {
    File& f = files_[i];
    struct stat st {};
    if (::fstat(f.fd.get(), &st) == 0 && st.st_size < f.offset &&
        ::lseek(f.fd.get(), 0, SEEK_SET) == 0)
      f.offset = 0;
    for (;;) {
      ssize_t got = ::read(f.fd.get(), buf, sizeof buf);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return SysError("read", f.path, errno);
      if (got == 0) break;
      (*out)[i].append(buf, static_cast<size_t>(got));
      f.offset += got;
      any = true;
    }
  }
  return any;
}

void Follower::wait(std::chrono::milliseconds limit) {
  if (!watch_) {
    std::this_thread::sleep_for(std::min(limit, kPollRound));
    return;
  }
#if defined(__linux__)
  pollfd p{watch_.get(), POLLIN, 0};
  int rc;
  do {
    rc = ::poll(&p, 1, static_cast<int>(limit.count()));
  } while (rc < 0 && errno == EINTR);
  // Drain the events: which file woke us doesn't matter, every file is read.
  alignas(inotify_event) char events[4096];
  while (::read(watch_.get(), events, sizeof events) > 0) {
  }
#endif
}

Result<bool> Follower::Next(std::vector<std::string>* out, std::chrono::milliseconds limit) {
  auto any = readAll(out);
  if (!any || *any || limit.count() <= 0) return any;
  wait(limit);
  return readAll(out);
}

}  // namespace nolk::base
