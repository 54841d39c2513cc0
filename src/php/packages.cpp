/*
 * Edits the "repositories" list of a project's composer.json and runs composer on the project.
 * Linking and unlinking load the file as raw top-level values, decode the repository entries,
 * change that list, put it back as raw text and write the whole file. The write comes last, so an
 * error on the way leaves the file untouched. Entries that were read carry their own text along
 * and go back unchanged; listing uses the same loading step but writes nothing.
 */
#include "php/packages.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/files.h"
#include "base/json.h"
#include "base/paths.h"
#include "php/json_text.h"
#include "php/project.h"
#include "proc/proc.h"

namespace nolk::php {
namespace {

using internal::composerRepository;
using internal::RawComposer;

Status requirePHP(const std::string& dir) {
  if (!IsPHPProject(dir)) return Error("not a PHP project (missing composer.json)");
  return Ok();
}

// A raw value that must be a JSON text (null: empty).
Result<std::string> rawText(const std::string& raw, std::string_view key) {
  auto v = ParseJSON(raw);
  if (!v) return v.error();
  if (v->is_null()) return std::string();
  if (!v->is_string())
    return Errorf("json: cannot unmarshal {} into field {} of type string", base::JsonKind(*v),
                  Quote(key));
  return v->get<std::string>();
}

// Decodes just the three keys the code needs; others, such as "only" or "no-api", survive through
// Raw. A null entry has no members and becomes an entry with empty fields that is written back as
// null.
Result<composerRepository> decodeRepository(const std::string& raw) {
  bool isNull = false;
  auto members = SplitObject(raw, &isNull);
  if (!members) {
    auto v = ParseJSON(raw);
    return Errorf("json: cannot unmarshal {} into a repository entry",
                  v ? base::JsonKind(*v) : std::string("value"));
  }
  composerRepository r;
  for (auto& m : *members) {
    if (m.key == "type") {
      auto t = rawText(m.value, "type");
      if (!t) return t.error();
      r.Type = *t;
    } else if (m.key == "url") {
      auto u = rawText(m.value, "url");
      if (!u) return u.error();
      r.URL = *u;
    } else if (m.key == "options") {
      auto opts = SplitObject(m.value);
      if (!opts) {
        auto v = ParseJSON(m.value);
        return Errorf("json: cannot unmarshal {} into field \"options\" of type object",
                      v ? base::JsonKind(*v) : std::string("value"));
      }
      // A repeated "options" key replaces the earlier one instead of merging with it.
      r.Options.clear();
      for (auto& o : *opts) r.Options[o.key] = o.value;
    }
  }
  r.Raw = raw;
  return r;
}

// Raw wins over the fields, so changing Type, URL or Options of an entry that was read has no
// effect on the output unless Raw is cleared too.
std::string encodeRepository(const composerRepository& r) {
  if (!r.Raw.empty()) return r.Raw;
  std::string out = "{\"type\":" + EncodeJSONString(r.Type);
  if (!r.URL.empty()) out += ",\"url\":" + EncodeJSONString(r.URL);
  if (!r.Options.empty()) {
    out += ",\"options\":{";
    bool first = true;
    for (const auto& [k, v] : r.Options) {
      if (!first) out += ',';
      first = false;
      // The value goes in unquoted and unescaped, so it must already be JSON text: true gives
      // "symlink":true.
      out += EncodeJSONString(k) + ":" + v;
    }
    out += '}';
  }
  out += '}';
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

namespace internal {

// The order of the steps matters: the depth check needs no valid text and runs before the parser,
// and the parser vouches for the text that SplitObject then cuts up without checking. A file
// holding just null gives an empty map.
Result<RawComposer> readComposerJSON(const std::string& dir) {
  auto text = base::ReadFile(base::Join({dir, "composer.json"}));
  if (!text) return Wrap(text.error(), "failed to read composer.json");
  // The rewrite indents every level, so deep nesting would grow the file
  // without bound; the limit is the one Go's decoder keeps.
  if (NestingDeeperThan(*text, kMaxJSONDepth))
    return Wrap(Error("exceeded max depth"), "failed to parse composer.json");
  auto doc = ParseJSON(*text);
  if (!doc) return Wrap(doc.error(), "failed to parse composer.json");
  auto members = SplitObject(*text);
  if (!members)
    return Wrap(Errorf("json: cannot unmarshal {} into an object of keys", base::JsonKind(*doc)),
                "failed to parse composer.json");
  RawComposer raw;
  for (auto& m : *members) raw[m.key] = std::move(m.value);  // the last of repeated keys wins
  return raw;
}

std::string encodeComposerJSON(const RawComposer& raw) {
  // Without this case the code below would spread the empty object over two lines.
  if (raw.empty()) return "{}\n";
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : raw) {
    out += first ? "\n    " : ",\n    ";
    first = false;
    out += EncodeJSONString(key);
    out += ": ";
    // Level 1 accounts for the four blanks before the key: nested members start after eight blanks
    // and the closing bracket stands under the key.
    out += IndentJSON(value, 4, 1);
  }
  out += "\n}\n";
  return out;
}

Status writeComposerJSON(const std::string& dir, const RawComposer& raw) {
  std::string path = base::Join({dir, "composer.json"});
  // Used when stat fails, for instance because the file does not exist yet.
  mode_t mode = 0644;
  struct stat st;
  // The mask drops the file type bits that st_mode also holds: 0100600 becomes 0600.
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;  // keep the file's own rights
  if (auto w = base::WriteFileAtomic(path, encodeComposerJSON(raw), mode); !w)
    return Wrap(w.error(), "failed to write composer.json");
  return Ok();
}

// An absent key and a null value both give an empty list. The form of "repositories" that is an
// object keyed by name is refused, and one entry that cannot be decoded fails the whole list, so
// no entry is dropped silently on the next write.
Result<std::vector<composerRepository>> getRepositories(const RawComposer& raw) {
  std::vector<composerRepository> repos;
  auto it = raw.find("repositories");
  if (it == raw.end()) return repos;
  auto items = SplitArray(it->second);
  if (!items) {
    auto v = ParseJSON(it->second);
    return Wrap(Errorf("json: cannot unmarshal {} into a list of repositories",
                       v ? base::JsonKind(*v) : std::string("value")),
                "failed to parse repositories");
  }
  for (const auto& item : *items) {
    auto r = decodeRepository(item);
    if (!r) return Wrap(r.error(), "failed to parse repositories");
    repos.push_back(std::move(*r));
  }
  return repos;
}

Status setRepositories(RawComposer* raw, const std::vector<composerRepository>& repos) {
  // The key goes away altogether rather than staying as []. A file that already held an empty list
  // therefore loses it on the next rewrite.
  if (repos.empty()) {
    raw->erase("repositories");
    return Ok();
  }
  // Built without white space, as IndentJSON lays it out when the file is encoded.
  std::string out = "[";
  for (size_t i = 0; i < repos.size(); ++i) {
    if (i > 0) out += ',';
    out += encodeRepository(repos[i]);
  }
  out += ']';
  (*raw)["repositories"] = std::move(out);
  return Ok();
}

Result<std::pair<std::string, std::string>> getPackageInfo(const std::string& packagePath) {
  auto text = base::ReadFile(base::Join({packagePath, "composer.json"}));
  if (!text) return Wrap(text.error(), "failed to read package composer.json");
  auto doc = ParseJSON(*text);
  if (!doc) return Wrap(doc.error(), "failed to parse package composer.json");
  std::string name, version;
  if (!doc->is_null()) {
    if (!doc->is_object())
      return Wrap(Errorf("json: cannot unmarshal {} into an object", base::JsonKind(*doc)),
                  "failed to parse package composer.json");
    // Each key is paired with the variable it fills. A missing or null key leaves that variable
    // empty, which is fine for the version but caught below for the name; a document that is just
    // null ends there as well.
    for (auto [key, out] : {std::pair{"name", &name}, std::pair{"version", &version}}) {
      auto it = doc->find(key);
      if (it == doc->end() || it->is_null()) continue;
      if (!it->is_string())
        return Wrap(Errorf("json: cannot unmarshal {} into field {} of type string",
                           base::JsonKind(*it), Quote(key)),
                    "failed to parse package composer.json");
      *out = it->get<std::string>();
    }
  }
  if (name.empty()) return Error("package name not found in composer.json");
  return std::pair{name, version};
}

}  // namespace internal

namespace {

// A PHP project's composer.json and its decoded repositories.
struct loadedComposer {
  RawComposer raw;
  std::vector<composerRepository> repos;
};

Result<loadedComposer> loadComposer(const std::string& dir) {
  if (auto st = requirePHP(dir); !st) return st.error();
  auto raw = internal::readComposerJSON(dir);
  if (!raw) return raw.error();
  auto repos = internal::getRepositories(*raw);
  if (!repos) return repos.error();
  return loadedComposer{std::move(*raw), std::move(*repos)};
}

}  // namespace

// Packages are handled in order and the file is written once at the end. If the second of two
// fails, the first has already been reported as linked but nothing is saved. The file is rewritten
// even when there was nothing to add, which sorts its keys.
Status LinkPackages(const std::string& dir, const std::vector<std::string>& packages,
                    std::ostream& out) {
  auto loaded = loadComposer(dir);
  if (!loaded) return loaded.error();
  auto& [raw, repos] = *loaded;

  for (const auto& given : packages) {
    std::string abs;
    if (base::IsAbs(given)) {
      abs = base::Clean(given);
    } else {
      auto wd = base::WorkingDir();
      if (!wd) {
        // Takes the underlying cause where there is one, so that the message below replaces the
        // outer wording.
        const Error& why = wd.error().cause() ? *wd.error().cause() : wd.error();
        return Wrapf(why, "failed to resolve path {}", given);
      }
      abs = base::Join({*wd, given});
    }
    if (!IsPHPProject(abs)) return Errorf("not a PHP package (missing composer.json): {}", abs);
    auto info = internal::getPackageInfo(abs);
    if (!info) return Wrapf(info.error(), "failed to get package info from {}", abs);
    // The comparison is on the exact text, so an existing "../pkg" does not match its absolute
    // path. Entries added earlier in this call are in repos too, so a folder given twice is linked
    // once.
    bool linked = std::any_of(repos.begin(), repos.end(), [&](const composerRepository& r) {
      return r.Type == "path" && r.URL == abs;
    });
    if (linked) continue;
    composerRepository entry;
    entry.Type = "path";
    entry.URL = abs;
    // Raw JSON text, hence the boolean true and not a string.
    entry.Options["symlink"] = "true";
    repos.push_back(std::move(entry));
    out << "Linked: " << info->first << " -> " << abs << "\n";
  }

  if (auto st = internal::setRepositories(&raw, repos); !st) return st;
  return internal::writeComposerJSON(dir, raw);
}

// Builds a new list in the old order. Names that match nothing are ignored without an error.
Status UnlinkPackages(const std::string& dir, const std::vector<std::string>& packages,
                      std::ostream& out) {
  auto loaded = loadComposer(dir);
  if (!loaded) return loaded.error();
  auto& [raw, repos] = *loaded;

  std::vector<composerRepository> kept;
  for (auto& r : repos) {
    if (r.Type != "path") {
      kept.push_back(std::move(r));
      continue;
    }
    bool remove = false;
    // The package name can be compared only while the folder still has a readable composer.json. A
    // package that is gone can still be removed by the url or last element below.
    if (IsPHPProject(r.URL)) {
      if (auto info = internal::getPackageInfo(r.URL); info && contains(packages, info->first)) {
        remove = true;
        out << "Unlinked: " << info->first << "\n";
      }
    }
    std::string last = base::BaseName(r.URL);
    for (const auto& name : packages) {
      if (name == r.URL || name == last) {
        remove = true;
        out << "Unlinked: " << r.URL << "\n";
        // One match is enough; going on could report the same url twice.
        break;
      }
    }
    if (!remove) kept.push_back(std::move(r));
  }

  if (auto st = internal::setRepositories(&raw, kept); !st) return st;
  return internal::writeComposerJSON(dir, raw);
}

// With no names the command is a plain "composer update", which updates all dependencies.
Status UpdatePackages(const std::string& dir, const std::vector<std::string>& packages) {
  if (auto st = requirePHP(dir); !st) return st;
  proc::Options o;
  o.argv = {"composer", "update"};
  o.argv.insert(o.argv.end(), packages.begin(), packages.end());
  o.dir = dir;
  o.in = proc::Input::kNull;
  o.out = proc::Output::kInherit;
  o.err = proc::Output::kInherit;
  // The child writes straight to the inherited output, so text still buffered here would otherwise
  // appear after composer's.
  std::cout.flush();
  return proc::Run(o).status;
}

Result<std::vector<LinkedPackage>> ListLinkedPackages(const std::string& dir) {
  auto loaded = loadComposer(dir);
  if (!loaded) return loaded.error();
  const auto& repos = loaded->repos;
  std::vector<LinkedPackage> out;
  for (const auto& r : repos) {
    if (r.Type != "path") continue;
    LinkedPackage p;
    p.Path = r.URL;
    // Stays empty when the package cannot be read. Such an entry is still listed, under the last
    // element of its path and with no version, instead of failing the whole list.
    std::optional<std::pair<std::string, std::string>> info;
    if (IsPHPProject(r.URL)) {
      if (auto got = internal::getPackageInfo(r.URL)) info = *got;
    }
    if (info) {
      p.Name = info->first;
      p.Version = info->second;
    } else {
      p.Name = base::BaseName(r.URL);
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace nolk::php
