// File operations with Go-worded errors ("open PATH: no such file or
// directory") and atomic writes (temporary file in the same folder, then
// rename), so a failure never leaves a half-written file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "errors/error.h"

namespace nolk::base {

// The system text for errno in lower case, as Go words it ("no such file or
// directory").
std::string ErrnoText(int err);
// "OP PATH: <lower-case system text>" for errno; kind kNotFound for ENOENT.
Error SysError(std::string_view op, std::string_view path, int err);

Result<std::string> ReadFile(const std::string& path);
// Writes all of data to fd, again after EINTR; "write PATH: ..." on failure.
Status WriteAll(int fd, std::string_view data, std::string_view path);
// Writes through a temporary file beside path and renames it over path.
Status WriteFileAtomic(const std::string& path, std::string_view content, mode_t mode = 0644);
// Plain write (truncate), for files whose partial state does not matter.
Status WriteFile(const std::string& path, std::string_view content, mode_t mode = 0644);
// mkdir -p; "mkdir PATH: ..." on failure.
Status MkdirAll(const std::string& path, mode_t mode = 0755);
Status RemoveAll(const std::string& path);

bool Exists(const std::string& path);
bool IsDir(const std::string& path);
bool IsFile(const std::string& path);  // a regular file (following links)
// The names of a folder's entries but "." and "..", in byte order. Fails with
// "open DIR: ..." or, when the listing breaks off, "readdirent DIR: ...".
Result<std::vector<std::string>> ReadDirNames(const std::string& dir);

// The current folder, HOME (or the password entry) and $VAR lookups.
// The current folder ($PWD when it names it, so links stay as the user
// went through them); fails with "getwd: ..." when the folder has gone.
Result<std::string> Getwd();
// Getwd, failing with "failed to get working directory: getwd: ...".
Result<std::string> WorkingDir();
// dir when it is given, else WorkingDir() (with its error).
Result<std::string> DirOrWorkingDir(const std::string& dir);
std::string HomeDir();
std::string Getenv(const char* name);  // "" when unset

// A temporary folder "<tmp>/<prefix>XXXXXX" removed when the object goes.
class ScopedTempDir {
 public:
  static Result<ScopedTempDir> Make(const std::string& prefix);
  // The same inside the folder dir.
  static Result<ScopedTempDir> MakeIn(const std::string& dir, const std::string& prefix);
  ScopedTempDir(ScopedTempDir&&) noexcept;
  ScopedTempDir& operator=(ScopedTempDir&&) noexcept;
  ~ScopedTempDir();
  const std::string& path() const { return path_; }
  // Keeps the folder (the caller takes it over).
  std::string Release();

 private:
  ScopedTempDir() = default;
  std::string path_;
};

}  // namespace nolk::base
