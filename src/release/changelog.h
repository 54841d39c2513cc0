// The changelog: commit subjects between two git references, grouped by
// conventional-commit type into Markdown.
//
//   auto text = nolk::release::Generate(dir, "", "v1.2.0");   // since the tag below v1.2.0
//   auto shown = nolk::release::GenerateWithConfig(dir, "", "", cfg.Changelog);
//
// Sections: BREAKING CHANGES first, then feat, fix, perf, refactor, docs,
// style, test, build, ci, chore, revert, then other types in byte order.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "release/config.h"

namespace nolk::release {

struct ConventionalCommit {
  std::string Type;  // lower-cased
  std::string Scope;
  std::string Description;
  std::string Hash;
  bool Breaking = false;
  friend bool operator==(const ConventionalCommit&, const ConventionalCommit&) = default;
};

// The changelog from fromRef (empty: the tag below toRef, or the whole
// history) to toRef (empty: HEAD), every parsed commit included. Fails with
// "changelog.Generate: failed to get commits: %w".
Result<std::string> Generate(const std::string& dir, const std::string& fromRef,
                             const std::string& toRef);

// Generate, keeping only the types in cfg.Include (when it has any) and then
// dropping those in cfg.Exclude. Fails with
// "changelog.GenerateWithConfig: failed to get commits: %w".
Result<std::string> GenerateWithConfig(const std::string& dir, const std::string& fromRef,
                                       const std::string& toRef, const ChangelogConfig& cfg);

// The nearest tag below ref (`git describe --tags --abbrev=0 <ref>^`), or
// nullopt when git finds none.
std::optional<std::string> getPreviousTag(const std::string& dir, const std::string& ref);

// `git log --oneline --no-merges <from>..<to>` (or `<to>` alone when from is
// empty): each commit line, newest first, is handed to onLine while git still
// writes; empty lines are dropped. Fails with git's run error, or when a line
// reaches 64 KiB.
Status getCommits(const std::string& dir, const std::string& fromRef, const std::string& toRef,
                  const std::function<void(std::string_view)>& onLine);

// One "<hash> <subject>" line, or nullopt when it is no conventional commit.
std::optional<ConventionalCommit> parseConventionalCommit(std::string_view line);

// The Markdown text with version as heading.
std::string formatChangelog(const std::vector<ConventionalCommit>& commits,
                            const std::string& version);

// "- **scope**: description (hash)\n"
std::string formatCommitLine(const ConventionalCommit& commit);

}  // namespace nolk::release
