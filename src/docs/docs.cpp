#include "docs/docs.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ostream>

#include "base/files.h"
#include "base/paths.h"
#include "base/unique_fd.h"
#include "repos/names.h"
#include "term/palette.h"

namespace nolk::docs {
namespace {

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Depth first; symbolic links are never followed, and only regular files
// count (a FIFO would hang the copy, a device or a link read what is not
// documentation).
void walk(const std::string& dir, const std::string& rel, std::vector<std::string>& out) {
  // A folder that cannot be read has nothing to copy.
  for (const auto& name : base::ReadDirNames(dir).value_or(std::vector<std::string>{})) {
    std::string path = base::Join({dir, name});
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;  // unreadable entries are passed over
    std::string relPath = rel.empty() ? name : rel + "/" + name;
    if (S_ISDIR(st.st_mode)) {
      if (name == "plans") continue;
      walk(path, relPath, out);
    } else if (S_ISREG(st.st_mode) && endsWith(name, ".md")) {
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

Status copyFile(const std::string& src, const std::string& dst) {
  // O_NOFOLLOW and the check after opening hold even when the entry changed
  // since the scan; O_NONBLOCK keeps a FIFO from blocking the open.
  base::UniqueFd fd(::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return base::SysError("open", src, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return base::SysError("stat", src, errno);
  if (!S_ISREG(st.st_mode)) return Errorf("open {}: not a regular file", src);
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::SysError("read", src, errno);
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return base::WriteFile(dst, data, 0644);
}

bool SyncRepo(const RepoDocInfo& info, const std::string& outputDir, std::ostream& out) {
  using namespace term;
  std::string name = packageOutputName(info.Name);
  // A name like "nolk-" or "nolk-.." would make the sync remove the whole
  // tree or a folder outside it.
  if (auto st = repos::CheckName("package folder", name); !st) {
    out << "  " << errorStyle.Render("✗") << " " << info.Name << ": " << st.error().text() << "\n";
    return false;
  }
  std::string target = base::Join({outputDir, name});
  (void)base::RemoveAll(target);
  if (auto st = base::MkdirAll(target, 0755); !st) {
    out << "  " << errorStyle.Render("✗") << " " << info.Name << ": " << st.error().text() << "\n";
    return false;
  }
  for (const auto& rel : info.DocsFiles) {
    std::string src = base::Join({info.Path, "docs", rel});
    std::string dst = base::Join({target, rel});
    (void)base::MkdirAll(base::DirName(dst), 0755);
    if (auto st = copyFile(src, dst); !st) {
      out << "  " << errorStyle.Render("✗") << " " << rel << ": " << st.error().text() << "\n";
    }
  }
  out << "  " << successStyle.Render("✓") << " " << info.Name << " → packages/" << name << "/\n";
  return true;
}

}  // namespace nolk::docs
