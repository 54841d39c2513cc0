/*
 * Serves lookups by scanning the file table from front to back and comparing whole path strings,
 * with no cleaning of the name asked for.
 */
#include "base/embed.h"

#include <algorithm>

namespace nolk::base {

const EmbeddedFile* EmbeddedFS::Find(std::string_view name) const {
  for (const auto& f : *this)
    if (f.path == name) return &f;
  return nullptr;
}

Result<std::string> EmbeddedFS::ReadFile(std::string_view name) const {
  if (const EmbeddedFile* f = Find(name)) return std::string(f->data);
  return Error(fmt::format("open {}: file does not exist", name), ErrorKind::kNotFound);
}

std::vector<std::string> EmbeddedFS::List(std::string_view dir) const {
  std::string prefix(dir);
  if (prefix == ".") prefix.clear();
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  // The closing slash keeps the match to whole folder names: "templates" becomes "templates/",
  // which does not match "templates-old/x". An empty prefix matches every path.
  if (!prefix.empty()) prefix += '/';
  std::vector<std::string> out;
  for (const auto& f : *this)
    if (f.path.substr(0, prefix.size()) == prefix) out.emplace_back(f.path);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace nolk::base
