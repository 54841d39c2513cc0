#include "repos/edit.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/files.h"
#include "repos/names.h"
#include "repos/registry.h"

namespace nolk::repos {

Status AppendRepo(const std::string& path, const NewRepo& repo) {
  auto reg = LoadRegistry(path);
  if (!reg) return reg.error();
  if (reg->Get(repo.Name)) return Ok();
  if (auto st = CheckName("repository", repo.Name); !st) return st;
  auto original = base::ReadFile(path);
  if (!original) return original.error();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return base::SysError("stat", path, errno);
  const mode_t mode = st.st_mode & 07777;

  std::string entry = fmt::format("\n  {}:\n    type: {}\n    description: {}\n", repo.Name,
                                  repo.Type, repo.Description);
  if (auto w = base::WriteFileAtomic(path, *original + entry, mode); !w) return w;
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
  if (auto back = base::WriteFileAtomic(path, *original, mode); !back) {
    return Wrapf(back.error(), "{}; restoring repos.yaml failed", check.error().text());
  }
  return check;
}

}  // namespace nolk::repos
