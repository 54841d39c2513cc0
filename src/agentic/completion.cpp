/*
 * Runs git and gh as child processes and turns their results into values or errors for task
 * commits, pushes and pull requests. Calls made with a Context pass through runCommandCtx, which
 * checks the deadline, captures both output streams and builds the error text; the public
 * functions then wrap a failure with their own operation name. Nothing is kept between calls, so
 * the state lives in the repository: AutoCommit must look for .env files before it stages, and
 * stage before it commits.
 */
#include "agentic/completion.h"

#include "base/services.h"
#include "base/strings.h"
#include "gh/program.h"
#include "git/program.h"

namespace nolk::agentic {
namespace {

// A program stopped by the deadline gets this long after SIGTERM to clean up
// (git removes its lock files) before SIGKILL.
constexpr auto kStopGrace = std::chrono::seconds(1);

proc::Completion exec(const std::string& dir, const std::string& program,
                      const std::vector<std::string>& args, proc::Options opts) {
  // git::Exec takes the folder as an argument of its own, while the other two branches carry it in
  // opts.dir.
  if (program == "git") return git::Exec(dir, args, std::move(opts));
  if (program == "gh") {
    opts.dir = dir;
    return gh::Exec(args, std::move(opts));
  }
  opts.argv = {program};
  opts.argv.insert(opts.argv.end(), args.begin(), args.end());
  opts.dir = dir;
  return proc::Run(opts);
}

}  // namespace

Result<std::string> runCommandCtx(const Context& ctx, const std::string& dir,
                                  const std::string& program,
                                  const std::vector<std::string>& args) {
  // With no time left, return before a process is started, so the command has no side effects.
  if (ctx.Expired()) return Context::DeadlineError();
  proc::Options o;
  o.out = proc::Output::kCapture;
  o.err = proc::Output::kCapture;
  o.timeout = ctx.Remaining();
  o.grace = kStopGrace;
  auto c = exec(dir, program, args, std::move(o));
  // The output is a member of a local, so without the explicit move it would be copied.
  if (c.ok()) return std::move(c.out);
  Error err = c.status.error();
  // Say why the program was stopped, rather than only which signal did it.
  if (err.Is(ErrorKind::kTimeout)) err = WithText(err, "context deadline exceeded");
  // The trailing line end is dropped so the message ends where git's does.
  std::string stderrText = base::TrimRight(c.err, " \t\r\n");
  // For example, "exit status 4" with stderr "not authenticated\n" becomes "exit status 4: not
  // authenticated".
  if (!stderrText.empty()) return WithText(err, err.text() + ": " + stderrText);
  return err;
}

Result<std::string> runGitCommandCtx(const Context& ctx, const std::string& dir,
                                     const std::vector<std::string>& args) {
  return runCommandCtx(ctx, dir, "git", args);
}

Result<std::string> runGitCommand(const std::string& dir, const std::vector<std::string>& args) {
  proc::Options o;
  o.out = proc::Output::kCapture;
  o.err = proc::Output::kDiscard;
  auto c = git::Exec(dir, args, std::move(o));
  if (!c.ok()) return c.status.error();
  return std::move(c.out);
}

std::string buildCommitMessage(const Task& task, const std::string& message) {
  std::string m = message;
  // The blank line sets the closing lines apart as their own paragraph, which git needs to read
  // them as trailers.
  m += "\n\n";
  m += "Task: #" + task.ID + "\n";
  m += "Co-Authored-By: Claude <" + std::string(services::kCoAuthorMail) + ">\n";
  return m;
}

std::string buildPRBody(const Task& task) {
  std::string b = "## Summary\n\n";
  b += task.Description;
  b += "\n\n";
  b += "## Task Reference\n\n";
  b += "- Task ID: #" + task.ID + "\n";
  b += "- Priority: " + task.Priority + "\n";
  if (!task.Labels.empty()) b += "- Labels: " + base::JoinStrings(task.Labels, ", ") + "\n";
  b += "\n---\n";
  b += "Generated with AI assistance\n";
  return b;
}

Result<std::vector<std::string>> untrackedEnvFiles(const Context& ctx, const std::string& dir) {
  // -z separates names with NUL and turns off git's quoting of unusual names. ":/" with
  // --full-name covers the whole repository and gives paths from its top, even when dir is a
  // subfolder.
  auto r = runGitCommandCtx(
      ctx, dir, {"ls-files", "-z", "--others", "--exclude-standard", "--full-name", "--", ":/"});
  if (!r) return r.error();
  std::vector<std::string> found;
  for (const auto& path : base::Split(*r, std::string(1, '\0'))) {
    auto slash = path.rfind('/');
    // The last path component must match exactly: ".env" and "sub/.env" are taken, "sub/x.env" is
    // not.
    if ((slash == std::string::npos ? path : path.substr(slash + 1)) == ".env")
      found.push_back(path);
  }
  return found;
}

Status AutoCommit(const Context& ctx, const Task* task, const std::string& dir,
                  const std::string& message, std::vector<std::string>* leftOut) {
  constexpr const char* op = "agentic.AutoCommit";
  if (task == nullptr) return E(op, "task is required");
  if (message.empty()) return E(op, "commit message is required");
  std::string full = buildCommitMessage(*task, message);
  // This must come before git add: once staged, a file is no longer listed by --others and would
  // slip into the commit.
  auto envFiles = untrackedEnvFiles(ctx, dir);
  if (!envFiles) return E(op, "failed to stage changes", envFiles.error());
  std::vector<std::string> add = {"add", "-A"};
  if (!envFiles->empty()) {
    // ":/" keeps the whole repository in scope when dir is a subfolder. In the exclusions, "top"
    // matches how the paths were listed and "literal" stops a folder name such as "a[1]" from
    // acting as a pattern.
    add.insert(add.end(), {"--", ":/"});
    for (const auto& path : *envFiles) add.push_back(":(top,exclude,literal)" + path);
  }
  if (auto r = runGitCommandCtx(ctx, dir, add); !r) {
    return E(op, "failed to stage changes", r.error());
  }
  // Replaced once staging has succeeded, so it is filled even if the commit then fails; after an
  // earlier failure it keeps its old contents.
  if (leftOut != nullptr) *leftOut = *envFiles;
  if (!envFiles->empty()) {
    // Only the left-out files changed: say so rather than git's bare "exit status 1".
    if (auto staged = runGitCommandCtx(ctx, dir, {"diff", "--cached", "--quiet"}); staged) {
      return E(op, "failed to create commit",
               Error("nothing to commit but an untracked .env, which a task commit never stages"));
    }
  }
  // A failed commit is not rolled back: the changes stay staged.
  if (auto r = runGitCommandCtx(ctx, dir, {"commit", "-m", full}); !r) {
    return E(op, "failed to create commit", r.error());
  }
  return Ok();
}

Status PushChanges(const Context& ctx, const std::string& dir) {
  if (auto r = runGitCommandCtx(ctx, dir, {"push"}); !r) {
    return E("agentic.PushChanges", "failed to push changes", r.error());
  }
  return Ok();
}

Result<std::string> GetCurrentBranch(const Context& ctx, const std::string& dir) {
  // On a detached HEAD git prints "HEAD" instead of a branch name; before the first commit the
  // command fails.
  auto r = runGitCommandCtx(ctx, dir, {"rev-parse", "--abbrev-ref", "HEAD"});
  if (!r) return E("agentic.GetCurrentBranch", "failed to get current branch", r.error());
  return base::TrimSpace(*r);
}

Result<bool> HasUncommittedChanges(const Context& ctx, const std::string& dir) {
  auto r = runGitCommandCtx(ctx, dir, {"status", "--porcelain"});
  if (!r) return E("agentic.HasUncommittedChanges", "failed to get git status", r.error());
  // Untracked files normally count too, so a .env left out by AutoCommit still makes this true.
  return !base::TrimSpace(*r).empty();
}

Result<std::string> CreatePR(const Context& ctx, const Task* task, const std::string& dir,
                             const PROptions& opts) {
  constexpr const char* op = "agentic.CreatePR";
  if (task == nullptr) return E(op, "task is required");
  std::string title = opts.Title.empty() ? task->Title : opts.Title;
  std::string body = opts.Body.empty() ? buildPRBody(*task) : opts.Body;
  std::vector<std::string> args = {"pr", "create", "--title", title, "--body", body};
  if (opts.Draft) args.push_back("--draft");
  if (!opts.Base.empty()) {
    args.push_back("--base");
    args.push_back(opts.Base);
  }
  // These labels come from the options alone; the task's own labels appear just in the generated
  // body.
  for (const auto& label : opts.Labels) {
    args.push_back("--label");
    args.push_back(label);
  }
  auto r = runCommandCtx(ctx, dir, "gh", args);
  if (!r) return E(op, "failed to create PR", r.error());
  return base::TrimSpace(*r);
}

}  // namespace nolk::agentic
