/*
 * Gives the fuzz targets one private temporary folder for each process: the first use makes it,
 * later writes reuse it and an exit handler removes it.
 */
#include "fuzz.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace nolk::fuzz {

const std::string& Dir() {
  static const std::string dir = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/nolk-fuzz-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) Fail("mkdtemp");
    // The exit handler captures nothing, so the path must be static. It is built before the
    // handler is registered and therefore destroyed after it has run.
    static std::string keep = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(keep, ec);
    });
    return tmpl;
  }();
  return dir;
}

std::string WriteFile(const std::string& rel, const std::string& text) {
  std::string path = Dir() + "/" + rel;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  return path;
}

std::pair<std::string, std::string> Split(const std::string& text) {
  auto at = text.find("\n%%\n");
  if (at == std::string::npos) return {text, text};
  // The first part keeps its line end: "a\n%%\nb" gives "a\n" and "b".
  return {text.substr(0, at + 1), text.substr(at + 4)};
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz target check failed: %s\n", what);
  std::abort();
}

}  // namespace nolk::fuzz
