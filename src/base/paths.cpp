/*
 * Path helpers that work on the text alone, except that Abs asks for the working folder and
 * ExpandHome for the home folder. Clean does the normalizing, and the joining, parent and
 * containment functions build on it. Symbolic links are not looked up, so ".." simply drops the
 * part before it.
 */
#include "base/paths.h"

#include <vector>

#include "base/files.h"

namespace nolk::base {

std::string Clean(std::string_view p) {
  if (p.empty()) return ".";
  bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    std::string_view part = p.substr(i, j - i);
    i = j;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // parts serves as a stack. A ".." with nothing to drop is kept in a relative path and
      // discarded at the root: "a/../../b" gives "../b", "/a/../../b" gives "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  if (out.empty()) return ".";
  return out;
}

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (auto part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  // Answered before Clean, which would turn "" into ".".
  if (joined.empty()) return "";
  return Clean(joined);
}

std::string BaseName(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  auto pos = p.rfind('/');
  if (pos != std::string_view::npos) p = p.substr(pos + 1);
  return std::string(p);
}

std::string DirName(std::string_view p) {
  auto pos = p.rfind('/');
  if (pos == std::string_view::npos) return ".";
  // The slash stays in, so "/b" yields "/" and not ".".
  return Clean(p.substr(0, pos + 1));
}

std::string Ext(std::string_view p) {
  for (size_t i = p.size(); i > 0; --i) {
    // A dot in a folder's name is no extension: "a.d/b" gives "".
    if (p[i - 1] == '/') break;
    if (p[i - 1] == '.') return std::string(p.substr(i - 1));
  }
  return "";
}

bool IsAbs(std::string_view p) { return !p.empty() && p.front() == '/'; }

std::string Abs(std::string_view p) {
  if (IsAbs(p)) return Clean(p);
  return Join({Getwd().value_or(""), p});
}

std::string ExpandHome(std::string_view p) {
  if (p.substr(0, 2) != "~/") return std::string(p);
  std::string home = HomeDir();
  if (home.empty()) return std::string(p);
  return Join({home, p.substr(2)});
  return std::string(p);
}

bool IsWithin(std::string_view path, std::string_view folder) {
  std::string a = Clean(path), b = Clean(folder);
  if (a == b) return true;
  // The test below would look for a second slash after "/", so the root needs its own case.
  if (b == "/") return IsAbs(a);
  // The slash check keeps "/ab" from counting as inside "/a"; the size check first keeps the index
  // in range.
  return a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/';
}

}  // namespace nolk::base
