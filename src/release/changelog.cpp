/*
 * Builds a Markdown changelog from git history. Both public generators go through one helper,
 * which fills in missing ends of the range, has getCommits stream the log line by line, parses and
 * filters each line as it arrives, and hands the kept commits to formatChangelog. Lines that are
 * not conventional commits are dropped silently, while a failing log or an overlong line fails the
 * whole call.
 */
#include "release/changelog.h"

#include <re2/re2.h>

#include <algorithm>
#include <functional>
#include <map>

#include "base/strings.h"
#include "git/program.h"

namespace nolk::release {

namespace {

// Sections appear in this order, before those of types not listed here. Each entry needs a label
// in commitTypeLabel, or its heading would be empty.
constexpr std::string_view kCommitTypeOrder[] = {
    "feat", "fix", "perf", "refactor", "docs", "style", "test", "build", "ci", "chore", "revert"};

std::string_view commitTypeLabel(std::string_view type) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"feat", "Features"},
      {"fix", "Bug Fixes"},
      {"perf", "Performance Improvements"},
      {"refactor", "Code Refactoring"},
      {"docs", "Documentation"},
      {"style", "Styles"},
      {"test", "Tests"},
      {"build", "Build System"},
      {"ci", "Continuous Integration"},
      {"chore", "Chores"},
      {"revert", "Reverts"},
  };
  for (const auto& [t, label] : kLabels)
    if (t == type) return label;
  return {};
}

// Captures type, optional scope, optional "!" and description: "feat(api)!: drop v1" gives "feat",
// "api", "!" and "drop v1". The static object is compiled once, on first use.
const RE2& conventionalCommitRegex() {
  // Latin-1 so that any byte of a subject counts as one character.
  static const RE2 re(R"(^(\w+)(?:\(([^)]+)\))?(!)?:\s*(.+)$)", RE2::Latin1);
  return re;
}

// stdout captured, stderr hidden: git's complaints are not shown.
proc::Options captureQuiet() {
  proc::Options o;
  o.out = proc::Output::kCapture;
  o.err = proc::Output::kDiscard;
  return o;
}

// Lines of git's output longer than this fail the run, as a line scanner
// with a 64 KiB buffer would.
constexpr size_t kMaxLine = 64 * 1024;

// `git log` one commit a line, whatever the user's settings say about
// decorations, colour or signatures; the range (or end) comes last.
std::vector<std::string> logArgs(const std::string& fromRef, const std::string& toRef) {
  // The two-dot range leaves out what is reachable from fromRef: "v1" and "HEAD" give "v1..HEAD".
  // With fromRef empty, toRef alone lists everything reachable from it.
  return {"log",
          "--oneline",
          "--no-merges",
          "--no-decorate",
          "--no-color",
          "--no-show-signature",
          fromRef.empty() ? toRef : fromRef + ".." + toRef};
}

Result<std::string> generate(const char* op, const std::string& dir, const std::string& fromRef,
                             const std::string& toRef, const ChangelogConfig* cfg) {
  // The resolved end also serves as the version in the heading, so an empty toRef produces "##
  // HEAD".
  std::string end = toRef.empty() ? "HEAD" : toRef;
  std::string start = fromRef;
  // If no earlier tag is found, start stays empty and the log covers the whole history up to end.
  if (start.empty()) {
    if (auto prev = getPreviousTag(dir, end)) start = *prev;
  }
  std::vector<ConventionalCommit> commits;
  auto st = getCommits(dir, start, end, [&](std::string_view line) {
    auto c = parseConventionalCommit(line);
    if (!c) return;
    if (cfg) {
      const auto& inc = cfg->Include;
      const auto& exc = cfg->Exclude;
      // An empty Include admits every type, and Exclude is applied afterwards, so a type in both
      // lists is dropped. Parsed types are lower case, and the comparison is exact, so the
      // configured names must be lower case too.
      if (!inc.empty() && std::find(inc.begin(), inc.end(), c->Type) == inc.end()) return;
      if (std::find(exc.begin(), exc.end(), c->Type) != exc.end()) return;
    }
    commits.push_back(std::move(*c));
  });
  if (!st) return Wrapf(st.error(), "{}: failed to get commits", op);
  return formatChangelog(commits, end);
}

}  // namespace

Result<std::string> Generate(const std::string& dir, const std::string& fromRef,
                             const std::string& toRef) {
  return generate("changelog.Generate", dir, fromRef, toRef, nullptr);
}

Result<std::string> GenerateWithConfig(const std::string& dir, const std::string& fromRef,
                                       const std::string& toRef, const ChangelogConfig& cfg) {
  return generate("changelog.GenerateWithConfig", dir, fromRef, toRef, &cfg);
}

std::optional<std::string> getPreviousTag(const std::string& dir, const std::string& ref) {
  // The search begins at the first parent of ref, so a tag on ref itself is not taken as its own
  // predecessor. A ref without a parent makes git fail, which counts as having no previous tag.
  auto c = git::Exec(dir, {"describe", "--tags", "--abbrev=0", ref + "^"}, captureQuiet());
  if (!c.ok()) return std::nullopt;
  return base::TrimSpace(c.out);
}

