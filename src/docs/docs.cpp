/*
 * Collects the documentation files of a repository clone and decides how its output folder is
 * named. scanRepoDocs checks three fixed files at the top, then walks the docs folder recursively,
 * and either step can set HasDocs. The name helpers look only at the string they are given, and
 * copyFile is the one function here that writes.
 */
#include "docs/docs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/files.h"
#include "base/paths.h"

namespace nolk::docs {
namespace {

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Names of a folder's entries in byte order; empty when it cannot be read.
std::vector<std::string> entryNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  ::closedir(d);
  // readdir gives no fixed order, so sorting is what makes the walk's result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Depth first; symbolic links are entries of their own, never followed.
void walk(const std::string& dir, const std::string& rel, std::vector<std::string>& out) {
  for (const auto& name : entryNames(dir)) {
    std::string path = base::Join({dir, name});
    // lstat describes a link itself, so a link to a folder is not entered and cannot lead the walk
    // into a loop or out of the tree. A link whose own name ends in ".md" is still listed.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;  // unreadable entries are passed over
    std::string relPath = rel.empty() ? name : rel + "/" + name;
    if (S_ISDIR(st.st_mode)) {
      if (name == "plans") continue;
      // A folder is entered whatever its name, so one called "x.md" is walked, not listed.
      walk(path, relPath, out);
    } else if (endsWith(name, ".md")) {
      out.push_back(relPath);
    }
  }
}

}  // namespace

RepoDocInfo scanRepoDocs(const repos::Repo& repo) {
  RepoDocInfo info;
  info.Name = repo.Name;
  info.Path = repo.Path;
  struct {
    const char* file;
    std::string* field;
  } top[] = {{"README.md", &info.Readme},
             {"CLAUDE.md", &info.ClaudeMd},
             {"CHANGELOG.md", &info.Changelog}};
  for (auto& t : top) {
    std::string path = base::Join({repo.Path, t.file});
    if (base::Exists(path)) {
      *t.field = path;
      info.HasDocs = true;
    }
  }
  std::string docsDir = base::Join({repo.Path, "docs"});
  struct stat st {};
  // A docs entry that is itself a symbolic link fails the S_ISDIR test, so nothing below it is
  // scanned.
  if (::lstat(docsDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    walk(docsDir, "", info.DocsFiles);
    if (!info.DocsFiles.empty()) info.HasDocs = true;
  }
  return info;
}

std::string packageOutputName(const std::string& name) {
  if (name == "nolk") return "go";
  // The prefix is five characters long: "nolk-auth" gives "auth", while "nolk-" alone gives "",
  // which isPlainFolderName refuses.
  if (name.rfind("nolk-", 0) == 0) return name.substr(5);
  return name;
}

bool shouldSyncRepo(const std::string& name) {
  return name != "nolk-php" && name != "nolk-template";
}

bool isPlainFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

Status copyFile(const std::string& src, const std::string& dst) {
  auto data = base::ReadFile(src);
  // The source is read completely before dst is opened, so a missing source leaves an existing dst
  // as it was.
  if (!data) return data.error();
  return base::WriteFile(dst, *data, 0644);
}

}  // namespace nolk::docs
