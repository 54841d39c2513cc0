/*
 * Finds a registry file, turns its YAML into a Registry, or builds one from the git folders found
 * on disk. LoadRegistry reads the text and hands it to parseRegistry, which checks the encoding
 * and repeated keys before it looks up a single value; LoadRegistry then fills in what depends on
 * the whole file, namely names, paths and the default CI. The read helpers share one pattern: an
 * absent key keeps the caller's value and a wrong kind is an error with line and key. The registry
 * owns its entries, and its query methods hand out plain pointers to them.
 */
#include "repos/registry.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <functional>
#include <set>

#include "base/files.h"
#include "base/paths.h"
#include "base/services.h"
#include "base/strings.h"
#include "base/yaml.h"  // ParseYaml
#include "errors/utf8.h"

namespace nolk::repos {
namespace {

// A path holding NUL names no file: the system would read only the text before it.
bool nameable(const std::string& path) { return path.find('\0') == std::string::npos; }

// Does not follow links, so a link to a folder is not a folder here; statIsDir below does follow
// them.
bool lstatIsDir(const std::string& path) {
  struct stat st;
  return nameable(path) && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for an entry of any kind, including a plain file or a link whose target is gone.
bool lstatExists(const std::string& path) {
  struct stat st;
  return nameable(path) && ::lstat(path.c_str(), &st) == 0;
}

bool statIsDir(const std::string& path) {
  struct stat st;
  return nameable(path) && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A name that would let an entry point git or the assistant outside the
// workspace folder.
bool validRepoName(const std::string& name) {
  // Looser than CheckName: a name with a blank passes here and can be loaded, though AppendRepo
  // would refuse to add it.
  if (name.empty() || name == "." || name == "..") return false;
  if (name.front() == '-') return false;
  return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

// Strict reads of one key of a mapping. The error names the whole key
// ("repos.core.depends_on"). Absent and null keys leave *out unchanged.
// (Single-level lookups only: repository names may hold dots.)
std::string kindOf(const YAML::Node& n) {
  if (n.IsMap()) return "a mapping";
  if (n.IsSequence()) return "a list";
  return "a scalar";
}

Error typeError(const YAML::Node& n, const std::string& key, std::string_view want) {
  // yaml-cpp counts lines from 0, messages from 1.
  return Errorf("yaml: line {}: key {}: expected {}, got {}", n.Mark().line + 1, Quote(key), want,
                kindOf(n));
}

// Compares the text of scalar keys and takes the first match, which is the only one because
// parseRegistry has refused repeated keys by then.
YAML::Node valueAt(const YAML::Node& map, const std::string& key) {
  for (const auto& kv : map) {
    if (kv.first.IsScalar() && kv.first.Scalar() == key) return kv.second;
  }
  return YAML::Node(YAML::NodeType::Undefined);
}

// A key with nothing after it, as in "type:", is null and so counts as not given.
bool absent(const YAML::Node& n) { return !n.IsDefined() || n.IsNull(); }

Status readString(const YAML::Node& map, const std::string& key, const std::string& path,
                  std::string* out) {
  YAML::Node n = valueAt(map, key);
  if (absent(n)) return Ok();
  if (!n.IsScalar()) return typeError(n, path, "a string");
  *out = n.Scalar();
  return Ok();
}

Status readBool(const YAML::Node& map, const std::string& key, const std::string& path, bool* out) {
  YAML::Node n = valueAt(map, key);
  if (absent(n)) return Ok();
  if (!n.IsScalar()) return typeError(n, path, "a boolean");
  // Only these spellings count: "y", "1" or "tRUE" end in the error below. Quotes make no
  // difference, since just the scalar's text is compared.
  static const std::set<std::string> yes = {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"};
  static const std::set<std::string> no = {"false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"};
  if (yes.count(n.Scalar())) {
    *out = true;
  } else if (no.count(n.Scalar())) {
    *out = false;
  } else {
    return Errorf("yaml: line {}: key {}: cannot read {} as a boolean", n.Mark().line + 1,
                  Quote(path), Quote(n.Scalar()));
  }
  return Ok();
}

Status readInt(const YAML::Node& map, const std::string& key, const std::string& path, int* out) {
  YAML::Node n = valueAt(map, key);
  if (absent(n)) return Ok();
  if (!n.IsScalar()) return typeError(n, path, "a number");
  const std::string& text = n.Scalar();
  long long value = 0;
  // from_chars stops at the first character that is no digit, so the end must be compared too:
  // "1.5" yields 1 with the end at ".", and is refused. Reading into a long long lets 3000000000
  // parse and then fail the range check instead of being cut down to an int.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < INT32_MIN ||
      value > INT32_MAX) {
    return Errorf("yaml: line {}: key {}: cannot read {} as a number", n.Mark().line + 1,
                  Quote(path), Quote(text));
  }
  *out = static_cast<int>(value);
  return Ok();
}

Status readStrings(const YAML::Node& map, const std::string& key, const std::string& path,
                   std::vector<std::string>* out) {
  YAML::Node n = valueAt(map, key);
  if (absent(n)) return Ok();
  if (!n.IsSequence()) return typeError(n, path, "a list");
  // Collected aside first, so a bad item halfway leaves *out as it was.
  std::vector<std::string> values;
  for (const auto& item : n) {
    if (!item.IsScalar()) return typeError(item, path, "a list of strings");
    values.push_back(item.Scalar());
  }
  *out = std::move(values);
  return Ok();
}

// A mapping value, or an undefined node when absent or null.
Result<YAML::Node> readMap(const YAML::Node& map, const std::string& key, const std::string& path) {
  YAML::Node n = valueAt(map, key);
  if (absent(n)) return YAML::Node(YAML::NodeType::Undefined);
  if (!n.IsMap()) return typeError(n, path, "a mapping");
  return n;
}

Status parseEntry(const YAML::Node& node, const std::string& name, Repo* repo) {
  // An entry with a name and no body, as in "core:", is valid and keeps the defaults of Repo.
  if (absent(node)) return Ok();
  const std::string at = "repos." + name;
  if (!node.IsMap()) return typeError(node, at, "a mapping");
  if (auto st = readString(node, "type", at + ".type", &repo->Type); !st) return st;
  if (auto st = readStrings(node, "depends_on", at + ".depends_on", &repo->DependsOn); !st) return st;
  if (auto st = readString(node, "description", at + ".description", &repo->Description); !st) {
    return st;
  }
  if (auto st = readBool(node, "docs", at + ".docs", &repo->Docs); !st) return st;
  if (auto st = readString(node, "ci", at + ".ci", &repo->CI); !st) return st;
  if (auto st = readString(node, "domain", at + ".domain", &repo->Domain); !st) return st;
  // readBool leaves its target alone for an absent key, which would look like false here. Testing
  // for the key first keeps "not given" apart from "clone: false".
  if (!absent(valueAt(node, "clone"))) {
    bool value = false;
    if (auto st = readBool(node, "clone", at + ".clone", &value); !st) return st;
    repo->Clone = value;
  }
  return Ok();
}

// YAML text is UTF-8: the first byte that is not fails the load.
Status checkUtf8(std::string_view text) {
  size_t line = 1;
  for (size_t i = 0; i < text.size();) {
    utf8::Rune r = utf8::Decode(text.substr(i));
    if (!r.valid) {
      return Errorf("yaml: line {}: invalid UTF-8 byte 0x{:02x}", line,
                    static_cast<unsigned char>(text[i]));
    }
    if (r.r == '\n') ++line;
    i += r.width;
  }
  return Ok();
}

// A key that stands twice in any mapping, at any depth, is an error (yaml-cpp
// keeps both and a lookup would silently take the first).
Status checkRepeatedKeys(const YAML::Node& node, int depth = 0) {
  if (depth > 512) return Ok();  // deeper than the parser lets a document go
  if (node.IsSequence()) {
    for (const auto& item : node) {
      if (auto st = checkRepeatedKeys(item, depth + 1); !st) return st;
    }
  } else if (node.IsMap()) {
    // One set per mapping, so "type" may stand in every repository entry but not twice in the same
    // one. Keys that are not scalars are not compared, though their values are still searched.
    std::set<std::string> seen;
    for (const auto& kv : node) {
      if (kv.first.IsScalar() && !seen.insert(kv.first.Scalar()).second) {
        return Errorf("yaml: line {}: mapping key {} already defined", kv.first.Mark().line + 1,
                      Quote(kv.first.Scalar()));
      }
      if (auto st = checkRepeatedKeys(kv.second, depth + 1); !st) return st;
    }
  }
  return Ok();
}

Result<Registry> parseRegistry(const std::string& text) {
  if (auto st = checkUtf8(text); !st) return st.error();
  auto doc = base::ParseYaml(text);
  if (!doc) return doc.error();
  // Has to run before the reads below, which would take the first of two equal keys without
  // notice.
  if (auto st = checkRepeatedKeys(*doc); !st) return st.error();
  Registry reg;
  const YAML::Node& root = *doc;
  // An empty file is a valid registry with no entries and version 0.
  if (absent(root)) return reg;
  if (!root.IsMap()) return Errorf("yaml: the registry must be a mapping, got {}", kindOf(root));
  if (auto st = readInt(root, "version", "version", &reg.Version); !st) return st.error();
  if (auto st = readString(root, "org", "org", &reg.Org); !st) return st.error();
  if (auto st = readString(root, "base_path", "base_path", &reg.BasePath); !st) return st.error();
  auto defaults = readMap(root, "defaults", "defaults");
  if (!defaults) return defaults.error();
  if (defaults->IsDefined()) {
    if (auto st = readString(*defaults, "ci", "defaults.ci", &reg.Defaults.CI); !st) return st.error();
    if (auto st = readString(*defaults, "license", "defaults.license", &reg.Defaults.License); !st) {
      return st.error();
    }
    if (auto st = readString(*defaults, "branch", "defaults.branch", &reg.Defaults.Branch); !st) {
      return st.error();
    }
  }
  auto reposNode = readMap(root, "repos", "repos");
  if (!reposNode) return reposNode.error();
  if (!reposNode->IsDefined()) return reg;
  for (const auto& kv : *reposNode) {
    if (!kv.first.IsScalar()) return typeError(kv.first, "repos", "names as keys");
    const std::string name = kv.first.Scalar();
    if (!validRepoName(name)) return Errorf("invalid repository name {}", Quote(name));
    // Held by shared_ptr, so the Repo stays at one address when the Registry is moved or copied. A
    // copy shares these objects: a change made through one is seen in the other.
    auto repo = std::make_shared<Repo>();
    if (auto st = parseEntry(kv.second, name, repo.get()); !st) return st.error();
    reg.Repos[name] = std::move(repo);
  }
  return reg;
}

}  // namespace

bool Repo::Exists() const { return statIsDir(Path); }

// Stricter than ScanDirectory, which also lists a folder whose ".git" is a file; for such an entry
// this returns false.
bool Repo::IsGitRepo() const { return statIsDir(base::Join({Path, ".git"})); }

std::vector<Repo*> Registry::List() const {
  std::vector<Repo*> out;
  out.reserve(Repos.size());
  for (const auto& [name, repo] : Repos) out.push_back(repo.get());
  return out;
}

Repo* Registry::Get(std::string_view name) const {
  auto it = Repos.find(std::string(name));
  return it == Repos.end() ? nullptr : it->second.get();
}

// The match is exact, and an empty type finds the entries that gave none.
std::vector<Repo*> Registry::ByType(std::string_view type) const {
  std::vector<Repo*> out;
  for (const auto& [name, repo] : Repos) {
    if (repo->Type == type) out.push_back(repo.get());
  }
  return out;
}

// Walks the dependencies depth first and adds an entry once all its dependencies are in. With app
// depending on core, visit(app) first calls visit(core), which pushes core, then pushes app: core,
// app. When the outer loop reaches core it is already visited and is skipped, so an entry shared
// by several others appears once.
Result<std::vector<Repo*>> Registry::TopologicalOrder() const {
  // visiting holds the names on the current path, visited those finished. Meeting a name in
  // visiting closes a circle: for a needing b and b needing a, the walk from a comes back to a and
  // names it. An entry that depends on itself is caught the same way.
  std::set<std::string> visiting, visited;
  std::vector<Repo*> order;
  std::function<Status(const std::string&)> visit = [&](const std::string& name) -> Status {
    if (visited.count(name)) return Ok();
    if (visiting.count(name)) return Errorf("circular dependency detected: {}", name);
    Repo* repo = Get(name);
    if (!repo) return Errorf("unknown repo: {}", name);
    visiting.insert(name);
    for (const auto& dep : repo->DependsOn) {
      if (auto st = visit(dep); !st) return st;
    }
    // Must leave the path once done, and must be in visited, or a second entry with the same
    // dependency would be taken for a circle or push it twice.
    visiting.erase(name);
    visited.insert(name);
    order.push_back(repo);
    return Ok();
  };
  for (const auto& [name, repo] : Repos) {
    if (auto st = visit(name); !st) return st.error();
  }
  return order;
}

Result<std::string> FindRegistry() {
  auto cwd = base::Getwd();
  if (!cwd) return cwd.error();  // never the home folder's file instead
  std::string dir = *cwd;
  for (;;) {
    std::string candidate = base::Join({dir, "repos.yaml"});
    if (base::Exists(candidate)) return candidate;
    std::string parent = base::DirName(dir);
    // At the root the parent is the folder itself, which ends the climb.
    if (parent == dir) break;
    dir = parent;
  }
  std::string home = base::HomeDir();
  if (home.empty()) return Errorf("$HOME is not defined");
  for (const auto& candidate : {base::Join({home, "Code", "brennik", "repos.yaml"}),
                                base::Join({home, ".config", "nolk", "repos.yaml"})}) {
    if (base::Exists(candidate)) return candidate;
  }
  return Errorf("repos.yaml not found");
}

Result<Registry> LoadRegistry(const std::string& path) {
  auto text = base::ReadFile(path);
  if (!text) return Wrap(text.error(), "failed to read registry file");
  // yaml-cpp reports some errors by throwing. Catching them here turns them into an ordinary
  // error, which gets the same prefix as those returned by parseRegistry.
  Result<Registry> reg = [&]() -> Result<Registry> {
    try {
      return parseRegistry(*text);
    } catch (const std::exception& e) {
      return Errorf("{}", e.what());
    }
  }();
  if (!reg) return Wrap(reg.error(), "failed to parse registry file");
  // Comes before the loop because each entry's path is built from the expanded folder.
  reg->BasePath = base::ExpandHome(reg->BasePath);
  for (auto& [name, repo] : reg->Repos) {
    repo->Name = name;
    repo->Path = base::Join({reg->BasePath, name});
    // The entry's own value wins; an empty one, even if written out, takes the default.
    if (repo->CI.empty()) repo->CI = reg->Defaults.CI;
  }
  return reg;
}

Result<Registry> ScanDirectory(const std::string& dir) {
  auto names = base::ReadDirNames(dir);
  if (!names) return Wrap(names.error(), "failed to read directory");

  Registry reg;
  reg.Version = 1;
  reg.BasePath = dir;
  for (const auto& name : *names) {
    std::string path = base::Join({dir, name});
    // A linked folder is skipped, while ".git" itself may be a folder, a file or a link.
    if (!lstatIsDir(path) || !lstatExists(base::Join({path, ".git"}))) continue;
    auto repo = std::make_shared<Repo>();
    repo->Name = name;
    repo->Path = path;
    repo->Type = "module";
    // Asked again for each repository until one gives a name, since detectOrg returns "" when it
    // finds none.
    if (reg.Org.empty()) reg.Org = detectOrg(path);
    reg.Repos[name] = std::move(repo);
  }
  return reg;
}

std::string detectOrg(const std::string& repoPath) {
  auto text = base::ReadFile(base::Join({repoPath, ".git", "config"}));
  // Also the way out when ".git" is a file, as there is no config below it.
  if (!text) return "";
  const std::string host(services::kSourceHost);
  auto orgOf = [](std::string rest) {
    // Drops the ending first, then keeps what stands before the first slash: "acme/core.git"
    // becomes "acme/core" and then "acme".
    if (rest.size() >= 4 && rest.compare(rest.size() - 4, 4, ".git") == 0) rest.resize(rest.size() - 4);
    return base::Split(rest, "/")[0];
  };
  for (const auto& raw : base::Split(*text, "\n")) {
    std::string line = base::TrimSpace(raw);
    // The trimmed line must start with exactly these six characters, so "pushurl = ..." is passed
    // over. A url on another host does not end the search; the next lines are still tried.
    if (line.rfind("url = ", 0) != 0) continue;
    std::string url = line.substr(6);
    // The form with a colon, git@HOST:acme/core.git, splits into "git@HOST" and "acme/core.git",
    // and the second part goes to orgOf.
    if (url.find(host + ":") != std::string::npos) {
      auto parts = base::Split(url, ":");
      return orgOf(parts.size() > 1 ? parts[1] : "");
    }
    if (auto at = url.find(host + "/"); at != std::string::npos) {
      return orgOf(url.substr(at + host.size() + 1));
    }
  }
  return "";
}

}  // namespace nolk::repos
