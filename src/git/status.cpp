#include "git/status.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/files.h"
#include "base/strings.h"
#include "git/program.h"

namespace nolk::git {
namespace {

// How many repositories are asked at the same time: git is mostly waiting on
// process start and the disk, so twice the cores keeps them busy, and the
// bound keeps a workspace of a thousand within the process and descriptor
// limits.
size_t poolSize() {
  unsigned cores = std::thread::hardware_concurrency();
  if (cores == 0) cores = 4;
  return std::clamp<size_t>(static_cast<size_t>(cores) * 2, 4, 64);
}

int parseCount(std::string_view text) {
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

// The two status letters of one changed path, counted as the short format
// shows them.
void countLetters(char x, char y, RepoStatus* status) {
  if (x == '?' && y == '?') {
    status->Untracked++;
    return;
  }
  if (x == 'A' || x == 'D' || x == 'M' || x == 'R') status->Staged++;
  if (y == 'M' || y == 'D') status->Modified++;
}

std::string readTrimmed(const std::string& path) {
  auto text = base::ReadFile(path);
  return text ? base::TrimSpace(*text) : std::string();
}

std::string under(const std::string& dir, const std::string& rel) {
  return !rel.empty() && rel[0] == '/' ? rel : dir + "/" + rel;
}

// The repository's own git folder and the common one that holds its refs,
// when it uses the plain files layout at path/.git; empty otherwise.
struct GitDirs {
  std::string own, common;
};

GitDirs findGitDirs(const std::string& path) {
  if (std::getenv("GIT_DIR") != nullptr || std::getenv("GIT_COMMON_DIR") != nullptr) return {};
  GitDirs d;
  std::string dotgit = path + "/.git";
  struct stat st {};
  if (::stat(dotgit.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) {
    d.own = dotgit;
  } else if (S_ISREG(st.st_mode)) {
    std::string link = readTrimmed(dotgit);  // "gitdir: ../.git/modules/x"
    if (!link.starts_with("gitdir: ")) return {};
    d.own = under(path, link.substr(8));
  } else {
    return {};
  }
  d.common = d.own;
  if (std::string common = readTrimmed(d.own + "/commondir"); !common.empty())
    d.common = under(d.own, common);
  if (base::Exists(d.common + "/reftable")) return {};
  return d;
}

// True when `rev-parse --abbrev-ref HEAD` may print the branch otherwise than
// by its bare name: a tag, a remote or another ref of the same short name makes
// git qualify it ("heads/main"). Anything not plainly laid out counts as may.
bool branchMayBeQualified(const std::string& path, const std::string& branch) {
  GitDirs d = findGitDirs(path);
  if (d.own.empty()) return true;
  const std::string rules[] = {"refs/" + branch, "refs/tags/" + branch, "refs/remotes/" + branch,
                               "refs/remotes/" + branch + "/HEAD"};
  if (base::IsFile(d.own + "/" + branch) || base::IsFile(d.common + "/" + branch)) return true;
  for (const auto& ref : rules)
    if (base::IsFile(d.common + "/" + ref)) return true;
  if (auto packed = base::ReadFile(d.common + "/packed-refs")) {
    for (const auto& ref : rules)
      if (packed->find(" " + ref + "\n") != std::string::npos) return true;
  }
  return false;
}

// True when HEAD is a plain commit id, so that the branch command prints
// "HEAD" for it.
bool headIsDetached(const std::string& path) {
  GitDirs d = findGitDirs(path);
  if (d.own.empty()) return false;
  std::string head = readTrimmed(d.own + "/HEAD");
  return !head.empty() && !head.starts_with("ref:");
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
    if (line.size() < 2) continue;
    countLetters(line[0], line[1], status);
  }
}

bool readPorcelainV2(std::string_view out, RepoStatus* status) {
  bool known = false;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string_view::npos) nl = out.size();
    std::string_view line = out.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.empty()) continue;
    switch (line[0]) {
      case '#':
        if (line.starts_with("# branch.oid ")) {
          if (line.substr(13) == "(initial)") return false;
        } else if (line.starts_with("# branch.head ")) {
          std::string_view head = line.substr(14);
          status->Branch = head == "(detached)" ? "HEAD" : std::string(head);
          known = true;
        } else if (line.starts_with("# branch.ab ")) {
          // "+3 -1"
          std::string_view ab = line.substr(12);
          size_t blank = ab.find(' ');
          if (blank == std::string_view::npos || ab.size() < 2) break;
          status->Ahead = parseCount(ab.substr(1, blank - 1));
          status->Behind = parseCount(ab.substr(std::min(blank + 2, ab.size())));
        }
        break;
      case '1':
      case '2':
      case 'u':
        // "1 XY ...": "." stands for an unchanged side.
        if (line.size() >= 4) {
          char x = line[2] == '.' ? ' ' : line[2];
          char y = line[3] == '.' ? ' ' : line[3];
          countLetters(x, y, status);
        }
        break;
      case '?':
        status->Untracked++;
        break;
      default:
        break;  // "!" (ignored) and anything newer count for nothing
    }
  }
  return known;
}

