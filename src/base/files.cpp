/*
 * Wraps system file calls so that failures come back as values worded by SysError, which needs
 * errno before another call can change it. The three writers share writeAll and differ in how they
 * open the file and what a failure leaves behind. Cwd and Getwd use the same $PWD check and differ
 * in what they do when the folder can't be found. ScopedTempDir owns a folder through its path,
 * where an empty path means it owns nothing.
 */
#include "base/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/paths.h"

namespace nolk::base {

namespace {

// Go words system errors in lower case ("no such file or directory").
std::string lowerErrno(int err) {
  // Lowers the first letter alone, so capitals later in the system's text stay as they are.
  std::string s = std::strerror(err);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

// write may take fewer bytes than asked, so the loop advances p by n until nothing is left. An
// interrupted call (EINTR) is retried from the same place. Empty content makes no call at all. The
// descriptor stays open for the caller to close, on failure too.
Status writeAll(int fd, std::string_view content, const std::string& path) {
  const char* p = content.data();
  size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return SysError("write", path, errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return Ok();
}

}  // namespace

// SysError("open", "/x", ENOENT) reads "open /x: no such file or directory" and has kind
// kNotFound; other codes are kGeneric. The raw code is passed on in the error as well.
Error SysError(std::string_view op, std::string_view path, int err) {
  return Error(fmt::format("{} {}: {}", op, path, lowerErrno(err)),
               err == ENOENT ? ErrorKind::kNotFound : ErrorKind::kGeneric, err);
}

// Reads in blocks until read returns 0 rather than asking for the size first, so it also works
// where the size is not known ahead.
Result<std::string> ReadFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SysError("open", path, errno);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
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

Status WriteFileAtomic(const std::string& path, std::string_view content, mode_t mode) {
  // For "/etc/a.yaml" this gives "/etc/.a.yaml.nolk-tmp-XXXXXX". It has to be in the target's
  // folder because rename can't cross file systems.
  std::string tmpl = Join({DirName(path), "." + BaseName(path) + ".nolk-tmp-XXXXXX"});
  // mkstemp replaces the X's in place, so it needs a writable buffer ending in a null byte.
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) return SysError("open", tmpl, errno);
  std::string tmp(name.data());
  // The Error is built before this runs, so the close and unlink here can't disturb the errno it
  // was made from.
  auto fail = [&](Error e) -> Status {
    ::close(fd);
    ::unlink(tmp.c_str());
    return e;
  };
  if (auto st = writeAll(fd, content, tmp); !st) return fail(st.error());
  // mkstemp creates the file with owner-only access. fchmod sets exactly mode, without the umask
  // that applies to the mode given to open in WriteFile.
  if (::fchmod(fd, mode) != 0) return fail(SysError("chmod", tmp, errno));
  // Closed before the rename because close can still report a failed write, and then the old file
  // must stay in place.
  if (::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return SysError("close", tmp, errno);
  }
  // The step that makes the new content visible: readers opening path get the old file or the new
  // one whole. If path is a symbolic link, the link itself is replaced, not the file it points to.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return SysError("rename", path, e);
  }
  return Ok();
}

// Truncates on open, so a failed write leaves path short. mode counts just when the file is
// created; an existing file keeps its own.
Status WriteFile(const std::string& path, std::string_view content, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return SysError("open", path, errno);
  auto st = writeAll(fd, content, path);
  // The descriptor is closed in either case, but a close error is reported only if the write went
  // well, so the first failure is the one returned.
  if (::close(fd) != 0 && st) return SysError("close", path, errno);
  return st;
}

Status AppendFile(const std::string& path, std::string_view content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return SysError("open", path, errno);
  auto st = writeAll(fd, content, path);
  if (::close(fd) != 0 && st) return SysError("close", path, errno);
  return st;
}

// Works upward first: for "a/b/c" it makes "a", then "a/b", then "a/b/c", stopping the climb at
// the first part that exists. An existing part that isn't a folder gives ENOTDIR with that part's
// path, not the one asked for.
Status MkdirAll(const std::string& path, mode_t mode) {
  std::string p = Clean(path);
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return SysError("mkdir", p, ENOTDIR);
  }
  std::string parent = DirName(p);
  if (parent != p && parent != "." && parent != "/") {
    if (auto r = MkdirAll(parent, mode); !r) return r;
  }
  // EEXIST is accepted because another process may make the folder between the stat above and this
  // call.
  if (::mkdir(p.c_str(), mode) != 0 && errno != EEXIST) return SysError("mkdir", p, errno);
  return Ok();
}

// A path that doesn't exist counts as success, since remove_all reports no error for it.
Status RemoveAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return SysError("unlinkat", path, ec.value());
  return Ok();
}

// lstat doesn't follow links, so a dangling link exists here, while IsDir and IsFile, which use
// stat, say false for it.
bool Exists(const std::string& path) {
  struct stat st {};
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

std::string Cwd() {
  if (const char* pwd = std::getenv("PWD"); pwd != nullptr && pwd[0] == '/') {
    struct stat a {}, b {};
    // $PWD is just text and may be stale after a chdir; it is believed only if it has the same
    // device and inode as ".".
    if (::stat(pwd, &a) == 0 && ::stat(".", &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
      return Clean(pwd);
    }
  }
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) return ".";
  return buf;
}

Result<std::string> Getwd() {
  if (const char* pwd = std::getenv("PWD"); pwd != nullptr && pwd[0] == '/') {
    struct stat a {}, b {};
    if (::stat(pwd, &a) == 0 && ::stat(".", &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
      return Clean(pwd);
    }
  }
  char buf[PATH_MAX];
  if (::getcwd(buf, sizeof buf) == nullptr) {
    return Error("getwd: " + lowerErrno(errno));
  }
  return std::string(buf);
}

Result<std::string> WorkingDir() {
  auto dir = Getwd();
  if (!dir) return Wrap(dir.error(), "failed to get working directory");
  return dir;
}

std::string HomeDir() {
  // An empty HOME is treated like an unset one and falls through to the password entry.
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
  // Join also cleans, so a TMPDIR with a trailing slash gives no doubled one.
  std::string tmpl = Join({base, prefix + "XXXXXX"});
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (::mkdtemp(name.data()) == nullptr) return SysError("mkdir", tmpl, errno);
  ScopedTempDir d;
  d.path_ = name.data();
  return d;
}

ScopedTempDir::ScopedTempDir(ScopedTempDir&& o) noexcept : path_(std::move(o.path_)) {
  // A moved-from string has unspecified content; clearing it makes sure the source's destructor
  // doesn't remove the folder now owned here.
  o.path_.clear();
}

ScopedTempDir& ScopedTempDir::operator=(ScopedTempDir&& o) noexcept {
  // Without this check, moving an object onto itself would delete the folder it still owns.
  if (this != &o) {
    if (!path_.empty()) (void)RemoveAll(path_);
    path_ = std::move(o.path_);
    o.path_.clear();
  }
  return *this;
}

ScopedTempDir::~ScopedTempDir() {
  // A destructor can't return an error, so a failed removal is dropped.
  if (!path_.empty()) (void)RemoveAll(path_);
}

std::string ScopedTempDir::Release() {
  std::string p = std::move(path_);
  // With the path empty, the destructor leaves the folder alone.
  path_.clear();
  return p;
}

}  // namespace nolk::base
