/*
 * Answers a repository search from the file cache or from gh, then filters, sorts and prints the
 * list. Search tries the cache first; on a miss it checks the login, calls fetch and stores the
 * whole list through toJson. Cached data and gh's answer both pass through decodeRepos, so the
 * same rules apply to each. The filters run after caching, which lets one stored list serve
 * different patterns and types.
 */
#include "pkg/search.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "base/age.h"
#include "base/files.h"
#include "base/json.h"
#include "base/strings.h"
#include "cache/cache.h"
#include "gh/program.h"
#include "pkg/clone.h"
#include "repos/names.h"
#include "term/palette.h"
#include "term/printable.h"

namespace nolk::pkg {
namespace {

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

// The keys must stay those that decodeRepos recognizes, since the cached list is read back through
// it; a renamed key would be ignored there and its field left empty.
nlohmann::ordered_json toJson(const std::vector<GhRepo>& list) {
  auto arr = nlohmann::ordered_json::array();
  for (const auto& r : list) {
    arr.push_back({{"name", r.Name},
                   {"full_name", r.FullName},
                   {"description", r.Description},
                   {"visibility", r.Visibility},
                   {"updated_at", r.UpdatedAt},
                   {"language", r.Language}});
  }
  return arr;
}

Result<std::vector<GhRepo>> decodeRepos(const nlohmann::ordered_json& doc) {
  std::vector<GhRepo> list;
  if (doc.is_null()) return list;
  if (!doc.is_array()) {
    return Errorf("json: cannot unmarshal {} into a list of repositories", base::JsonKind(doc));
  }
  for (const auto& item : doc) {
    GhRepo r;
    // A null entry becomes a repository with empty fields rather than an error, so the list keeps
    // its length.
    if (item.is_null()) {
      list.push_back(r);
      continue;
    }
    if (!item.is_object()) {
      return Errorf("json: cannot unmarshal {} into a repository", base::JsonKind(item));
    }
    for (const auto& [key, value] : item.items()) {
      std::string k = base::ToLower(key);
      std::string* field = k == "name"          ? &r.Name
                           : k == "full_name"   ? &r.FullName
                           : k == "description" ? &r.Description
                           : k == "visibility"  ? &r.Visibility
                           : k == "updated_at"  ? &r.UpdatedAt
                           : k == "language"    ? &r.Language
                                                : nullptr;
      // A null leaves the field as it was. If two keys differ only in case, such as "Name" and
      // "name", the later string wins.
      if (!field || value.is_null()) continue;
      if (!value.is_string()) {
        return Errorf("json: cannot unmarshal {} into the field {} of type string",
                      base::JsonKind(value), key);
      }
      *field = value.get<std::string>();
    }
    list.push_back(std::move(r));
  }
  return list;
}

std::string descriptionText(const std::string& desc) {
  if (desc.empty()) return term::dimStyle.Render("(no description)");
  // Printable runs before the cut, so the limit of 50 applies to the text as it will be shown.
  return base::Truncate(term::Printable(desc), 50);
}

// gh repo list's answer: only its standard output is JSON; its standard
// error (update notices, warnings) shows only when the call failed.
Result<std::vector<GhRepo>> fetch(const SearchOptions& opts, std::ostream& out) {
  proc::Options o;
  o.in = proc::Input::kNull;
  o.out = proc::Output::kCapture;
  o.err = proc::Output::kCapture;
  proc::Completion res = gh::Exec({"repo", "list", opts.Org, "--json",
                                   "name,description,visibility,updatedAt,primaryLanguage",
                                   "--limit", std::to_string(opts.Limit)},
                                  o);
  if (!res.ok()) {
    // Ends the "Fetching: ..." line that Search left open, before the error is returned.
    out << "\n";
    std::string text = base::TrimSpace(res.err);
    // The message comes from standard error, then standard output, and last from the runner's own
    // text, so a silent failure still gets a reason.
    if (text.empty()) text = base::TrimSpace(res.out);
    if (contains(text, "401") || contains(text, "Bad credentials")) {
      return Error("authentication failed - try: unset GH_TOKEN && gh auth login");
    }
    if (text.empty()) text = res.ErrorText();
    return Errorf("search failed: {}", text);
  }
  auto list = DecodeRepos(res.out);
  if (!list) return Wrap(list.error(), "failed to parse results");
  return list;
}

}  // namespace

Result<std::vector<GhRepo>> DecodeRepos(std::string_view text) {
  // Any failure of the reader (4e444 is out of range, not a syntax error)
  // fails the search; its words without the reader's "json: ".
  auto doc = base::ParseOrderedJson(text);
  if (!doc) return Error(doc.error().text().substr(6));
  return decodeRepos(*doc);
}

bool MatchGlob(std::string_view pattern, std::string_view name) {
  if (pattern.empty() || pattern == "*") return true;
  auto pieces = base::Split(pattern, "*");
  size_t pos = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    if (piece.empty()) continue;
    size_t at = name.find(piece, pos);
    if (at == std::string_view::npos) return false;
    // A pattern that does not begin with "*" must match from the start of the name: "nolk-*"
    // refuses "my-nolk-php", where the piece is found at 3.
    if (i == 0 && pattern.front() != '*' && at != 0) return false;
    pos = at + piece.size();
  }
  // Without a closing "*", the last piece must end the name. "*-php" on "nolk-php" finds "-php" at
  // 4, so pos is 8, the name's length; on "nolk-php-x" pos is again 8 but the length is 10.
  return pattern.back() == '*' || pos == name.size();
}

