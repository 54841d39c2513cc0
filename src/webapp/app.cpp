/*
 * Fills a folder on disk from two sources: files embedded in the program, rendered as templates
 * where their name asks for it, and a folder tree on disk. copyTree resolves the source once and
 * hands over to walk, which recurses through folders and passes everything else to copyFile. The
 * first error ends either operation and is returned; what was written by then stays in place.
 */
#include "webapp/app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "base/unique_fd.h"

namespace nolk::webapp {

Status extractTemplate(const base::EmbeddedFS& folder, const std::string& dest,
                       const base::TemplateData& data) {
  if (auto st = base::MkdirAll(dest, 0755); !st) return st;
  for (const auto& file : folder) {
    std::string rel(file.path);
    std::string name = base::BaseName(rel);
    std::string content(file.data);
    if (name.find(".tmpl") != std::string::npos) {
      auto rendered = base::RenderTemplate(name, file.data, data);
      if (!rendered) return rendered.error();
      content = std::move(*rendered);
      // The marker goes wherever it stands in the base name, so html/a.tmpl.txt lands at
      // html/a.txt; folder names are left alone.
      name = base::ReplaceAll(name, ".tmpl", "");
    }
    std::string target = base::Join({dest, base::DirName(rel), name});
    if (auto st = base::MkdirAll(base::DirName(target), 0755); !st) return st;
    if (auto st = base::WriteFile(target, content, 0644); !st) return st;
  }
  return Ok();
}

namespace {


Status copyFile(const std::string& from, const std::string& to) {
  // Non-blocking so that a FIFO cannot hang the walk; only regular files copy.
  base::UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (in.get() < 0) return base::SysError("open", from, errno);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return base::SysError("stat", from, errno);
  // walk uses lstat(), so symbolic links arrive here too: a link to a file yields that file's
  // content, one to a folder ends with EISDIR.
  if (S_ISDIR(st.st_mode)) return base::SysError("read", from, EISDIR);
  if (!S_ISREG(st.st_mode)) return Errorf("read {}: not a regular file", from);
  ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

  base::UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (out.get() < 0) return base::SysError("open", to, errno);
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return base::SysError("read", from, errno);
    if (n == 0) break;
    if (auto w = base::WriteAll(out.get(), std::string_view(buf.data(), static_cast<size_t>(n)), to);
        !w)
      return w;
  }
  // release() keeps the destructor from closing the descriptor again, and closing by hand lets a
  // write error that shows up only at close be reported.
  if (::close(out.release()) != 0) return base::SysError("close", to, errno);
  return Ok();
}

// src is the path as given, used for access and messages; resolved is the same place with links
// resolved, used only for the comparison with skipDir. Links are never descended into, so adding
// the same name to both keeps them in step.
Status walk(const std::string& src, const std::string& resolved, const std::string& dest,
            const std::string& skipDir) {
  struct stat st {};
  if (::lstat(src.c_str(), &st) != 0) return base::SysError("lstat", src, errno);
  if (!S_ISDIR(st.st_mode)) return copyFile(src, dest);
  // Comes before MkdirAll so that a skipped folder leaves no empty one behind.
  if (!skipDir.empty() && resolved == skipDir) return Ok();
  if (auto s = base::MkdirAll(dest, st.st_mode & 0777); !s) return s;
  auto names = base::ReadDirNames(src);
  if (!names) return names.error();
  for (const auto& name : *names) {
    if (auto s = walk(base::Join({src, name}), base::Join({resolved, name}), base::Join({dest, name}), skipDir);
        !s) {
      return s;
    }
  }
  return Ok();
}

}  // namespace

Status copyTree(const std::string& src, const std::string& dest, const std::string& skipDir) {
  char buf[PATH_MAX];
  if (!::realpath(src.c_str(), buf)) return base::SysError("lstat", src, errno);
  return walk(src, buf, dest, skipDir);
}

}  // namespace nolk::webapp
