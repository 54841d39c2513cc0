// What the fuzz targets share: the input as text, a private folder for the
// readers that take a path, and the split of one input into two.
//
//   extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
//     auto text = nolk::fuzz::Text(data, size);
//     (void)nolk::repos::LoadRegistry(nolk::fuzz::WriteFile("repos.yaml", text));
//     return 0;
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace nolk::fuzz {

inline std::string Text(const uint8_t* data, size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A folder of this process, made on first use and removed at exit.
const std::string& Dir();
// Writes text to Dir()/rel (parents made) and returns the full path.
std::string WriteFile(const std::string& rel, const std::string& text);

// One input as two: the parts before and after the first line "%%"; without
// one, the input is both.
std::pair<std::string, std::string> Split(const std::string& text);

// Ends the run the way a sanitizer finding does, so the input is kept.
[[noreturn]] void Fail(const char* what);

}  // namespace nolk::fuzz
