#include "release/publishers/publish_steps.h"

#include <algorithm>
#include <ostream>

#include "base/files.h"
#include "base/paths.h"
#include "gh/program.h"
#include "git/program.h"

namespace nolk::release::publishers {

void Say(const Context& ctx, std::string_view line) {
  std::ostream& out = ctx.Out();
  out << line << '\n';
  out.flush();
}

namespace {

proc::Options bothStreams(const Context& ctx, proc::Output fate) {
  proc::Options o;
  o.out = fate;
  o.err = fate;
  o.stop = ctx.stop;
  return o;
}

}  // namespace

proc::Options PassThrough(const Context& ctx) { return bothStreams(ctx, proc::Output::kInherit); }

proc::Options Discarded(const Context& ctx) { return bothStreams(ctx, proc::Output::kDiscard); }

Status GhClone(const Context& ctx, const std::string& repo, const std::string& dir) {
  return gh::Exec({"repo", "clone", repo, dir, "--", "--depth=1"}, PassThrough(ctx)).status;
}

Status CommitAndPush(const Context& ctx, const std::string& dir, std::string_view op,
                     const std::string& message, const std::vector<std::string>& pushArgs) {
  if (auto c = git::Exec(dir, {"add", "."}, Discarded(ctx)); !c.ok())
    return Wrapf(c.status.error(), "{}: git add failed", op);
  if (auto c = git::Exec(dir, {"commit", "-m", message}, PassThrough(ctx)); !c.ok())
    return Wrapf(c.status.error(), "{}: git commit failed", op);
  if (auto c = git::Exec(dir, pushArgs, PassThrough(ctx)); !c.ok())
    return Wrapf(c.status.error(), "{}: git push failed", op);
  return Ok();
}

Status RenderPackageFiles(std::string_view op, std::vector<PackageFile>& files) {
  for (auto& f : files) {
    auto text = renderTemplate(Templates(), f.templatePath, *f.data);
    if (!text) return Wrapf(text.error(), "{}: failed to render {}", op, f.what);
    f.text = std::move(*text);
  }
  return Ok();
}

Status WriteOfficialFiles(std::string_view op, const std::string& dir,
                          const std::vector<PackageFile>& files) {
  // Each folder the files need, once; a folder that holds another one is made
  // with it.
  std::vector<std::string> folders;
  for (const auto& f : files) folders.push_back(base::DirName(base::Join({dir, f.name})));
  for (const auto& folder : folders) {
    bool inner = std::any_of(folders.begin(), folders.end(), [&](const std::string& other) {
      return other.size() > folder.size() && other.starts_with(folder + "/");
    });
    if (inner) continue;
    if (auto st = base::MkdirAll(folder, 0755); !st)
      return Wrapf(st.error(), "{}: failed to create output directory", op);
  }
  for (const auto& f : files) {
    if (auto st = base::WriteFileAtomic(base::Join({dir, f.name}), f.text, 0644); !st)
      return Wrapf(st.error(), "{}: failed to write {}", op, f.what);
  }
  return Ok();
}

Status UpdatePackageRepo(const Context& ctx, std::string_view op, const PackageRepo& repo,
                         const std::vector<PackageFile>& files) {
  auto tmp = base::ScopedTempDir::Make(repo.tempPrefix);
  if (!tmp) return Wrapf(tmp.error(), "{}: failed to create temp directory", op);
  Say(ctx, repo.cloning);
  if (auto st = repo.clone(tmp->path()); !st) return st;
  std::string dir = tmp->path();
  if (repo.folder) {
    auto folder = repo.folder(tmp->path());
    if (!folder) return folder.error();
    dir = *folder;
  }
  for (const auto& f : files) {
    if (auto st = base::WriteFile(base::Join({dir, f.name}), f.text, 0644); !st)
      return Wrapf(st.error(), "{}: failed to write {}", op, f.what);
  }
  if (auto st = CommitAndPush(ctx, tmp->path(), op, repo.message, repo.pushArgs); !st) return st;
  Say(ctx, repo.done);
  return Ok();
}

}  // namespace nolk::release::publishers