Status Search(const SearchOptions& opts, std::ostream& out) {
  // This comes before the cache key and the gh call, which both use the name.
  if (auto st = repos::CheckName("organization", opts.Org); !st) return st;

  std::optional<cache::Cache> c;
  // A cache that cannot be set up leaves c empty, and the search goes on without it.
  if (auto made = cache::Cache::New(opts.CacheDir, std::chrono::nanoseconds::zero())) {
    c = std::move(*made);
  }
  const std::string key = cache::GitHubReposKey(opts.Org);

  std::vector<GhRepo> list;
  bool hit = false;
  if (c && !opts.Refresh) {
    nlohmann::ordered_json data;
    auto got = c->Get(key, &data);
    // A failed read and a plain miss are treated alike. Stored data that does not decode is also a
    // miss, and the fetch below then replaces it.
    if (got && *got) {
      if (auto cached = decodeRepos(data)) {
        list = std::move(*cached);
        hit = true;
      }
    }
    if (hit) {
      out << term::dimStyle.Render("Cache:") << " " << opts.Org << " "
          << term::dimStyle.Render("(" + base::FormatRoundedDuration(c->Age(key)) + " ago)")
          << "\n";
    }
  }
  if (!hit) {
    // The login is checked on a miss alone, so a cached list can be searched while logged out.
    if (!GhAuthenticated()) return Error("gh CLI not authenticated. Run: gh auth login");
    if (!base::Getenv("GH_TOKEN").empty()) {
      out << term::dimStyle.Render("Note:")
          << " GH_TOKEN env var is set - this may cause auth issues\n";
      out << " Unset it with: unset GH_TOKEN\n\n";
    }
    out << term::dimStyle.Render("Fetching:") << " " << opts.Org << "... " << std::flush;
    auto fetched = fetch(opts, out);
    if (!fetched) return fetched.error();
    list = std::move(*fetched);
    // Refresh skips reading the cache but not this write, so later searches get the new list. A
    // failed write is ignored, as the list is already in hand.
    if (c) (void)c->Set(key, toJson(list));
    out << term::successStyle.Render("✓") << "\n";
  }

  std::vector<GhRepo> matched;
  for (auto& r : list) {
    if (!MatchGlob(opts.Pattern, r.Name)) continue;
    // Type is looked for anywhere in the name and with its case kept: "mod" also matches
    // "nolk-modules", unlike in DetectRepoType.
    if (!opts.Type.empty() && !contains(r.Name, opts.Type)) continue;
    matched.push_back(std::move(r));
  }
  if (matched.empty()) {
    out << "No repositories found matching pattern.\n";
    return Ok();
  }
  // Repositories with equal names keep the order they had in the list.
  std::stable_sort(matched.begin(), matched.end(),
                   [](const GhRepo& a, const GhRepo& b) { return a.Name < b.Name; });
  out << "Found " << matched.size() << " repositories:\n\n";
  for (const auto& r : matched) {
    out << "  " << term::repoNameStyle.Render(term::Printable(r.Name));
    // gh writes "PRIVATE"; older answers and caches hold "private".
    if (base::ToLower(r.Visibility) == "private") out << term::dimStyle.Render(" [private]");
    out << "\n    " << descriptionText(r.Description) << "\n";
  }
  out << "\nInstall with: "
      << term::dimStyle.Render("nolk pkg install " + opts.Org + "/<repo-name>") << "\n";
  return Ok();
}

}  // namespace nolk::pkg
