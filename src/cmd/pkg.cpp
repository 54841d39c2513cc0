/*
 * Implements the pkg commands, which manage git checkouts of repositories listed in a repos.yaml
 * registry. List, update and outdated open the registry through openPkgRegistry, derive one base
 * folder from it and look for each package at base/name, running git there when needed. Install
 * clones through gitClone and can append the new name to the registry. Search takes an
 * organization's repositories from a cache or from the gh program, then filters, sorts and prints
 * them. Non-empty names typed by the user must pass plainName before they become part of a path or
 * a program argument.
 */
#include "cmd/pkg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/services.h"
#include "base/strings.h"
#include "cache/cache.h"
#include "cmd/families.h"
#include "cmd/workspace_common.h"
#include "gh/program.h"
#include "git/program.h"
#include "term/palette.h"

namespace nolk::cmd {
namespace {

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The length test must come first: the sizes are unsigned, so for a shorter s the subtraction
// would wrap round to a huge offset.
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A path handed to git or gh as a word: one that starts with "-" would be
// read as an option, so it goes as "./-...".
std::string pathArg(const std::string& path) {
  if (!path.empty() && path.front() == '-') return "./" + path;
  return path;
}

// Captured text of a clone, or the runner's error when the program said
// nothing (it could not start, say).
Error cloneError(const proc::Completion& c, const std::string& trimmed) {
  // Both branches read c.status.error(), so this may be called only for a completion that failed;
  // gitClone returns on c.ok() before it gets here.
  if (trimmed.empty()) return c.status.error();
  return WithText(c.status.error(), trimmed);
}

// Merges stderr into the captured output, so callers find a program's messages in c.out whichever
// stream they came from; the searches for "Logged in" and "Permission denied" depend on that. With
// null input, a program that reads stdin meets end of file instead of waiting for an answer.
proc::Options quietCombined(std::stop_token ctx) {
  proc::Options o;
  o.in = proc::Input::kNull;
  o.out = proc::Output::kCapture;
  o.err = proc::Output::kMerge;
  o.stop = ctx;
  return o;
}

// 1: the folder holds ".git"; 0: it does not; -1: looking failed otherwise.
int gitEntry(const std::string& folder) {
  struct stat st;
  // lstat asks only whether the entry exists and does not follow a link. A ".git" that is a plain
  // file, as in git worktrees and submodules, counts as well.
  if (::lstat(base::Join({folder, ".git"}).c_str(), &st) == 0) return 1;
  // A missing parent folder also gives ENOENT and so 0. Other failures, such as a denied search
  // permission, give -1. Install and list treat -1 like "not there", while update and outdated
  // skip only on 0 and let git try the folder.
  return errno == ENOENT ? 0 : -1;
}

std::string registryDir(const std::string& registryPath) { return base::DirName(registryPath); }

std::string descriptionText(const std::string& desc, size_t width) {
  if (desc.empty()) return term::dimStyle.Render("(no description)");
  return truncate(desc, width);
}

// --- install ---

Status addToRegistryFile(const std::string& repoName) {
  auto path = repos::FindRegistry();
  if (!path) return Error("no repos.yaml found");
  auto reg = repos::LoadRegistry(*path);
  if (!reg) return reg.error();
  // A name already in the registry counts as success and the file is left alone, so the same key
  // is not appended twice.
  if (reg->Get(repoName)) return Ok();
  // An empty key would leave a file the registry loader refuses.
  if (!plainName(repoName) || repoName.empty()) return invalidName("repository", repoName);
  // The leading newline puts the entry on a line of its own even if the file does not end with
  // one. The text is appended blindly, so it relies on the file ending inside the block of
  // repositories, with names indented by two spaces.
  std::string entry = fmt::format("\n  {}:\n    type: {}\n    description: (installed via nolk pkg install)\n",
                                  repoName, detectRepoType(repoName));
  // O_APPEND places each write at the current end of the file, also when another process has added
  // to it since it was loaded. Without O_CREAT, a registry that has vanished meanwhile is an error
  // and not a new, nearly empty file.
  int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return base::SysError("open", *path, errno);
  Status st = Ok();
  std::string_view rest = entry;
  // write may accept only part of the data: if it takes 60 of 90 bytes, the next round sends the
  // remaining 30. An interrupted call that wrote nothing is simply repeated.
  while (!rest.empty()) {
    ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      st = base::SysError("write", *path, errno);
      break;
    }
    rest.remove_prefix(static_cast<size_t>(n));
  }
  // The descriptor is closed on every path, but a close error is recorded only when writing went
  // well, so the first error is the one reported.
  if (::close(fd) != 0 && st) st = base::SysError("close", *path, errno);
  return st;
}

Status runPkgInstall(const std::string& repoArg, const std::string& targetDir, bool addToRegistry) {
  auto parts = base::Split(repoArg, "/");
  // Exactly one slash is accepted: "org/repo" gives two parts, while "repo" gives one and "a/b/c"
  // gives three, and both of those are refused.
  if (parts.size() != 2) return Error("invalid repo format: use org/repo (e.g., brennik/nolk-php)");
  const std::string& org = parts[0];
  const std::string& repoName = parts[1];
  if (!org.empty() && !plainName(org)) return invalidName("organization", org);
  if (!repoName.empty() && !plainName(repoName)) return invalidName("repository", repoName);

  std::string target = targetDir;
  // An explicit --dir wins. Otherwise the registry's package folder is used, and the current
  // folder serves when there is no registry or it cannot be loaded; a load error is not reported
  // here.
  if (target.empty()) {
    target = ".";
    if (auto path = repos::FindRegistry()) {
      if (auto reg = repos::LoadRegistry(*path)) target = packageFolder(*reg, *path, false);
    }
  }
  // Dropping only the "~" keeps the slash, so "~/src" becomes the home folder plus "/src". A lone
  // "~" or "~name/src" is not expanded.
  if (target.rfind("~/", 0) == 0) target = base::HomeDir() + target.substr(1);

  std::ostream& out = std::cout;
  std::string repoPath = base::Join({target, repoName});
  // An existing checkout is a success, not an error. The return comes before the registry step, so
  // --add has no effect in this case.
  if (gitEntry(repoPath) == 1) {
    out << term::dimStyle.Render("Skip:") << " " << repoName << " already exists at " << repoPath << "\n";
    return Ok();
  }
  // Creates only the parent folder; the repository folder itself is left for the clone to make.
  if (auto st = base::MkdirAll(target, 0755); !st) return Wrap(st.error(), "failed to create directory");

  out << term::dimStyle.Render("Installing:") << " " << org << "/" << repoName << "\n";
  out << term::dimStyle.Render("Target:") << " " << repoPath << "\n\n";
  // Flushed because the line has no newline yet and the clone below blocks; otherwise the text
  // might appear only after the work is done.
  out << "  " << term::dimStyle.Render("Cloning") << "... " << std::flush;
  if (auto st = gitClone({}, org, repoName, repoPath); !st) {
    out << term::errorStyle.Render("✗ " + st.error().text()) << "\n";
    return st.error();
  }
  out << term::successStyle.Render("✓") << "\n";

  if (addToRegistry) {
    // The clone is already in place at this point, so a registry failure is only shown and the
    // command still ends with Ok.
    if (auto st = addToRegistryFile(repoName); !st) {
      out << "  " << term::errorStyle.Render("✗") << " add to registry: " << st.error().text() << "\n";
    } else {
      out << "  " << term::successStyle.Render("✓") << " added to repos.yaml\n";
    }
  }
  out << "\n" << term::successStyle.Render("Done:") << " Installed " << repoName << "\n";
  return Ok();
}

// --- list, update, outdated ---

struct PkgWorkspace {
  repos::Registry reg;
  std::string path;
  std::string base;
};

// Shared start of list, update and outdated. The caller supplies the message for a missing
// registry, while a registry that exists but does not load gets the same prefix for all of them.
Result<PkgWorkspace> openPkgRegistry(const char* notFound) {
  auto path = repos::FindRegistry();
  if (!path) return Error(notFound);
  auto reg = repos::LoadRegistry(*path);
  if (!reg) return Wrap(reg.error(), "failed to load registry");
  PkgWorkspace ws{std::move(*reg), *path, {}};
  // Must read ws.reg and not *reg, whose contents were moved into ws on the line above.
  ws.base = listBaseFolder(ws.reg, ws.path);
  return ws;
}

Status runPkgList() {
  auto ws = openPkgRegistry("no repos.yaml found - run from workspace directory");
  if (!ws) return ws.error();
  std::ostream& out = std::cout;
  auto all = ws->reg.List();
  if (all.empty()) {
    out << "No packages in registry.\n";
    return Ok();
  }
  out << term::repoNameStyle.Render("Installed Packages") << "\n\n";
  int installed = 0, missing = 0;
  for (const repos::Repo* r : all) {
    // Only a definite ".git" counts as installed, so a folder that cannot be examined is listed as
    // missing.
    bool present = gitEntry(base::Join({ws->base, r->Name})) == 1;
    present ? ++installed : ++missing;
    std::string mark = present ? term::successStyle.Render("✓") : term::dimStyle.Render("○");
    out << "  " << mark << " " << term::repoNameStyle.Render(r->Name) << "\n";
    out << "      " << descriptionText(r->Description, 40) << "\n";
  }
  out << "\n" << term::dimStyle.Render("Total:") << " " << installed << " installed, " << missing
      << " missing\n";
  if (missing > 0) out << "\nInstall missing: " << term::dimStyle.Render("nolk setup") << "\n";
  return Ok();
}

Status runPkgUpdate(const std::vector<std::string>& packages, bool all) {
  auto ws = openPkgRegistry("no repos.yaml found");
  if (!ws) return ws.error();
  std::vector<std::string> names;
  // With --all, any names typed as well are ignored and the registry supplies the list.
  if (all) {
    for (const repos::Repo* r : ws->reg.List()) names.push_back(r->Name);
  } else {
    // All names are checked before the first pull, so one bad name stops the command while every
    // checkout is still untouched. The names are not looked up in the registry: a checkout under
    // the base folder is enough.
    for (const auto& p : packages) {
      if (!plainName(p)) return invalidName("package", p);
    }
    names = packages;
  }
  std::ostream& out = std::cout;
  out << term::dimStyle.Render("Update:") << " Updating " << names.size() << " package(s)\n\n";
  int updated = 0, skipped = 0, failed = 0;
  for (const auto& name : names) {
    std::string folder = base::Join({ws->base, name});
    if (gitEntry(folder) == 0) {
      out << "  " << term::dimStyle.Render("○") << " " << name << " (not installed)\n";
      ++skipped;
      continue;
    }
    out << "  " << term::dimStyle.Render("↓") << " " << name << "... " << std::flush;
    // --ff-only makes git refuse when local and remote history have diverged, so an update never
    // creates a merge commit. Such a package is counted as failed and the loop goes on with the
    // next one.
    proc::Completion c = git::Exec({}, {"-C", pathArg(folder), "pull", "--ff-only"}, quietCombined({}));
    if (!c.ok()) {
      out << term::errorStyle.Render("✗") << "\n";
      std::string text = base::TrimSpace(c.out);
      // git may have said nothing, for example when it could not be started; then the runner's own
      // error text is shown.
      if (text.empty()) text = c.ErrorText();
      out << "      " << text << "\n";
      ++failed;
      continue;
    }
    // Relies on git's English wording. With any other text a successful pull just shows the check
    // mark; both cases count as updated.
    if (contains(c.out, "Already up to date")) {
      out << term::dimStyle.Render("up to date") << "\n";
    } else {
      out << term::successStyle.Render("✓") << "\n";
    }
    ++updated;
  }
  out << "\n" << term::dimStyle.Render("Done:") << " " << updated << " updated, " << skipped
      << " skipped, " << failed << " failed\n";
  // Failed pulls show up in the lines and counts above, not in the returned status.
  return Ok();
}

Status runPkgOutdated() {
  auto ws = openPkgRegistry("no repos.yaml found");
  if (!ws) return ws.error();
  std::ostream& out = std::cout;
  out << term::dimStyle.Render("Outdated:") << " Checking for updates...\n\n";
  int outdated = 0, current = 0;
  for (const repos::Repo* r : ws->reg.List()) {
    std::string folder = base::Join({ws->base, r->Name});
    if (gitEntry(folder) == 0) continue;
    // The fetch refreshes the remote-tracking branches that the count below compares against. Its
    // result is dropped on purpose: if it fails, for instance without a network, the count uses
    // what the last successful fetch left behind.
    proc::Options quiet;
    quiet.out = proc::Output::kDiscard;
    quiet.err = proc::Output::kDiscard;
    (void)git::Exec({}, {"-C", pathArg(folder), "fetch", "--quiet"}, quiet);
    proc::Options count;
    count.out = proc::Output::kCapture;
    count.err = proc::Output::kDiscard;
    // Counts commits that the upstream branch has and HEAD lacks. With 3 new commits upstream and
    // 2 local ones not yet pushed, the answer is 3.
    proc::Completion c = git::Exec({}, {"-C", pathArg(folder), "rev-list", "--count", "HEAD..@{u}"}, count);
    // This fails when HEAD has no upstream, as on a detached HEAD. The package is then left out of
    // both counts.
    if (!c.ok()) continue;
    std::string behind = base::TrimSpace(c.out);
    if (behind == "0") {
      ++current;
      continue;
    }
    ++outdated;
    out << "  " << term::errorStyle.Render("↓") << " " << term::repoNameStyle.Render(r->Name) << " ("
        << behind << " commits behind)\n";
  }
  out << "\n";
  if (outdated > 0) {
    out << term::dimStyle.Render("Summary:") << " " << outdated << " outdated, " << current
        << " up to date\n";
    out << "\nUpdate with: " << term::dimStyle.Render("nolk pkg update --all") << "\n";
  } else {
    out << term::successStyle.Render("Done:") << " All packages up to date\n";
  }
  return Ok();
}

// --- search ---

struct ghRepo {
  std::string Name, FullName, Description, Visibility, UpdatedAt, Language;
};

// Writes the form kept in the cache. The keys must match those decodeRepos looks for, since a
// cached list is read back through it; a key renamed on one side only would come back as an empty
// field.
nlohmann::ordered_json toJson(const std::vector<ghRepo>& list) {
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


// Decodes a JSON list of repositories as a lenient reader would: null counts
// as absent, keys match in any case, unknown keys are ignored.
Result<std::vector<ghRepo>> decodeRepos(const nlohmann::ordered_json& doc) {
  std::vector<ghRepo> list;
  if (doc.is_null()) return list;
  if (!doc.is_array()) return Errorf("json: cannot unmarshal {} into a list of repositories", base::JsonKind(doc));
  for (const auto& item : doc) {
    ghRepo r;
    // A null element still yields an entry, with all fields empty, so the list keeps its length.
    if (item.is_null()) {
      list.push_back(r);
      continue;
    }
    if (!item.is_object()) return Errorf("json: cannot unmarshal {} into a repository", base::JsonKind(item));
    for (const auto& [key, value] : item.items()) {
      std::string k = base::ToLower(key);
      std::string* field = k == "name"          ? &r.Name
                           : k == "full_name"   ? &r.FullName
                           : k == "description" ? &r.Description
                           : k == "visibility"  ? &r.Visibility
                           : k == "updated_at"  ? &r.UpdatedAt
                           : k == "language"    ? &r.Language
                                                : nullptr;
      // Has to come before the type check: an unknown key may hold an object or a number without
      // harm, while a known key with a non-string value makes the whole list fail.
      if (!field || value.is_null()) continue;
      if (!value.is_string()) {
        return Errorf("json: cannot unmarshal {} into the field {} of type string", base::JsonKind(value), key);
      }
      *field = value.get<std::string>();
    }
    list.push_back(std::move(r));
  }
  return list;
}

Result<std::vector<ghRepo>> parseRepos(const std::string& text) {
  // With exceptions turned off, bad input gives a discarded value instead of a throw. Only then is
  // the text parsed again with exceptions on, purely to get the parser's message for the user.
  auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    try {
      auto again = nlohmann::ordered_json::parse(text);
      (void)again;
    } catch (const nlohmann::json::parse_error& e) {
      std::string what = e.what();
      // "[json.exception.parse_error.101] parse error at ...": the part after the tag.
      if (auto pos = what.find("] "); pos != std::string::npos) what = what.substr(pos + 2);
      return Error(what);
    }
    return Error("invalid JSON");
  }
  return decodeRepos(doc);
}

// Go's Round(time.Second) of an age, written as a duration.
std::string roundedAge(std::chrono::nanoseconds age) {
  long long ns = age.count();
  // Adds half a second and lets integer division cut off the rest: 1,500,000,000 ns gives 2 and
  // 1,499,999,999 ns gives 1. Division truncates toward zero, so a negative age is negated first,
  // which makes -1.5 s round to -2.
  long long secs = ns >= 0 ? (ns + 500000000LL) / 1000000000LL : -((-ns + 500000000LL) / 1000000000LL);
  return base::FormatDuration(static_cast<double>(secs));
}

// Pattern and type are applied after the list is fetched and cached, so one cached list per
// organization serves any later pattern. The limit bounds the fetch, not the matches, so fewer
// than limit results may be printed even if more would match.
Status runPkgSearch(const std::string& org, const std::string& pattern, const std::string& repoType,
                    int limit, bool refresh) {
  if (!plainName(org)) return invalidName("organization", org);
  std::ostream& out = std::cout;

  std::string cacheDir;
  if (auto found = repos::FindRegistry()) cacheDir = base::Join({base::DirName(*found), ".nolk", "cache"});
  std::optional<cache::Cache> c;
  // The cache is optional: if it cannot be created, c stays empty and the search goes straight to
  // gh.
  if (auto made = cache::Cache::New(cacheDir, std::chrono::nanoseconds::zero())) c = std::move(*made);
  const std::string key = cache::GitHubReposKey(org);

  std::vector<ghRepo> repos;
  bool hit = false;
  if (c && !refresh) {
    nlohmann::ordered_json data;
    auto got = c->Get(key, &data);
    // The first test rules out a read error, the second a plain miss. Cached data that no longer
    // decodes also leaves hit false, so it is fetched again instead of failing the command.
    if (got && *got) {
      if (auto list = decodeRepos(data)) {
        repos = std::move(*list);
        hit = true;
      }
    }
    if (hit) {
      out << term::dimStyle.Render("Cache:") << " " << org << " "
          << term::dimStyle.Render("(" + roundedAge(c->Age(key)) + " ago)") << "\n";
    }
  }
  if (!hit) {
    // Asked only when a fetch is needed, so a cached list can be searched without being logged in.
    if (!ghAuthenticated()) return Error("gh CLI not authenticated. Run: gh auth login");
    // gh prefers a token from the environment to its stored login, so a stale variable can make
    // requests fail although `gh auth login` succeeded.
    if (!base::Getenv("GH_TOKEN").empty()) {
      out << term::dimStyle.Render("Note:") << " GH_TOKEN env var is set - this may cause auth issues\n";
      out << " Unset it with: unset GH_TOKEN\n\n";
    }
    out << term::dimStyle.Render("Fetching:") << " " << org << "... " << std::flush;
    proc::Completion res = gh::Exec({"repo", "list", org, "--json",
                                     "name,description,visibility,updatedAt,primaryLanguage", "--limit",
                                     std::to_string(limit)},
                                    quietCombined({}));
    if (!res.ok()) {
      out << "\n";
      std::string text = base::TrimSpace(res.out);
      if (contains(text, "401") || contains(text, "Bad credentials")) {
        return Error("authentication failed - try: unset GH_TOKEN && gh auth login");
      }
      if (text.empty()) text = res.ErrorText();
      return Errorf("search failed: {}", text);
    }
    auto list = parseRepos(res.out);
    if (!list) return Wrap(list.error(), "failed to parse results");
    repos = std::move(*list);
    // Stored only after the output has been parsed, so output that fails to parse does not reach
    // the cache. A failed write is ignored because the results are already at hand.
    if (c) (void)c->Set(key, toJson(repos));
    out << term::successStyle.Render("✓") << "\n";
  }

  std::vector<ghRepo> matched;
  // Matches are moved out of repos, which must not be read afterwards; that is why the cache is
  // written before this loop.
  for (auto& r : repos) {
    if (!matchGlob(pattern, r.Name)) continue;
    // A plain substring test, looser than detectRepoType: "mod" also keeps a name like
    // "nolk-model".
    if (!repoType.empty() && !contains(r.Name, repoType)) continue;
    matched.push_back(std::move(r));
  }
  if (matched.empty()) {
    out << "No repositories found matching pattern.\n";
    return Ok();
  }
  // Names compare byte by byte, so capitals sort before small letters; equal names keep the order
  // in which they arrived.
  std::stable_sort(matched.begin(), matched.end(),
                   [](const ghRepo& a, const ghRepo& b) { return a.Name < b.Name; });
  out << "Found " << matched.size() << " repositories:\n\n";
  for (const auto& r : matched) {
    out << "  " << term::repoNameStyle.Render(r.Name);
    if (r.Visibility == "private") out << term::dimStyle.Render(" [private]");
    out << "\n    " << descriptionText(r.Description, 50) << "\n";
  }
  out << "\nInstall with: " << term::dimStyle.Render("nolk pkg install " + org + "/<repo-name>") << "\n";
  return Ok();
}

// --- registration ---

void addPkgSearchCommand(cli::Command& parent) {
  struct Flags {
    std::string org, pattern, type;
    int limit = 0;
    bool refresh = false;
  };
  // Shared with the action because the flag pointers below must stay valid until the command runs.
  auto f = std::make_shared<Flags>();
  auto& cmd = parent.AddCommand("search", "Search GitHub for packages");
  cmd.LongDescription(
      "Searches GitHub for repositories matching a pattern.\n"
      "Uses gh CLI for authenticated search. Results are cached for 1 hour.\n\n"
      "Examples:\n"
      "  nolk pkg search                           # List all brennik repos\n"
      "  nolk pkg search --pattern 'nolk-*'        # Search for nolk-* repos\n"
      "  nolk pkg search --org mycompany           # Search different org\n"
      "  nolk pkg search --refresh                 # Bypass cache");
  cmd.StringFlag("org", "GitHub organization (default: brennik)", &f->org);
  cmd.StringFlag("pattern", "Repo name pattern (* for wildcard)", &f->pattern);
  cmd.StringFlag("type", "Filter by type in name (mod, services, plug, website)", &f->type);
  cmd.IntFlag("limit", "Max results (default 50)", &f->limit);
  cmd.BoolFlag("refresh", "Bypass cache and fetch fresh data", &f->refresh);
  cmd.Action([f] {
    // Defaults are filled in here, since an absent flag leaves its field empty or 0. An explicit
    // `--limit 0` therefore also means 50.
    std::string org = f->org.empty() ? "brennik" : f->org;
    std::string pattern = f->pattern.empty() ? "*" : f->pattern;
    int limit = f->limit == 0 ? 50 : f->limit;
    return runPkgSearch(org, pattern, f->type, limit, f->refresh);
  });
}

void addPkgInstallCommand(cli::Command& parent) {
  struct Flags {
    std::string dir;
    bool add = false;
  };
  auto f = std::make_shared<Flags>();
  auto& cmd = parent.AddCommand("install", "Clone a package from GitHub");
  cmd.LongDescription(
      "Clones a repository from GitHub.\n\n"
      "Examples:\n"
      "  nolk pkg install brennik/nolk-php\n"
      "  nolk pkg install brennik/nolk-tenant --dir ./packages\n"
      "  nolk pkg install brennik/nolk-admin --add");
  cmd.StringFlag("dir", "Target directory (default: ./packages or current dir)", &f->dir);
  cmd.BoolFlag("add", "Add to repos.yaml registry", &f->add);
  cmd.Action([f, &cmd]() -> Status {
    const auto& args = cmd.Args();
    if (args.empty()) return Error("repository is required (e.g., nolk pkg install brennik/nolk-php)");
    // Only the first argument is used; further ones are ignored.
    return runPkgInstall(args[0], f->dir, f->add);
  });
}

void addPkgListCommand(cli::Command& parent) {
  auto& cmd = parent.AddCommand("list", "List installed packages");
  cmd.LongDescription(
      "Lists all packages in the current workspace.\n\n"
      "Reads from repos.yaml or scans for git repositories.\n\n"
      "Examples:\n"
      "  nolk pkg list");
  cmd.Action([] { return runPkgList(); });
}

void addPkgUpdateCommand(cli::Command& parent) {
  // A single flag, yet still on the heap: the parser keeps a raw pointer to it and the action
  // reads it after this function has returned.
  auto all = std::make_shared<bool>(false);
  auto& cmd = parent.AddCommand("update", "Update installed packages");
  cmd.LongDescription(
      "Pulls latest changes for installed packages.\n\n"
      "Examples:\n"
      "  nolk pkg update nolk-php       # Update specific package\n"
      "  nolk pkg update --all          # Update all packages");
  cmd.BoolFlag("all", "Update all packages", all.get());
  cmd.Action([all, &cmd]() -> Status {
    // Updating everything has to be asked for: a bare `update` is refused and does not fall back
    // to all packages.
    if (!*all && cmd.Args().empty()) return Error("specify package name or use --all");
    return runPkgUpdate(cmd.Args(), *all);
  });
}

void addPkgOutdatedCommand(cli::Command& parent) {
  auto& cmd = parent.AddCommand("outdated", "Check for outdated packages");
  cmd.LongDescription(
      "Checks which packages have unpulled commits.\n\n"
      "Examples:\n"
      "  nolk pkg outdated");
  cmd.Action([] { return runPkgOutdated(); });
}

}  // namespace

