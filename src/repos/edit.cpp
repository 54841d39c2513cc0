/*
 * Adds one entry to a registry file as text at its end, leaving the bytes already there untouched.
 * AppendRepo loads the registry before the write, to refuse a broken file and skip a known name,
 * and again after it, to see whether the entry was parsed as a repository; if not, it writes the
 * old bytes back.
 */
#include "repos/edit.h"

#include <fmt/format.h>

#include <climits>
#include <cstdlib>

#include "base/files.h"
#include "repos/names.h"
#include "repos/registry.h"

namespace nolk::repos {

Status AppendRepo(const std::string& path, const NewRepo& repo) {
  auto reg = LoadRegistry(path);
  if (!reg) return reg.error();
  if (reg->Get(repo.Name)) return Ok();
  if (auto st = CheckName("repository", repo.Name); !st) return st;
  // A registry kept as a link is rewritten where the link points, so the
  // link stays.
  std::string file = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    file = real;
    std::free(real);
  }
  // Read before the write, because these bytes are both the text to extend and the copy to
  // restore.
  auto original = base::ReadFile(file);
  if (!original) return original.error();

  std::string entry = fmt::format("\n  {}:\n    type: {}\n    description: {}\n", repo.Name,
                                  repo.Type, repo.Description);
  if (auto w = base::WriteFileAtomic(file, *original + entry); !w) return w;
  auto again = LoadRegistry(path);
  Status check = Ok();
  if (!again) {
    check = again.error();
  } else if (!again->Get(repo.Name)) {
    check = Errorf(
        "the entry {} did not land in repos (repos must be the file's last block, its entries "
        "indented by two blanks); repos.yaml left as it was",
        repo.Name);
  }
  if (check) return Ok();
  if (auto back = base::WriteFileAtomic(file, *original); !back) {
    return Wrapf(back.error(), "{}; restoring repos.yaml failed", check.error().text());
  }
  return check;
}

}  // namespace nolk::repos
