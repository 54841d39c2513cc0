/*
 * Reads the state of git folders by running git and parsing its text, and pushes folders one by
 * one. Both paths go through gitCommand, which turns a run into its stdout or an error. Status
 * starts one thread per folder; each waits for a slot, then getStatus runs its commands in
 * sequence and fills one record. The threads share only the slot counter and the result vector,
 * where each writes its own element.
 */
#include "git/status.h"

#include <algorithm>
#include <charconv>
#include <semaphore>
#include <system_error>
#include <thread>

#include "base/strings.h"
#include "git/program.h"

namespace nolk::git {
namespace {

// How many repositories run their git commands at the same time. Every
// repository keeps its own task, but a workspace of a thousand must not
// start a thousand programs (and their pipes) at once.
std::ptrdiff_t gitSlots() {
  unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the count is unknown. The clamp then sets the bounds: 1
  // core gives 4 slots, 8 cores give 16, 40 cores give 64.
  if (cores == 0) cores = 4;
  return std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(cores) * 2, 4, 64);
}

// Accepts the text only if all of it, once trimmed, is one int: "3\n" gives 3, while "", "3x" or a
// number too large for int gives 0.
int parseCount(const std::string& text) {
  std::string t = base::TrimSpace(text);
  int value = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (ec != std::errc() || end != t.data() + t.size()) return 0;
  return value;
}

std::string displayName(const std::map<std::string, std::string>& names, const std::string& path) {
  auto it = names.find(path);
  return it == names.end() || it->second.empty() ? path : it->second;
}

}  // namespace

Result<std::string> gitCommand(std::stop_token ctx, const std::string& dir,
                               const std::vector<std::string>& args) {
  proc::Options opts;
  opts.in = proc::Input::kNull;
  opts.out = proc::Output::kCapture;
  opts.err = proc::Output::kCapture;  // kept out of the error on purpose
  opts.stop = ctx;
  proc::Completion c = Exec(dir, args, opts);
  if (!c.ok()) return c.status.error();
  return std::move(c.out);
}

void countPorcelain(const std::string& porcelain, RepoStatus* status) {
  for (const auto& line : base::Split(porcelain, "\n")) {
    // Also guards the read of line[1] below; the piece after the final line feed is empty.
    if (line.size() < 2) continue;
    char x = line[0], y = line[1];
    if (x == '?' && y == '?') {
      status->Untracked++;
      continue;
    }
    // The two columns count separately, so "MM" adds one to Staged and one to Modified.
    if (x == 'A' || x == 'D' || x == 'M' || x == 'R') status->Staged++;
    if (y == 'M' || y == 'D') status->Modified++;
  }
}

std::pair<int, int> getAheadBehind(std::stop_token ctx, const std::string& path) {
  int ahead = 0, behind = 0;
  if (auto out = gitCommand(ctx, path, {"rev-list", "--count", "@{u}..HEAD"})) ahead = parseCount(*out);
  if (auto out = gitCommand(ctx, path, {"rev-list", "--count", "HEAD..@{u}"})) behind = parseCount(*out);
  return {ahead, behind};
}

RepoStatus getStatus(std::stop_token ctx, const std::string& path, const std::string& name) {
  RepoStatus s;
  s.Name = name;
  s.Path = path;
  // This fails outside a repository and before the first commit, so such folders return early with
  // zero counts.
  auto branch = gitCommand(ctx, path, {"rev-parse", "--abbrev-ref", "HEAD"});
  if (!branch) {
    s.Error = branch.error();
    return s;
  }
  s.Branch = base::TrimSpace(*branch);
  auto porcelain = gitCommand(ctx, path, {"status", "--porcelain"});
  if (!porcelain) {
    s.Error = porcelain.error();
    return s;
  }
  countPorcelain(*porcelain, &s);
  std::tie(s.Ahead, s.Behind) = getAheadBehind(ctx, path);
  return s;
}

std::vector<RepoStatus> Status(std::stop_token ctx, const StatusOptions& opts) {
  // Sized before any thread starts: the elements never move, so the tasks need no lock.
  std::vector<RepoStatus> results(opts.Paths.size());
  std::counting_semaphore<> slots(gitSlots());
  auto task = [&](size_t i) {
    const std::string& path = opts.Paths[i];
    // The slot is held for the whole of getStatus, so one slot means at most one running git.
    slots.acquire();
    results[i] = getStatus(ctx, path, displayName(opts.Names, path));
    slots.release();
  };
  std::vector<std::jthread> tasks;
  tasks.reserve(opts.Paths.size());
  for (size_t i = 0; i < opts.Paths.size(); ++i) {
    try {
      tasks.emplace_back(task, i);
    } catch (const std::system_error&) {
      // Out of threads: this repository's task runs here instead.
      task(i);
    }
  }
  // This must precede the return, or results could be handed over while tasks still write to it.
  tasks.clear();  // joins every task
  return results;
}

nolk::Status Push(std::stop_token ctx, const std::string& path) {
  auto out = gitCommand(ctx, path, {"push"});
  if (!out) return out.error();
  return Ok();
}

std::vector<PushResult> PushMultiple(std::stop_token ctx, const std::vector<std::string>& paths,
                                     const std::map<std::string, std::string>& names) {
  std::vector<PushResult> results;
  results.reserve(paths.size());
  for (const auto& path : paths) {
    PushResult r;
    r.Name = displayName(names, path);
    r.Path = path;
    auto st = Push(ctx, path);
    r.Success = st.has_value();
    if (!st) r.Error = st.error();
    results.push_back(std::move(r));
  }
  return results;
}

}  // namespace nolk::git