// Decided by the text gh prints, not by its exit status. Without that phrase in the output the
// answer is false, and gitClone then goes straight to SSH.
bool ghAuthenticated() {
  proc::Completion c = gh::Exec({"auth", "status"}, quietCombined({}));
  return contains(c.out, "Logged in");
}

Status gitClone(std::stop_token ctx, const std::string& org, const std::string& repo,
                const std::string& path) {
  std::string host(services::kSourceHost);
  // With a gh login the clone goes through gh over HTTPS first; the SSH form below is the
  // fallback, and the only way tried without a login.
  if (ghAuthenticated()) {
    std::string url = fmt::format("https://{}/{}/{}.git", host, org, repo);
    proc::Completion c = gh::Exec({"repo", "clone", url, pathArg(path)}, quietCombined(ctx));
    if (c.ok()) return Ok();
    std::string text = base::TrimSpace(c.out);
    // Only failures that look like an access problem go on to SSH. Others, such as a target folder
    // that already has content, are returned at once, as a second attempt would not help.
    if (!contains(text, "Permission denied") && !contains(text, "could not read")) {
      return cloneError(c, text);
    }
  }
  std::string url = fmt::format("git@{}:{}/{}.git", host, org, repo);
  proc::Completion c = git::Exec({}, {"clone", url, pathArg(path)}, quietCombined(ctx));
  if (c.ok()) return Ok();
  return cloneError(c, base::TrimSpace(c.out));
}

