// pkg search: an organisation's repositories from `gh repo list`, kept for an
// hour in the file cache, filtered by a wildcard pattern and a type word.
//
//   auto st = pkg::Search({.Org = "brennik", .Pattern = "nolk-*", .Limit = 50}, std::cout);
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace nolk::pkg {

// One repository as gh answers and as the cache stores it. gh is asked for
// "updatedAt" and "primaryLanguage", so UpdatedAt, Language and FullName stay
// empty.
struct GhRepo {
  std::string Name;         // json: name
  std::string FullName;     // json: full_name
  std::string Description;  // json: description
  std::string Visibility;   // json: visibility
  std::string UpdatedAt;    // json: updated_at
  std::string Language;     // json: language
};

// A JSON list of repositories: null counts as absent, keys match in any
// case, unknown keys are ignored; a text that is no such list fails.
Result<std::vector<GhRepo>> DecodeRepos(std::string_view json);

// The pattern of pkg search: only "*" is special, matched greedily from the
// left without backtracking.
bool MatchGlob(std::string_view pattern, std::string_view name);

struct SearchOptions {
  std::string Org;       // checked as a name: it becomes a cache folder and a gh word
  std::string Pattern;   // "" or "*" matches every name
  std::string Type;      // a part the name must hold, or ""
  int Limit = 0;         // passed to gh as given
  bool Refresh = false;  // fetch even when the cache holds the list
  std::string CacheDir;  // "" for .nolk/cache in the working folder
};

// Prints the matches (or where they came from and why not) to out. Fails
// when gh is not logged in, gh repo list fails, or its answer is no list.
Status Search(const SearchOptions& opts, std::ostream& out);

}  // namespace nolk::pkg
