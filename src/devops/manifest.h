// The record of installed images, <images folder>/manifest.json: which
// version came from which source, and when.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "errors/error.h"

namespace nolk::devops {

struct ImageInfo {
  std::string Version;
  std::string SHA256;  // left out of the file when empty
  std::chrono::system_clock::time_point Downloaded;
  std::string Source;
};

struct Manifest {
  std::map<std::string, ImageInfo> Images;
  std::string path;  // not written

  // Writes the file atomically: two-space indent, keys in ascending order,
  // no final newline.
  Status Save() const;
  std::string Encode() const;
};

// An empty manifest for the path, filled from the file when it exists; a
// missing file is no error, other read errors and bad JSON are.
Result<Manifest> loadManifest(const std::string& path);

// RFC 3339 with the fraction of the second (trailing zeros dropped) and the
// local zone offset ("Z" for UTC), as Go writes times in JSON.
std::string FormatTime(std::chrono::system_clock::time_point t);
Result<std::chrono::system_clock::time_point> ParseTime(const std::string& s);

}  // namespace nolk::devops
