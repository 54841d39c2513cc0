/*
 * Every run meets in Exec, which puts git before the arguments and sets the folder; the other
 * functions choose the streams and turn the completion into a value or an error.
 */
#include "git/program.h"

#include "base/strings.h"

namespace nolk::git {

namespace {

// Needs a failed completion, since it reads the status's error. Blank stderr returns that error
// unchanged, so no text ends in a bare colon.
Error withStderr(const proc::Completion& c) {
  std::string msg = base::TrimSpace(c.err);
  if (msg.empty()) return c.status.error();
  return WithText(c.status.error(), c.status.error().text() + ": " + msg);
}

}  // namespace

proc::Completion Exec(const std::string& dir, const std::vector<std::string>& args,
                      proc::Options opts) {
  // Anything the caller left in argv is dropped; the other options pass through.
  opts.argv.clear();
  opts.argv.reserve(args.size() + 1);
  opts.argv.push_back("git");
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  opts.dir = dir;
  return proc::Run(opts);
}

Result<std::string> RawOutput(const std::string& dir, const std::vector<std::string>& args) {
  auto c = Exec(dir, args);
  if (!c.ok()) return withStderr(c);
  return std::move(c.out);
}

Result<std::string> Output(const std::string& dir, const std::vector<std::string>& args) {
  auto out = RawOutput(dir, args);
  if (!out) return out.error();
  return base::TrimSpace(*out);
}

Status Interactive(const std::string& dir, const std::vector<std::string>& args) {
  proc::Options o;
  o.in = proc::Input::kInherit;
  o.out = proc::Output::kInherit;
  o.err = proc::Output::kInherit;
  auto c = Exec(dir, args, o);
  return c.status;
}

}  // namespace nolk::git