// A word counts only after a dash and before another dash or the end: "nolk-mod-auth" is a module,
// but "nolk-model" and "mod-auth" are plain packages. The first match wins, so "core-plug-mod" is
// a module, not a plugin.
std::string detectRepoType(std::string_view name) {
  std::string n = base::ToLower(name);
  auto has = [&](std::string_view word) {
    return contains(n, "-" + std::string(word) + "-") || endsWith(n, "-" + std::string(word));
  };
  if (has("mod")) return "module";
  if (has("plug")) return "plugin";
  if (has("services")) return "service";
  if (has("website")) return "website";
  return "package";
}

std::string packageFolder(const repos::Registry& reg, const std::string& registryPath, bool homeStep) {
  std::string folder = reg.BasePath.empty() ? "./packages" : reg.BasePath;
  // A relative path is resolved against the registry file's folder, not the current one, so the
  // result does not depend on where in the workspace the command is run.
  if (folder.rfind("/", 0) != 0) folder = base::Join({registryDir(registryPath), folder});
  if (homeStep && folder.rfind("~/", 0) == 0) folder = base::HomeDir() + folder.substr(1);
  return folder;
}

// Gives the folder in which list, update and outdated expect the checkouts. An empty BasePath
// means the registry's own folder here, whereas packageFolder picks "packages" below it.
std::string listBaseFolder(const repos::Registry& reg, const std::string& registryPath) {
  std::string folder = reg.BasePath.empty() ? "." : reg.BasePath;
  if (!base::IsAbs(folder)) folder = base::Join({registryDir(registryPath), folder});
  return folder;
}

