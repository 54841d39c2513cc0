/*
 * Finds out what kind of project a folder holds by testing for well-known files in it. Discover
 * walks the marker table and collects the types present, and PrimaryType takes the first of them.
 * IsGoProject and IsWailsProject bypass the table and test their files directly.
 */
#include "build/discovery.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "base/files.h"
#include "base/paths.h"

namespace nolk::build {
namespace {

struct Marker {
  std::string_view file;
  std::string_view type;
};

// Order is priority. A Wails project usually has a go.mod too, so wails.json must stay first for
// PrimaryType to answer "wails".
constexpr Marker kMarkers[] = {
    {"wails.json", kProjectTypeWails},
    {"go.mod", kProjectTypeGo},
    {"package.json", kProjectTypeNode},
    {"composer.json", kProjectTypePHP},
};

// Exists and is not a folder (following links).
bool isMarker(const std::string& dir, std::string_view file) {
  struct stat st;
  return ::stat(base::Join({dir, file}).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& dir, std::string_view file) {
  return base::IsFile(base::Join({dir, file}));
}

}  // namespace

Result<std::vector<ProjectType>> Discover(const std::string& dir) {
  std::vector<ProjectType> types;
  for (const auto& m : kMarkers) {
    if (!isMarker(dir, m.file)) continue;
    ProjectType t(m.type);
    // Keeps the result free of repeats if two markers ever map to the same type.
    if (std::find(types.begin(), types.end(), t) == types.end()) types.push_back(std::move(t));
  }
  return types;
}

Result<ProjectType> PrimaryType(const std::string& dir) {
  auto types = Discover(dir);
  if (!types) return types.error();
  if (types->empty()) return ProjectType();
  return types->front();
}

bool IsGoProject(const std::string& dir) {
  return isRegularFile(dir, "go.mod") || isRegularFile(dir, "wails.json");
}

bool IsWailsProject(const std::string& dir) { return isRegularFile(dir, "wails.json"); }

}  // namespace nolk::build
