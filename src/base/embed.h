// Files carried inside the program, read as a folder.
//
// A library declares its files in CMake with nolk_embed (src/base/embed.cmake),
// which generates a source defining one function that returns the folder:
//
//   # CMakeLists.txt
//   include(${PROJECT_SOURCE_DIR}/src/base/embed.cmake)
//   nolk_embed(gen_src FUNCTION nolk::release::publishers::Templates
//              ROOT ${CMAKE_CURRENT_SOURCE_DIR} FILES templates/homebrew/formula.rb.tmpl)
//   nolk_library(release_publishers SRCS github.cpp ${gen_src} DEPS ...)
//
//   // C++
//   namespace nolk::release::publishers { const base::EmbeddedFS& Templates(); }
//   auto text = Templates().ReadFile("templates/homebrew/formula.rb.tmpl");
//
// The bytes are constant data: nothing runs at start-up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace nolk::base {

struct EmbeddedFile {
  std::string_view path;  // relative to the folder's root, "/"-separated
  std::string_view data;
};

class EmbeddedFS {
 public:
  constexpr EmbeddedFS(const EmbeddedFile* files, size_t count) : files_(files), count_(count) {}

  // The file's bytes; a missing name fails with
  // "open NAME: file does not exist" (kind kNotFound).
  Result<std::string> ReadFile(std::string_view name) const;
  // The bytes without a copy, or nullptr when missing.
  const EmbeddedFile* Find(std::string_view name) const;
  // The paths of all files below dir ("" or "." for all), in sorted order.
  std::vector<std::string> List(std::string_view dir = "") const;

  const EmbeddedFile* begin() const { return files_; }
  const EmbeddedFile* end() const { return files_ + count_; }
  size_t size() const { return count_; }

 private:
  const EmbeddedFile* files_;
  size_t count_;
};

}  // namespace nolk::base
