/*
 * Runs gh and git for the package publishers and prints progress lines between their output.
 * CommitAndPush takes its steps in order and stops at the first failure, so nothing is pushed
 * unless the commit succeeded. The stop token of ctx goes into the options of each program.
 */
#include "release/publishers/publish_steps.h"

#include <ostream>

#include "gh/program.h"
#include "git/program.h"

namespace nolk::release::publishers {

void Say(const Context& ctx, std::string_view line) {
  std::ostream& out = ctx.Out();
  out << line << '\n';
  out.flush();
}

proc::Options PassThrough(const Context& ctx) {
  proc::Options o;
  o.out = proc::Output::kInherit;
  o.err = proc::Output::kInherit;
  o.stop = ctx.stop;
  return o;
}

proc::Options Discarded(const Context& ctx) {
  proc::Options o;
  o.out = proc::Output::kDiscard;
  o.err = proc::Output::kDiscard;
  o.stop = ctx.stop;
  return o;
}

Status GhClone(const Context& ctx, const std::string& repo, const std::string& dir) {
  // What follows "--" is handed on to git clone.
  return gh::Exec({"repo", "clone", repo, dir, "--", "--depth=1"}, PassThrough(ctx)).status;
}

Status CommitAndPush(const Context& ctx, const std::string& dir, std::string_view op,
                     const std::string& message, const std::vector<std::string>& pushArgs) {
  // Adding "." also stages files git does not track yet, such as a package's first manifest.
  if (auto c = git::Exec(dir, {"add", "."}, Discarded(ctx)); !c.ok())
    return Wrapf(c.status.error(), "{}: git add failed", op);
  if (auto c = git::Exec(dir, {"commit", "-m", message}, PassThrough(ctx)); !c.ok())
    return Wrapf(c.status.error(), "{}: git commit failed", op);
  if (auto c = git::Exec(dir, pushArgs, PassThrough(ctx)); !c.ok())
    return Wrapf(c.status.error(), "{}: git push failed", op);
  return Ok();
}

}  // namespace nolk::release::publishers
