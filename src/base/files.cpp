/*
 * Wraps POSIX file calls so that failures come back as values, mostly worded by SysError from
 * errno. WriteFileAtomic sweeps leftovers, fills a locked temporary sibling and renames it over
 * the target. Concurrent writers coordinate only through locks on those siblings, so the order of
 * open, lock, rename and close matters. ScopedTempDir owns a folder through its path, and an empty
 * path means it owns nothing.
 */
#include "base/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "base/paths.h"
#include "base/unique_fd.h"

namespace nolk::base {

std::string ErrnoText(int err) {
  std::string s = std::strerror(err);
  // The cast is needed because tolower is undefined for negative char values.
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

Status WriteAll(int fd, std::string_view data, std::string_view path) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    // An interrupted call wrote nothing, so the same bytes are offered again.
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing would loop for ever.
    if (n <= 0) return SysError("write", path, n < 0 ? errno : EIO);
    // A write may take only part: if 4 of 10 bytes went out, the next round offers the other 6.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

Error SysError(std::string_view op, std::string_view path, int err) {
  return Error(fmt::format("{} {}: {}", op, path, ErrnoText(err)),
               err == ENOENT ? ErrorKind::kNotFound : ErrorKind::kGeneric, err);
}

Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int e = errno;
      ::close(fd);
      return SysError("read", path, e);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {

constexpr std::string_view kTmpMark = ".nolk-tmp-";
// A temporary sibling this old is stale even where locks don't work.
constexpr auto kStaleAfter = std::chrono::minutes(1);

// For "/etc/app.conf" this is ".app.conf.nolk-tmp-". Including the base name keeps a sweep for one
// target away from the temporaries of another.
std::string tmpPrefix(const std::string& path) {
  return "." + BaseName(path) + std::string(kTmpMark);
}

// Removes the temporary siblings of path that killed writers left behind: a
// live writer holds a lock on its temporary, which the system drops when
// the writer dies; one over a minute old goes anyway.
void removeStaleSiblings(const std::string& path) {
  std::string dir = DirName(path), prefix = tmpPrefix(path);
  DIR* d = ::opendir(dir.c_str());
  // Sweeping is best effort; a folder that cannot be opened is left for the write itself to
  // report.
  if (d == nullptr) return;
  auto now = std::chrono::system_clock::now();
  while (const dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.substr(0, prefix.size()) != prefix) continue;
    // O_NOFOLLOW refuses a link of this name, and O_NONBLOCK keeps a FIFO from blocking the open
    // before the regular-file check drops it.
    UniqueFd fd(::openat(::dirfd(d), e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    bool old = now - std::chrono::system_clock::from_time_t(st.st_mtime) > kStaleAfter;
    // The lock attempt does not wait: it fails while a writer holds the file. A lock gained here
    // ends when fd closes at the end of the round.
    if (old || ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(::dirfd(d), e->d_name, 0);
  }
  ::closedir(d);
}

std::string randomSuffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static thread_local std::mt19937_64 rng{std::random_device{}() ^
                                          static_cast<uint64_t>(::getpid())};
  std::string s(10, 'x');
  // sizeof counts the closing NUL, so one is taken off to stay within the 62 characters.
  for (char& c : s) c = kChars[rng() % (sizeof kChars - 1)];
  return s;
}

// The descriptor carries the lock, so closing it gives up the claim on name.
struct Pending {
  UniqueFd fd;
  std::string name;
};

// A new temporary sibling, locked; the kernel applies the umask to mode.
Result<Pending> openPending(const std::string& path, mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Pending p;
    p.name = Join({DirName(path), tmpPrefix(path) + randomSuffix()});
    // O_EXCL makes creation fail on a name already in use, so uniqueness does not rest on the
    // random suffix.
    p.fd = UniqueFd(::open(p.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!p.fd) {
      if (errno == EEXIST) continue;
      // The message shows XXXXXX in place of the random suffix, so its text is the same on each
      // run.
      return SysError("open", Join({DirName(path), tmpPrefix(path) + "XXXXXX"}), errno);
    }
    // Another writer may have swept it between the open and the lock.
    struct stat st {};
    // A link count of 0 means the name is already gone: data written there would be lost and the
    // rename would fail. The loop then tries a new name.
    if (::flock(p.fd.get(), LOCK_EX) == 0 && ::fstat(p.fd.get(), &st) == 0 && st.st_nlink > 0)
      return p;
    ::unlink(p.name.c_str());
  }
  return SysError("open", Join({DirName(path), tmpPrefix(path) + "XXXXXX"}), EEXIST);
}

}  // namespace

Status WriteFileAtomic(const std::string& path, std::string_view content, mode_t mode) {
  removeStaleSiblings(path);
  auto pending = openPending(path, mode);
  if (!pending) return pending.error();
  Pending& p = *pending;
  // Callers build the error before this runs, so the unlink cannot disturb the errno it reports.
  auto fail = [&](Error e) -> Status {
    ::unlink(p.name.c_str());
    p.fd.reset();
    return e;
  };
  if (auto st = WriteAll(p.fd.get(), content, p.name); !st) return fail(st.error());
  // A rewritten file keeps its mode; a new one has the mode less the umask.
  if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // The mask drops the file-type bits and keeps permissions, setuid, setgid and sticky: 0100600
    // becomes 0600. Unlike open, fchmod ignores the umask.
    if (::fchmod(p.fd.get(), st.st_mode & 07777) != 0)
      return fail(SysError("chmod", p.name, errno));
  }
  // Renamed while still locked, so no sweeper takes it for a dead one.
  if (::rename(p.name.c_str(), path.c_str()) != 0) return fail(SysError("rename", path, errno));
  // The new content is already in place here, so this error does not mean the old file survived.
  if (p.fd.Close() != 0) return SysError("close", path, errno);
  return Ok();
}

Status WriteFile(const std::string& path, std::string_view content, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return SysError("open", path, errno);
  auto st = WriteAll(fd, content, path);
  // A close error is reported only if the write succeeded; otherwise the earlier error stands.
  if (::close(fd) != 0 && st) return SysError("close", path, errno);
  return st;
}

Status MkdirAll(const std::string& path, mode_t mode) {
  std::string p = Clean(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return SysError("mkdir", p, ENOTDIR);
  }
  std::string parent = DirName(p);
  // Parents are made first. For "a/b/c" with only "a" present, the call for "a/b" finds "a" and
  // creates "b", then "c" follows. The recursion stops at ".", "/" or a path that is its own
  // parent.
  if (parent != p && parent != "." && parent != "/") {
    if (auto r = MkdirAll(parent, mode); !r) return r;
  }
  // EEXIST is accepted because another process may create the folder after the stat above.
  if (::mkdir(p.c_str(), mode) != 0 && errno != EEXIST) return SysError("mkdir", p, errno);
  return Ok();
}

Status RemoveAll(const std::string& path) {
  std::error_code ec;
  // A path that does not exist is no error for remove_all, so removing twice succeeds.
  std::filesystem::remove_all(path, ec);
  if (ec) return SysError("unlinkat", path, ec.value());
  return Ok();
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link exists here while IsDir and IsFile both say
  // false.
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::vector<std::string>> ReadDirNames(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return SysError("open", dir, errno);
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; only errno tells them apart, so it must
  // start at 0.
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return SysError("readdirent", dir, err);
  std::sort(names.begin(), names.end());
  return names;
}

Result<std::string> Getwd() {
  if (const char* pwd = std::getenv("PWD"); pwd != nullptr && pwd[0] == '/') {
    struct stat a {
    }, b{};
    // PWD counts only if it has the same device and inode as "."; a value left over from before a
    // chdir falls through to getcwd.
    if (::stat(pwd, &a) == 0 && ::stat(".", &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
      return Clean(pwd);
    }
  }
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) {
    return Error("getwd: " + ErrnoText(errno));
  }
  return std::string(buf);
}

Result<std::string> WorkingDir() {
  auto dir = Getwd();
  if (!dir) return Wrap(dir.error(), "failed to get working directory");
  return dir;
}

Result<std::string> DirOrWorkingDir(const std::string& dir) {
  if (!dir.empty()) return dir;
  return WorkingDir();
}

std::string HomeDir() {
  // An empty HOME is treated like an unset one.
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "/";
}

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? "" : v;
}

Result<ScopedTempDir> ScopedTempDir::Make(const std::string& prefix) {
  std::string base = Getenv("TMPDIR");
  if (base.empty()) base = "/tmp";
  return MakeIn(base, prefix);
}

Result<ScopedTempDir> ScopedTempDir::MakeIn(const std::string& dir, const std::string& prefix) {
  std::string tmpl = Join({dir, prefix + "XXXXXX"});
  // mkdtemp writes the chosen name over the Xs, so it needs a writable, NUL-terminated copy; tmpl
  // stays intact for the error.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return SysError("mkdir", tmpl, errno);
  ScopedTempDir d;
  d.path_ = name.data();
  return d;
}

ScopedTempDir::ScopedTempDir(ScopedTempDir&& o) noexcept : path_(std::move(o.path_)) {
  // A moved-from string has no guaranteed content; without the clear, the source's destructor
  // could delete the folder now owned here.
  o.path_.clear();
}

ScopedTempDir& ScopedTempDir::operator=(ScopedTempDir&& o) noexcept {
  if (this != &o) {
    // The folder held so far is deleted before the other is taken over.
    if (!path_.empty()) (void)RemoveAll(path_);
    path_ = std::move(o.path_);
    o.path_.clear();
  }
  return *this;
}

ScopedTempDir::~ScopedTempDir() {
  if (!path_.empty()) (void)RemoveAll(path_);
}

std::string ScopedTempDir::Release() {
  std::string p = std::move(path_);
  // With the path empty, the destructor leaves the folder alone.
  path_.clear();
  return p;
}

}  // namespace nolk::base
