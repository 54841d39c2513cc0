/*
 * Turns the git log of a commit range into Markdown grouped by commit type. Both public entry
 * points go through generate(), which settles the range, lists the log lines with getCommits,
 * parses each one, filters by type and hands the rest to formatChangelog. Lines that are not
 * conventional commits are dropped silently. Git's stderr is discarded, so a failed log is
 * reported by its status alone.
 */
#include "release/changelog.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>

#include "base/strings.h"
#include "git/program.h"

namespace nolk::release {

namespace {

// Sets the order of the known sections. A type added here also needs a label in commitTypeLabel,
// or its heading comes out empty; a type left out is printed after these under its own name.
constexpr std::string_view kCommitTypeOrder[] = {"feat",  "fix",   "perf", "refactor",
                                                 "docs",  "style", "test", "build",
                                                 "ci",    "chore", "revert"};

// Returns an empty view for an unknown type. formatChangelog asks only for types in
// kCommitTypeOrder, each of which has a label here.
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

// Compiled once, on first use. "feat(api)!: drop v1" yields "feat", "api", "!" and "drop v1". \w
// is ASCII only, parentheses need at least one character between them, and no blank may stand
// before the colon.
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

// op is the error prefix that tells callers which entry point failed; a null cfg turns filtering
// off.
Result<std::string> generate(const char* op, const std::string& dir, const std::string& fromRef,
                             const std::string& toRef, const ChangelogConfig* cfg) {
  std::string end = toRef.empty() ? "HEAD" : toRef;
  std::string start = fromRef;
  if (start.empty()) {
    // Finding no tag is not an error: start stays empty and getCommits then lists the whole
    // history up to end.
    if (auto prev = getPreviousTag(dir, end)) start = *prev;
  }
  auto lines = getCommits(dir, start, end);
  if (!lines) return Wrapf(lines.error(), "{}: failed to get commits", op);
  std::vector<ConventionalCommit> commits;
  commits.reserve(lines->size());
  for (const auto& line : *lines) {
    auto c = parseConventionalCommit(line);
    if (!c) continue;
    if (cfg) {
      const auto& inc = cfg->Include;
      const auto& exc = cfg->Exclude;
      // Include is checked first and Exclude second, so a type in both lists is dropped. Filtering
      // before formatting also keeps excluded types out of the breaking section.
      if (!inc.empty() && std::find(inc.begin(), inc.end(), c->Type) == inc.end()) continue;
      if (std::find(exc.begin(), exc.end(), c->Type) != exc.end()) continue;
    }
    commits.push_back(std::move(*c));
  }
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
  // The ^ begins the search at the parent. Describing a tagged commit itself would return its own
  // tag and leave an empty range.
  auto c = git::Exec(dir, {"describe", "--tags", "--abbrev=0", ref + "^"}, captureQuiet());
  // A repository without tags and a ref without a parent both end here, and callers can't tell
  // them apart.
  if (!c.ok()) return std::nullopt;
  return base::TrimSpace(c.out);
}

Result<std::vector<std::string>> getCommits(const std::string& dir, const std::string& fromRef,
                                            const std::string& toRef) {
  std::vector<std::string> args = {"log", "--oneline", "--no-merges"};
  // from..to leaves out the commit at from, so the previous release's tagged commit is not listed
  // again.
  args.push_back(fromRef.empty() ? toRef : fromRef + ".." + toRef);
  auto c = git::Exec(dir, args, captureQuiet());
  if (!c.ok()) return c.status.error();
  std::vector<std::string> lines;
  std::string_view out = c.out;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    size_t end = nl == std::string_view::npos ? out.size() : nl;
    std::string_view line = out.substr(pos, end - pos);
    // Measured before a trailing '\r' is removed: 65,535 bytes pass, 65,536 fail. One such line
    // fails the whole call instead of being skipped.
    if (line.size() >= kMaxLine) return Error("bufio.Scanner: token too long");
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) lines.emplace_back(line);
    // Steps over the newline. After a last line without one, pos becomes out.size() + 1, which
    // also ends the loop.
    pos = end + 1;
  }
  return lines;
}

std::optional<ConventionalCommit> parseConventionalCommit(std::string_view line) {
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  std::string_view subject = line.substr(blank + 1);
  std::string type, scope, bang, description;
  // Groups that did not take part in the match leave their strings empty, so a missing scope or
  // "!" needs no separate test.
  if (!RE2::FullMatch(subject, conventionalCommitRegex(), &type, &scope, &bang, &description))
    return std::nullopt;
  ConventionalCommit c;
  // Lower-casing lets "Fix" and "fix" share a section and match kCommitTypeOrder; the scope keeps
  // its case.
  c.Type = base::ToLower(type);
  c.Scope = std::move(scope);
  // Only the "!" counts. A breaking-change note in the commit body is not seen, since the log
  // lines carry subjects alone.
  c.Breaking = bang == "!";
  c.Description = std::move(description);
  c.Hash = std::string(line.substr(0, blank));
  return c;
}

std::string formatCommitLine(const ConventionalCommit& c) {
  std::string line = "- ";
  // Without a scope the line is just "- crash on start (abc1234)".
  if (!c.Scope.empty()) line += "**" + c.Scope + "**: ";
  line += c.Description;
  line += " (" + c.Hash + ")\n";
  return line;
}

std::string formatChangelog(const std::vector<ConventionalCommit>& commits,
                            const std::string& version) {
  if (commits.empty()) return "## " + version + "\n\nNo notable changes.";
  std::string out = "## " + version + "\n\n";

  bool anyBreaking = std::any_of(commits.begin(), commits.end(),
                                 [](const ConventionalCommit& c) { return c.Breaking; });
  // Breaking commits are printed here and again under their own type, so one commit can appear
  // twice.
  if (anyBreaking) {
    out += "### BREAKING CHANGES\n\n";
    for (const auto& c : commits)
      if (c.Breaking) out += formatCommitLine(c);
    out += "\n";
  }

  // Commits by type, each list in log order.
  std::map<std::string, std::vector<const ConventionalCommit*>> byType;
  // The map holds pointers into commits, which must not be changed or moved while the sections are
  // written.
  for (const auto& c : commits) byType[c.Type].push_back(&c);

  auto section = [&](const std::string& title, const std::vector<const ConventionalCommit*>& list) {
    out += "### " + title + "\n\n";
    for (const auto* c : list) out += formatCommitLine(*c);
    out += "\n";
  };
  for (auto type : kCommitTypeOrder) {
    auto it = byType.find(std::string(type));
    if (it == byType.end()) continue;
    section(std::string(commitTypeLabel(type)), it->second);
    // Removing each printed type leaves only the unknown ones for the last loop.
    byType.erase(it);
  }
  // std::map keeps the remaining types in ascending byte order.
  for (const auto& [type, list] : byType) section(base::Title(type), list);

  // Each section ends with a blank line; dropping one '\n' leaves the text ending in a single
  // newline.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace nolk::release
