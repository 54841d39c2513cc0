// The git state of many repositories at once, and pushing a list of them.
//
//   auto statuses = git::Status(stop, {.Paths = folders, .Names = names});
//   for (const auto& s : statuses)        // one record per folder, in order
//     if (!s.Error && s.IsDirty()) ...
//
// Nothing is printed and nothing fails as a whole: every failure lands in
// the record of its repository.
#pragma once

#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "git/program.h"  // before Status below, which hides nolk::Status in this namespace

namespace nolk::git {

struct StatusOptions {
  std::vector<std::string> Paths;  // the result follows this order
  // Display name per folder; a folder missing here (or mapped to "") shows
  // as its folder text.
  std::map<std::string, std::string> Names;
};

struct RepoStatus {
  std::string Name;
  std::string Path;
  int Modified = 0;  // changed, not staged
  int Untracked = 0;
  int Staged = 0;
  int Ahead = 0;       // commits the upstream lacks
  int Behind = 0;      // upstream commits the branch lacks
  std::string Branch;  // "HEAD" when detached
  // Why the status could not be read; the counts are then zero.
  std::optional<nolk::Error> Error;

  bool IsDirty() const { return Modified > 0 || Untracked > 0 || Staged > 0; }
  bool HasUnpushed() const { return Ahead > 0; }
  bool HasUnpulled() const { return Behind > 0; }
};

struct PushResult {
  std::string Name;
  std::string Path;
  bool Success = false;
  std::optional<nolk::Error> Error;
};

// The folders are asked concurrently by a pool of about twice as many
// workers as cores; record i belongs to opts.Paths[i]. The bound keeps large
// workspaces within the process and descriptor limits.
std::vector<RepoStatus> Status(std::stop_token ctx, const StatusOptions& opts);

// The status of one folder: branch, porcelain counts, ahead and behind, read
// from one `git status --porcelain=v2 --branch`. The record is the one that
// getStatusEach gives; where the one program can't tell (a failure, an unborn
// branch, a branch name git would qualify) the separate commands run.
RepoStatus getStatus(std::stop_token ctx, const std::string& path, const std::string& name);

// The same record from four programs: `rev-parse --abbrev-ref HEAD`,
// `status --porcelain` and the two `rev-list --count` of getAheadBehind.
RepoStatus getStatusEach(std::stop_token ctx, const std::string& path, const std::string& name);

// Reads `git status --porcelain=v2 --branch` output into the record: branch
// ("HEAD" when detached), ahead and behind (0 without a live upstream) and the
// counts. False when it names no branch or the branch has no commit yet.
bool readPorcelainV2(std::string_view out, RepoStatus* status);

// Commits ahead of and behind the upstream; 0 where git cannot tell (no
// upstream).
std::pair<int, int> getAheadBehind(std::stop_token ctx, const std::string& path);

// Adds the counts of `git status --porcelain` output to the record.
void countPorcelain(const std::string& porcelain, RepoStatus* status);

// `git push` in the folder, output dropped; the error is only the run's
// failure ("exit status 1").
nolk::Status Push(std::stop_token ctx, const std::string& path);

// `git pull --ff-only` in the folder, stdin closed. On failure the error's
// text is git's own words (stdout and stderr as written), or only the run's
// failure when git said nothing (it could not start).
nolk::Status Pull(std::stop_token ctx, const std::string& path);

// Pushes each folder in order, one after another; a failure does not stop
// the rest.
std::vector<PushResult> PushMultiple(std::stop_token ctx, const std::vector<std::string>& paths,
                                     const std::map<std::string, std::string>& names);

// Runs git in dir (stdin closed, stderr dropped) and returns its stdout; the
// error reports only that the run failed.
Result<std::string> gitCommand(std::stop_token ctx, const std::string& dir,
                               const std::vector<std::string>& args);

}  // namespace nolk::git
