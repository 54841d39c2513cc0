/*
 * Supplies the steps the builders share: making output folders, finding files by pattern, adapting
 * paths for child programs and running tools. The two run functions fill the same proc::Options,
 * including the stop handle from the context, and differ in where output goes. runCaptured
 * collects it so that withOutput can put it into an error, while runInherit lets it pass straight
 * through.
 */
#include "build/builders/internal.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

#include "base/files.h"
#include "base/paths.h"

namespace nolk::build::builders::internal {

std::ostream& out(const Context& ctx) { return ctx.out ? *ctx.out : std::cout; }

Status mkdirAll(const std::string& path, mode_t mode) {
  if (path.empty()) return base::SysError("mkdir", path, ENOENT);
  return base::MkdirAll(path, mode);
}

ArtifactsResult failed(Error e) {
  ArtifactsResult result;
  result.status = std::move(e);
  return result;
}

Result<std::string> makeOutputDir(const Config& config, std::string_view op) {
  std::string dir =
      config.OutputDir.empty() ? base::Join({config.ProjectDir, "dist"}) : config.OutputDir;
  if (auto st = mkdirAll(dir); !st) return Wrapf(st.error(), "{}: failed to create output directory", op);
  return dir;
}

Status checkTargetsAndOutput(std::string_view op, const Config& config,
                             const std::vector<Target>& targets) {
  if (targets.empty()) return Errorf("{}: no targets specified", op);
  // Unlike makeOutputDir this has no default folder: an empty OutputDir ends in the ENOENT error
  // from mkdirAll.
  if (auto st = mkdirAll(config.OutputDir); !st)
    return Wrapf(st.error(), "{}: failed to create output directory", op);
  return Ok();
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Example: "*.yml" against "a.yml" notes the star with mark 0, fails on "." against "a", lets the
// star take "a" (mark 1), then matches ".yml" to the end.
bool matchStar(std::string_view pattern, std::string_view name) {
  // Greedy matching with backtracking to the last star.
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    // The star is tested before the literal comparison, so a "*" in the pattern stays a wildcard
    // even when the name contains that character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      p++;
      n++;
    } else if (star != std::string_view::npos) {
      // Retries with the last star taking one more character. Earlier stars need no retry, since
      // they took as little of the name as possible.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') p++;
  // The name is used up here, so pattern characters left over after trailing stars mean no match.
  return p == pattern.size();
}

std::vector<std::string> glob(const std::string& dir, std::string_view pattern) {
  std::vector<std::string> out;
  auto names = base::ReadDirNames(dir);
  // A folder that cannot be read gives the same empty list as one without matches.
  if (!names) return out;
  for (const auto& name : *names) {
    if (matchStar(pattern, name)) out.push_back(base::Join({dir, name}));
  }
  return out;
}

std::string forProgramIn(const std::string& dir, const std::string& path) {
  // With nolk in /w and dir "proj", the path "dist/a" must become /w/dist/a; the program would
  // otherwise look for /w/proj/dist/a.
  if (base::IsAbs(path) || dir.empty() || base::Abs(dir) == base::Abs(".")) return path;
  return base::Abs(path);
}

std::string projectBase(const Config& config) { return base::BaseName(config.ProjectDir); }

namespace {

proc::Options options(const Context& ctx, std::vector<std::string> argv, const std::string& dir,
                      std::vector<std::pair<std::string, std::string>> env) {
  proc::Options opts;
  opts.argv = std::move(argv);
  opts.dir = dir;
  opts.env = std::move(env);
  opts.stop = ctx.stop;
  return opts;
}

}  // namespace

proc::Completion runCaptured(const Context& ctx, std::vector<std::string> argv,
                             const std::string& dir,
                             std::vector<std::pair<std::string, std::string>> env) {
  proc::Options opts = options(ctx, std::move(argv), dir, std::move(env));
  opts.out = proc::Output::kCapture;
  opts.err = proc::Output::kMerge;
  return proc::Run(opts);
}

proc::Completion runInherit(const Context& ctx, std::vector<std::string> argv,
                            const std::string& dir,
                            std::vector<std::pair<std::string, std::string>> env) {
  out(ctx).flush();
  return proc::RunTo(options(ctx, std::move(argv), dir, std::move(env)), nullptr,
                     proc::Output::kInherit);
}

Error withOutput(const proc::Completion& done, std::string_view prefix) {
  // Call this just for a run that failed, because the error is read without a check.
  const Error& cause = done.status.error();
  return WithText(cause, fmt::format("{}{}\nOutput: {}", prefix, cause.text(), done.out));
}

}  // namespace nolk::build::builders::internal