// Accepts names that are one ordinary path component. No slash and no ".." means that joining the
// name to a base folder cannot lead out of it, and no leading "-" means that a program will not
// read it as an option. The ranges are spelled out so that the locale plays no part and non-ASCII
// bytes are refused.
bool plainName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.front() == '-') return false;
  return std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '.' || ch == '_' || ch == '-';
  });
}

Error invalidName(std::string_view what, std::string_view name) {
  return Errorf("invalid {} name {}: use letters, digits, '.', '_' and '-', not starting with '-'",
                what, Quote(name));
}

// Looks for the pieces between the stars from left to right, each after the end of the previous
// one. For "nolk-*" and "nolk-php" the piece "nolk-" is found at 0, pos becomes 5, and the
// trailing star accepts the rest.
bool matchGlob(std::string_view pattern, std::string_view name) {
  if (pattern.empty() || pattern == "*") return true;
  auto pieces = base::Split(pattern, "*");
  size_t pos = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    if (piece.empty()) continue;
    size_t at = name.find(piece, pos);
    if (at == std::string_view::npos) return false;
    // Without a leading star the first piece must sit at the very start: "nolk-*" finds its piece
    // at 3 in "my-nolk-php" and so refuses the name.
    if (i == 0 && pattern.front() != '*' && at != 0) return false;
    pos = at + piece.size();
  }
  // Without a trailing star the pieces must use up the whole name: "nolk" stops at 4 of the 8
  // characters of "nolk-php" and does not match.
  return pattern.back() == '*' || pos == name.size();
}

// Called with the application's root command, under which the pkg node and its subcommands are
// created. The command list in the help text is kept by hand and must follow the calls below.
void AddPkgCommands(cli::App& app) {
  auto& pkg = app.Root().AddCommand("pkg", "Package management for nolk-* repos");
  pkg.LongDescription(
      "Manage brennik/nolk-* packages and repositories.\n\n"
      "Commands:\n"
      "  search    Search GitHub for packages\n"
      "  install   Clone a package from GitHub\n"
      "  list      List installed packages\n"
      "  update    Update installed packages\n"
      "  outdated  Check for outdated packages");
  addPkgSearchCommand(pkg);
  addPkgInstallCommand(pkg);
  addPkgListCommand(pkg);
  addPkgUpdateCommand(pkg);
  addPkgOutdatedCommand(pkg);
}

}  // namespace nolk::cmd