// The view passed to onLine points into a buffer that is reused, so the callback must copy what it
// keeps.
Status getCommits(const std::string& dir, const std::string& fromRef, const std::string& toRef,
                  const std::function<void(std::string_view)>& onLine) {
  proc::Options o = captureQuiet();
  // git flushes after every commit into a pipe unless told not to.
  o.env = {{"GIT_FLUSH", "0"}};
  // Carries an unfinished line from one block to the next: after "a1 fix: x\nb2 fe" it holds "b2
  // fe", and a following "at: y\n" completes "b2 feat: y".
  std::string partial;
  bool tooLong = false;
  auto emit = [&](std::string_view line) {
    // Once set, the flag stays set: no further line is delivered, though git's output is still
    // consumed. Lines before the long one have already been passed on.
    if (line.size() >= kMaxLine) tooLong = true;
    if (tooLong) return;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) onLine(line);
  };
  o.on_out = [&](std::string_view block) {
    size_t pos = 0;
    if (!partial.empty()) {
      size_t nl = block.find('\n');
      if (nl == std::string_view::npos) {
        partial.append(block);
        if (partial.size() >= kMaxLine) tooLong = true;
        return;
      }
      partial.append(block.substr(0, nl));
      emit(partial);
      partial.clear();
      pos = nl + 1;
    }
    for (;;) {
      size_t nl = block.find('\n', pos);
      if (nl == std::string_view::npos) break;
      emit(block.substr(pos, nl - pos));
      pos = nl + 1;
    }
    partial.assign(block.substr(pos));
    if (partial.size() >= kMaxLine) tooLong = true;
  };
  auto c = git::Exec(dir, logArgs(fromRef, toRef), o);
  // A failure of git takes precedence over an overlong line.
  if (!c.ok()) return c.status.error();
  // The last line may come without a newline and would otherwise be lost.
  if (!partial.empty()) emit(partial);
  if (tooLong) return Error("bufio.Scanner: token too long");
  return Ok();
}

std::optional<ConventionalCommit> parseConventionalCommit(std::string_view line) {
  // The hash ends at the first blank: "a1b2c3d fix(ui): typo" splits into "a1b2c3d" and the
  // subject "fix(ui): typo".
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  std::string_view subject = line.substr(blank + 1);
  std::string type, scope, bang, description;
  if (!RE2::FullMatch(subject, conventionalCommitRegex(), &type, &scope, &bang, &description))
    return std::nullopt;
  ConventionalCommit c;
  // Lower case lets "Feat" and "feat" share one section and match the configured filters.
  c.Type = base::ToLower(type);
  c.Scope = std::move(scope);
  c.Breaking = bang == "!";
  c.Description = std::move(description);
  c.Hash = std::string(line.substr(0, blank));
  return c;
}

namespace {

// formatCommitLine appended in place: a whole history is 100,000 of them.
void appendCommitLine(std::string& out, const ConventionalCommit& c) {
  out += "- ";
  if (!c.Scope.empty()) {
    out += "**";
    out += c.Scope;
    out += "**: ";
  }
  out += c.Description;
  out += " (";
  out += c.Hash;
  out += ")\n";
}

}  // namespace

std::string formatCommitLine(const ConventionalCommit& c) {
  std::string line;
  appendCommitLine(line, c);
  return line;
}

std::string formatChangelog(const std::vector<ConventionalCommit>& commits,
                            const std::string& version) {
  if (commits.empty()) return "## " + version + "\n\nNo notable changes.";
  std::string out = "## " + version + "\n\n";
  size_t size = 1024;  // headings
  for (const auto& c : commits) {
    // The 12 covers the fixed characters of a line with a scope: "- " 2, "**" 2, "**: " 4, " (" 2
    // and ")\n" 2.
    size_t line = c.Scope.size() + c.Description.size() + c.Hash.size() + 12;
    size += c.Breaking ? 2 * line : line;  // a breaking commit is listed twice
  }
  out.reserve(size);

  bool anyBreaking = std::any_of(commits.begin(), commits.end(),
                                 [](const ConventionalCommit& c) { return c.Breaking; });
  if (anyBreaking) {
    out += "### BREAKING CHANGES\n\n";
    for (const auto& c : commits)
      if (c.Breaking) appendCommitLine(out, c);
    out += "\n";
  }

  // Commits by type, each list in log order.
  std::map<std::string, std::vector<const ConventionalCommit*>> byType;
  // The lists point into commits, which stays unchanged for the whole call, so no commit is
  // copied.
  for (const auto& c : commits) byType[c.Type].push_back(&c);

  auto section = [&](const std::string& title, const std::vector<const ConventionalCommit*>& list) {
    out += "### " + title + "\n\n";
    for (const auto* c : list) appendCommitLine(out, *c);
    out += "\n";
  };
  for (auto type : kCommitTypeOrder) {
    auto it = byType.find(std::string(type));
    if (it == byType.end()) continue;
    section(std::string(commitTypeLabel(type)), it->second);
    // Removed once printed, so that the loop below meets only types outside the fixed order.
    byType.erase(it);
  }
  // std::map keeps the remaining types in ascending byte order.
  for (const auto& [type, list] : byType) section(base::Title(type), list);

  // Every section ends with an empty line; dropping one newline leaves the text ending in a single
  // one.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace nolk::release