std::pair<int, int> getAheadBehind(std::stop_token ctx, const std::string& path) {
  int ahead = 0, behind = 0;
  if (auto out = gitCommand(ctx, path, {"rev-list", "--count", "@{u}..HEAD"}))
    ahead = parseCount(*out);
  if (auto out = gitCommand(ctx, path, {"rev-list", "--count", "HEAD..@{u}"}))
    behind = parseCount(*out);
  return {ahead, behind};
}

RepoStatus getStatusEach(std::stop_token ctx, const std::string& path, const std::string& name) {
  RepoStatus s;
  s.Name = name;
  s.Path = path;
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

RepoStatus getStatus(std::stop_token ctx, const std::string& path, const std::string& name) {
  RepoStatus s;
  s.Name = name;
  s.Path = path;
  auto out = gitCommand(ctx, path, {"status", "--porcelain=v2", "--branch", "--ahead-behind"});
  // A failure, or an unborn branch, is worded as the separate commands word it.
  if (!out || !readPorcelainV2(*out, &s)) return getStatusEach(ctx, path, name);
  bool exact = s.Branch == "HEAD" ? headIsDetached(path) : !branchMayBeQualified(path, s.Branch);
  if (!exact) {
    auto branch = gitCommand(ctx, path, {"rev-parse", "--abbrev-ref", "HEAD"});
    if (!branch) return getStatusEach(ctx, path, name);
    s.Branch = base::TrimSpace(*branch);
  }
  return s;
}

std::vector<RepoStatus> Status(std::stop_token ctx, const StatusOptions& opts) {
  const size_t n = opts.Paths.size();
  std::vector<RepoStatus> results(n);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
      const std::string& path = opts.Paths[i];
      results[i] = getStatus(ctx, path, displayName(opts.Names, path));
    }
  };
  std::vector<std::jthread> pool;
  size_t workers = std::min(n, poolSize());
  for (size_t w = 1; w < workers; ++w) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // out of threads: fewer workers share the list
    }
  }
  work();        // this thread is a worker too
  pool.clear();  // joins
  return results;
}

nolk::Status Push(std::stop_token ctx, const std::string& path) {
  auto out = gitCommand(ctx, path, {"push"});
  if (!out) return out.error();
  return Ok();
}

nolk::Status Pull(std::stop_token ctx, const std::string& path) {
  proc::Options opts;
  opts.in = proc::Input::kNull;
  opts.out = proc::Output::kCapture;
  opts.err = proc::Output::kMerge;
  opts.stop = ctx;
  proc::Completion c = Exec(path, {"pull", "--ff-only"}, opts);
  if (c.ok()) return Ok();
  // git's own words are what the user needs; the exit status only when git
  // said nothing.
  if (c.out.empty()) return c.status.error();
  return WithText(c.status.error(), c.out);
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
