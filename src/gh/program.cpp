/*
 * Runs gh through the process runner. Exec builds the command line for the other functions, which
 * differ only in where the streams go and how much of the completion they hand back.
 */
#include "gh/program.h"

#include "base/strings.h"

namespace nolk::gh {

proc::Completion Exec(const std::vector<std::string>& args, proc::Options opts) {
  // Any argv already in opts is dropped, so callers pass their arguments only through args.
  opts.argv.clear();
  opts.argv.reserve(args.size() + 1);
  opts.argv.push_back("gh");
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  return proc::Run(opts);
}

Result<std::string> Output(const std::vector<std::string>& args, const std::string& dir) {
  proc::Options o;
  o.dir = dir;
  auto c = Exec(args, o);
  if (!c.ok()) {
    std::string msg = base::TrimSpace(c.err);
    // With nothing on stderr the runner's error is returned unchanged, which avoids a message
    // ending in a bare ": ".
    if (msg.empty()) return c.status.error();
    return WithText(c.status.error(), c.status.error().text() + ": " + msg);
  }
  return base::TrimSpace(c.out);
}

Status Interactive(const std::vector<std::string>& args, const std::string& dir) {
  proc::Options o;
  o.dir = dir;
  o.in = proc::Input::kInherit;
  o.out = proc::Output::kInherit;
  o.err = proc::Output::kInherit;
  return Exec(args, o).status;
}

bool Available() {
  proc::Options o;
  o.out = proc::Output::kDiscard;
  o.err = proc::Output::kDiscard;
  return Exec({"--version"}, o).ok();
}

}  // namespace nolk::gh
