/*
 * Turns the release settings file into a Config and back, and works out the next version from git
 * tags. Loading reads the text, parses it as YAML, decodes it into an empty Config and only then
 * fills the gaps with defaults, so decoding must come first. Writing runs the other way:
 * MarshalConfig drives the YamlWriter line by line, and the finished text replaces the file
 * atomically. The version functions are independent of the settings and ask git for tags, then
 * raise the patch number as decimal text.
 */
#include "release/config.h"

#include <re2/re2.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "base/yaml.h"
#include "git/program.h"

namespace nolk::release {

namespace {

// DefaultConfig and applyDefaults both take their lists from these two functions, so an absent
// file and an empty one give the same result.
std::vector<std::string> defaultInclude() { return {"feat", "fix", "perf", "refactor"}; }
std::vector<std::string> defaultExclude() { return {"chore", "docs", "style", "test", "ci"}; }

PublisherConfig defaultPublisher() {
  PublisherConfig p;
  p.Type = "github";
  return p;
}

// Runs after decode and treats an empty value as not given, so an explicit "targets: []" or
// "version: 0" is replaced by the default too.
void applyDefaults(Config& cfg) {
  if (cfg.Version == 0) cfg.Version = 1;
  if (cfg.Build.Targets.empty()) cfg.Build.Targets = DefaultTargets();
  if (cfg.Publishers.empty()) cfg.Publishers = {defaultPublisher()};
  // The two lists are defaulted together or not at all. A file that only says "include: [docs]"
  // would otherwise receive the default Exclude, which contains docs, and lose what it asked for.
  if (cfg.Changelog.Include.empty() && cfg.Changelog.Exclude.empty()) {
    cfg.Changelog.Include = defaultInclude();
    cfg.Changelog.Exclude = defaultExclude();
  }
}

// The key may be a dotted path such as "build.targets", which walks through nested mappings.
YAML::Node child(const YAML::Node& node, const std::string& key) { return base::Child(node, key); }

// T is deduced from both the getter and the out pointer, so pairing a getter with a field of
// another type doesn't compile.
template <class T>
Status get(Status (*getter)(const YAML::Node&, const std::string&, T*), const YAML::Node& node,
           const std::string& key, T* out) {
  return getter(node, key, out);
}

// Checks that the node at key, when present, is of the wanted shape.
Status expectShape(const YAML::Node& node, const std::string& key, YAML::NodeType::value want,
                   std::string_view what) {
  YAML::Node n = child(node, key);
  if (!n.IsDefined() || n.IsNull() || n.Type() == want) return Ok();
  return Errorf("yaml: line {}: key {}: expected {}", n.Mark().line + 1, Quote(key), what);
}

// Leaves the enclosing function with the first failed Status. The do/while wrapper makes it a
// single statement, so it also works under an if without braces.
#define NOLK_TRY(expr)                  \
  do {                                  \
    if (auto st_ = (expr); !st_) return st_; \
  } while (0)

Status decodePublisher(const YAML::Node& n, PublisherConfig& p) {
  if (!n.IsMap())
    return Errorf("yaml: line {}: key \"publishers\": expected a list of mappings",
                  n.Mark().line + 1);
  // Only a failure matters here; the list of keys itself is not used.
  if (auto keys = base::MappingKeys(n, ""); !keys) return keys.error();
  NOLK_TRY(get(&base::GetString, n, "type", &p.Type));
  NOLK_TRY(get(&base::GetBool, n, "prerelease", &p.Prerelease));
  NOLK_TRY(get(&base::GetBool, n, "draft", &p.Draft));
  NOLK_TRY(get(&base::GetString, n, "config", &p.Config));
  NOLK_TRY(get(&base::GetStrings, n, "formats", &p.Formats));
  NOLK_TRY(get(&base::GetStrings, n, "platforms", &p.Platforms));
  NOLK_TRY(get(&base::GetString, n, "registry", &p.Registry));
  NOLK_TRY(get(&base::GetString, n, "image", &p.Image));
  NOLK_TRY(get(&base::GetString, n, "dockerfile", &p.Dockerfile));
  NOLK_TRY(get(&base::GetStrings, n, "tags", &p.Tags));
  NOLK_TRY(get(&base::GetStringMap, n, "build_args", &p.BuildArgs));
  NOLK_TRY(get(&base::GetString, n, "package", &p.Package));
  NOLK_TRY(get(&base::GetString, n, "access", &p.Access));
  NOLK_TRY(get(&base::GetString, n, "tap", &p.Tap));
  NOLK_TRY(get(&base::GetString, n, "formula", &p.Formula));
  NOLK_TRY(get(&base::GetString, n, "bucket", &p.Bucket));
  NOLK_TRY(get(&base::GetString, n, "maintainer", &p.Maintainer));
  NOLK_TRY(get(&base::GetBool, n, "push", &p.Push));
  NOLK_TRY(expectShape(n, "official", YAML::NodeType::Map, "a mapping"));
  YAML::Node off = child(n, "official");
  // Official is set when the key holds a mapping, even an empty one, and stays unset when the key
  // is absent or null. The writer relies on this difference, not on the contents.
  if (off.IsDefined() && !off.IsNull()) {
    OfficialConfig o;
    NOLK_TRY(get(&base::GetBool, off, "enabled", &o.Enabled));
    NOLK_TRY(get(&base::GetString, off, "output", &o.Output));
    p.Official = o;
  }
  return Ok();
}

// Appends to the lists of cfg, so cfg has to start empty. After an error cfg may be partly filled
// and must be dropped, as LoadConfig does.
Status decode(const YAML::Node& root, Config& cfg) {
  if (!root.IsDefined() || root.IsNull()) return Ok();  // an empty file
  if (!root.IsMap())
    return Errorf("yaml: line {}: the settings must be a mapping", root.Mark().line + 1);
  if (auto keys = base::MappingKeys(root, ""); !keys) return keys.error();
  NOLK_TRY(get(&base::GetInt, root, "version", &cfg.Version));
  NOLK_TRY(expectShape(root, "project", YAML::NodeType::Map, "a mapping"));
  NOLK_TRY(get(&base::GetString, root, "project.name", &cfg.Project.Name));
  NOLK_TRY(get(&base::GetString, root, "project.repository", &cfg.Project.Repository));

  NOLK_TRY(expectShape(root, "build", YAML::NodeType::Map, "a mapping"));
  // The shape is checked before the loop because yaml-cpp would walk a mapping as key/value pairs.
  // An absent or null list passes and gives zero rounds.
  NOLK_TRY(expectShape(root, "build.targets", YAML::NodeType::Sequence, "a list"));
  for (const auto& t : child(root, "build.targets")) {
    if (!t.IsMap())
      return Errorf("yaml: line {}: key \"build.targets\": expected a list of mappings",
                    t.Mark().line + 1);
    TargetConfig tc;
    NOLK_TRY(get(&base::GetString, t, "os", &tc.OS));
    NOLK_TRY(get(&base::GetString, t, "arch", &tc.Arch));
    cfg.Build.Targets.push_back(std::move(tc));
  }

  NOLK_TRY(expectShape(root, "publishers", YAML::NodeType::Sequence, "a list"));
  for (const auto& n : child(root, "publishers")) {
    PublisherConfig p;
    NOLK_TRY(decodePublisher(n, p));
    cfg.Publishers.push_back(std::move(p));
  }

  NOLK_TRY(expectShape(root, "changelog", YAML::NodeType::Map, "a mapping"));
  NOLK_TRY(get(&base::GetStrings, root, "changelog.include", &cfg.Changelog.Include));
  NOLK_TRY(get(&base::GetStrings, root, "changelog.exclude", &cfg.Changelog.Exclude));

  NOLK_TRY(expectShape(root, "sdk", YAML::NodeType::Map, "a mapping"));
  YAML::Node sdk = child(root, "sdk");
  // An empty "sdk: {}" still sets cfg.SDK, unlike a missing or null key. MarshalConfig keeps the
  // distinction when it writes the settings again.
  if (sdk.IsDefined() && !sdk.IsNull()) {
    SDKConfig s;
    NOLK_TRY(get(&base::GetString, sdk, "spec", &s.Spec));
    NOLK_TRY(get(&base::GetStrings, sdk, "languages", &s.Languages));
    NOLK_TRY(get(&base::GetString, sdk, "output", &s.Output));
    NOLK_TRY(expectShape(sdk, "package", YAML::NodeType::Map, "a mapping"));
    NOLK_TRY(get(&base::GetString, sdk, "package.name", &s.Package.Name));
    NOLK_TRY(get(&base::GetString, sdk, "package.version", &s.Package.Version));
    NOLK_TRY(expectShape(sdk, "diff", YAML::NodeType::Map, "a mapping"));
    NOLK_TRY(get(&base::GetBool, sdk, "diff.enabled", &s.Diff.Enabled));
    NOLK_TRY(get(&base::GetBool, sdk, "diff.fail_on_breaking", &s.Diff.FailOnBreaking));
    NOLK_TRY(expectShape(sdk, "publish", YAML::NodeType::Map, "a mapping"));
    NOLK_TRY(get(&base::GetString, sdk, "publish.repo", &s.Publish.Repo));
    NOLK_TRY(get(&base::GetString, sdk, "publish.path", &s.Publish.Path));
    // Assigned last, so cfg.SDK is never left half decoded by one of the returns above.
    cfg.SDK = std::move(s);
  }
  return Ok();
}

#undef NOLK_TRY

// A tiny block-style writer: mappings indented by four blanks under their
// key, list items "- " at the list's indentation, as Go's YAML encoder
// writes them.
class YamlWriter {
  // Compared with the encoded key in bytes, including quotes that the encoding may add.
  static constexpr size_t kMaxImplicitKey = 1000;

 public:
  void Scalar(std::string_view key, std::string_view value) {
    line(key, base::YamlScalar(value));
  }
  // Numbers and booleans skip the scalar encoding, so they stay plain and read back with their own
  // type.
  void Int(std::string_view key, int v) { line(key, std::to_string(v)); }
  void Bool(std::string_view key, bool v) { line(key, v ? "true" : "false"); }
  void Strings(std::string_view key, const std::vector<std::string>& items) {
    // A key with nothing after it would read back as null, so an empty list is spelled out.
    if (items.empty()) {
      line(key, "[]");
      return;
    }
    line(key, "");
    for (const auto& item : items) {
      // Items stand four blanks deeper than their key: for a key at column 4 the dash is at column
      // 8.
      out_ += std::string(indent_ + 4, ' ') + "- " + base::YamlScalar(item) + "\n";
    }
  }
  // The map is sorted, so the output order is stable. An empty map would leave a bare key, which
  // is why the caller tests for that first.
  void StringMap(std::string_view key, const std::map<std::string, std::string>& m) {
    Open(key);
    for (const auto& [k, v] : m) Scalar(k, v);
    Close();
  }
  // A nested mapping under key.
  void Open(std::string_view key) {
    // The key goes out at the old indentation before the level is raised, so this order matters.
    line(key, "");
    stack_.push_back(indent_);
    indent_ += 4;
  }
  // Needs a matching Open; with an empty stack back() is undefined.
  void Close() {
    indent_ = stack_.back();
    stack_.pop_back();
  }
  // A list of mappings under key; Item() starts each element.
  void OpenList(std::string_view key) {
    line(key, "");
    stack_.push_back(indent_);
    // The dash goes 4 columns in and the element's keys 6, as "- " is two wide. For "targets"
    // under "build" (indentation 4) the dash is at column 8 and the keys are at 10.
    list_indent_.push_back(indent_ + 4);
    indent_ += 6;
  }
  // Writes nothing itself: the next key line carries the dash. An element therefore needs at least
  // one key, or it leaves no trace.
  void Item() { item_pending_ = true; }
  void CloseList() {
    indent_ = stack_.back();
    stack_.pop_back();
    list_indent_.pop_back();
  }
  const std::string& text() const { return out_; }

 private:
  void line(std::string_view key, std::string_view value) {
    std::string lead(indent_, ' ');
    // The first key of an element swaps its last two blanks for the dash. With 8 blanks and "- "
    // in front, "os" starts at column 10, exactly below which "arch" follows.
    if (item_pending_) {
      lead = std::string(list_indent_.back(), ' ') + "- ";
      item_pending_ = false;
    }
    std::string k = base::YamlScalar(key);
    out_ += lead;
    // In the explicit form the colon stands on its own line under the question mark. That line is
    // padded with blanks instead of repeating lead, whose dash would start another element.
    if (k.size() > kMaxImplicitKey) {
      // A plain key may be at most 1024 characters; a longer one is explicit.
      out_ += "? " + k + "\n" + std::string(lead.size(), ' ');
    } else {
      out_ += k;
    }
    out_ += ":";
    // Without a value no blank follows the colon, so opening lines carry no trailing space.
    if (!value.empty()) {
      out_ += " ";
      out_ += value;
    }
    out_ += "\n";
  }
  std::string out_;
  // The column of the keys at the current level.
  size_t indent_ = 0;
  // The first stack holds the indentation to return to, for mappings and lists alike; the second
  // holds dash columns for open lists only, innermost last.
  std::vector<size_t> stack_, list_indent_;
  bool item_pending_ = false;
};

// Must be called between OpenList and CloseList. The type is written even when empty, so the
// pending dash always finds a key. Apart from type, prerelease and draft, fields at their default
// are left out.
void writePublisher(YamlWriter& w, const PublisherConfig& p) {
  w.Item();
  w.Scalar("type", p.Type);
  w.Bool("prerelease", p.Prerelease);
  w.Bool("draft", p.Draft);
  if (!p.Config.empty()) w.Scalar("config", p.Config);
  if (!p.Formats.empty()) w.Strings("formats", p.Formats);
  if (!p.Platforms.empty()) w.Strings("platforms", p.Platforms);
  if (!p.Registry.empty()) w.Scalar("registry", p.Registry);
  if (!p.Image.empty()) w.Scalar("image", p.Image);
  if (!p.Dockerfile.empty()) w.Scalar("dockerfile", p.Dockerfile);
  if (!p.Tags.empty()) w.Strings("tags", p.Tags);
  if (!p.BuildArgs.empty()) w.StringMap("build_args", p.BuildArgs);
  if (!p.Package.empty()) w.Scalar("package", p.Package);
  if (!p.Access.empty()) w.Scalar("access", p.Access);
  if (!p.Tap.empty()) w.Scalar("tap", p.Tap);
  if (!p.Formula.empty()) w.Scalar("formula", p.Formula);
  if (!p.Bucket.empty()) w.Scalar("bucket", p.Bucket);
  if (!p.Maintainer.empty()) w.Scalar("maintainer", p.Maintainer);
  if (p.Push) w.Bool("push", true);
  if (p.Official) {
    w.Open("official");
    w.Bool("enabled", p.Official->Enabled);
    if (!p.Official->Output.empty()) w.Scalar("output", p.Official->Output);
    w.Close();
  }
}

// These three tests decide whether a nested mapping is opened at all; opened without keys, it
// would be a bare key that reads back as null.
bool sdkPackageEmpty(const SDKPackageConfig& p) { return p.Name.empty() && p.Version.empty(); }
bool sdkDiffEmpty(const SDKDiffConfig& d) { return !d.Enabled && !d.FailOnBreaking; }
bool sdkPublishEmpty(const SDKPublishConfig& p) { return p.Repo.empty() && p.Path.empty(); }

}  // namespace

// Has to match what applyDefaults makes of an empty Config. The project name and repository stay
// empty, having no default.
Config DefaultConfig() {
  Config cfg;
  cfg.Version = 1;
  cfg.Build.Targets = DefaultTargets();
  cfg.Publishers = {defaultPublisher()};
  cfg.Changelog.Include = defaultInclude();
  cfg.Changelog.Exclude = defaultExclude();
  return cfg;
}

std::string ConfigPath(const std::string& dir) { return base::Join({dir, ".nolk", "release.yaml"}); }

Result<Config> LoadConfig(const std::string& dir) {
  std::string path = ConfigPath(dir);
  auto text = base::ReadFile(path);
  if (!text) {
    // Only a missing file falls back to the defaults. Any other read error is reported, so
    // settings that exist but can't be read are not silently ignored.
    if (text.error().kind() == ErrorKind::kNotFound) {
      Config cfg = DefaultConfig();
      cfg.SetProjectDir(dir);
      return cfg;
    }
    return Wrap(text.error(), "release.LoadConfig: failed to read config file");
  }
  // Starts empty and not from DefaultConfig: decode appends, so the file's targets and publishers
  // would otherwise be added behind the default ones.
  Config cfg;
  auto doc = base::ParseYaml(*text);
  if (!doc) return Wrap(doc.error(), "release.LoadConfig: failed to parse config file");
  if (auto st = decode(*doc, cfg); !st)
    return Wrap(st.error(), "release.LoadConfig: failed to parse config file");
  applyDefaults(cfg);
  // The folder is not part of the file, so it is set here as well as on the path without a file.
  cfg.SetProjectDir(dir);
  return cfg;
}

// Says nothing about readability or content: a folder of that name counts as existing, and a
// failed query for whatever reason counts as absent.
bool ConfigExists(const std::string& dir) {
  struct stat st;
  return ::stat(ConfigPath(dir).c_str(), &st) == 0;
}

// The order of the calls is the order of the keys in the file. Project, build, publishers and
// changelog are written even when empty; sdk appears only when set.
std::string MarshalConfig(const Config& cfg) {
  YamlWriter w;
  w.Int("version", cfg.Version);
  w.Open("project");
  w.Scalar("name", cfg.Project.Name);
  w.Scalar("repository", cfg.Project.Repository);
  w.Close();
  w.Open("build");
  // OpenList without elements would leave a bare key, so the empty list goes through Strings,
  // which writes "[]".
  if (cfg.Build.Targets.empty()) {
    w.Strings("targets", {});
  } else {
    w.OpenList("targets");
    for (const auto& t : cfg.Build.Targets) {
      w.Item();
      w.Scalar("os", t.OS);
      w.Scalar("arch", t.Arch);
    }
    w.CloseList();
  }
  w.Close();
  if (cfg.Publishers.empty()) {
    w.Strings("publishers", {});
  } else {
    w.OpenList("publishers");
    for (const auto& p : cfg.Publishers) writePublisher(w, p);
    w.CloseList();
  }
  w.Open("changelog");
  w.Strings("include", cfg.Changelog.Include);
  w.Strings("exclude", cfg.Changelog.Exclude);
  w.Close();
  if (cfg.SDK) {
    const SDKConfig& s = *cfg.SDK;
    bool empty = s.Spec.empty() && s.Languages.empty() && s.Output.empty() &&
                 sdkPackageEmpty(s.Package) && sdkDiffEmpty(s.Diff) && sdkPublishEmpty(s.Publish);
    // The writer has no call for an empty mapping, so the line is appended by hand. This works
    // because sdk is a top-level key and the last one, needing no indentation and nothing after
    // it.
    if (empty) {
      std::string text = w.text() + "sdk: {}\n";
      return text;
    }
    w.Open("sdk");
    if (!s.Spec.empty()) w.Scalar("spec", s.Spec);
    if (!s.Languages.empty()) w.Strings("languages", s.Languages);
    if (!s.Output.empty()) w.Scalar("output", s.Output);
    if (!sdkPackageEmpty(s.Package)) {
      w.Open("package");
      if (!s.Package.Name.empty()) w.Scalar("name", s.Package.Name);
      if (!s.Package.Version.empty()) w.Scalar("version", s.Package.Version);
      w.Close();
    }
    // Only true flags are written; false is the default of both fields.
    if (!sdkDiffEmpty(s.Diff)) {
      w.Open("diff");
      if (s.Diff.Enabled) w.Bool("enabled", true);
      if (s.Diff.FailOnBreaking) w.Bool("fail_on_breaking", true);
      w.Close();
    }
    if (!sdkPublishEmpty(s.Publish)) {
      w.Open("publish");
      if (!s.Publish.Repo.empty()) w.Scalar("repo", s.Publish.Repo);
      if (!s.Publish.Path.empty()) w.Scalar("path", s.Publish.Path);
      w.Close();
    }
    w.Close();
  }
  return w.text();
}

Status WriteConfig(const Config& cfg, const std::string& dir) {
  std::string path = ConfigPath(dir);
  // The .nolk folder may not exist yet in a new project, and the file can't be created without it.
  if (auto st = base::MkdirAll(base::DirName(path), 0755); !st)
    return Wrap(st.error(), "release.WriteConfig: failed to create directory");
  std::string text = MarshalConfig(cfg);
  if (auto st = base::WriteFileAtomic(path, text, 0644); !st)
    return Wrap(st.error(), "release.WriteConfig: failed to write config file");
  return Ok();
}

namespace {

// Runs git in dir with stdout captured and stderr hidden; "" on failure.
std::string gitQuiet(const std::string& dir, const std::vector<std::string>& args, bool* ok) {
  proc::Options o;
  o.out = proc::Output::kCapture;
  // Finding no tag is an ordinary outcome for the callers, so git's message about it is kept off
  // the terminal.
  o.err = proc::Output::kDiscard;
  auto c = git::Exec(dir, args, o);
  *ok = c.ok();
  // Removes the line end git prints after a tag. Callers look at ok as well as at the text.
  return base::TrimSpace(c.out);
}

// Only a lower-case first letter is tested: "1.2.0" becomes "v1.2.0", while "version-2" stays as
// it is.
std::string normalizeVersion(const std::string& tag) {
  if (!tag.empty() && tag[0] == 'v') return tag;
  return "v" + tag;
}

// A decimal text without leading zeros ("007" -> "7", "0" stays).
std::string stripZeros(std::string_view digits) {
  // The bound k + 1 keeps the last digit, so "000" gives "0" and not an empty text.
  size_t k = 0;
  while (k + 1 < digits.size() && digits[k] == '0') ++k;
  return std::string(digits.substr(k));
}

// Adds one to a decimal text of any length.
std::string incrementDecimal(std::string digits) {
  // Carries from the right: "199" turns both nines to 0 and the 1 to 2, giving "200". When every
  // digit is a nine the loop ends and a 1 goes in front, so "99" gives "100". Working on text
  // avoids overflow for long numbers.
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return digits;
    }
    digits[i] = '0';
  }
  return "1" + digits;
}

}  // namespace

Result<std::string> DetermineVersion(const std::string& dir) {
  bool ok = false;
  std::string tag = gitQuiet(dir, {"describe", "--tags", "--exact-match", "HEAD"}, &ok);
  // A tag on HEAD is the release itself and is not incremented; a pre-release part is kept.
  if (ok && !tag.empty()) return normalizeVersion(tag);
  std::string nearest = gitQuiet(dir, {"describe", "--tags", "--abbrev=0"}, &ok);
  // Covers a repository without tags and a folder where git fails altogether.
  if (!ok || nearest.empty()) return std::string("v0.0.1");
  // A nearest tag "1.4.0" gives "v1.4.1", but one that is no version, such as "nightly", gives
  // "nightly.1" without a "v".
  return IncrementVersion(nearest);
}

std::string IncrementVersion(std::string_view current) {
  // Static, so the pattern is compiled once, on the first call.
  static const RE2 semverRegex(
      R"(^v?(\d+)\.(\d+)\.(\d+)(?:-([a-zA-Z0-9.-]+))?(?:\+([a-zA-Z0-9.-]+))?$)");
  std::string major, minor, patch;
  // RE2 accepts fewer outputs than groups, so the pre-release and build parts are matched but not
  // fetched: "v1.4.0-rc.1+5" gives "v1.4.1".
  if (!RE2::FullMatch(current, semverRegex, &major, &minor, &patch))
    return std::string(current) + ".1";
  // Zeros are stripped before the increment, so a patch of "007" becomes "8" and not "008".
  return "v" + stripZeros(major) + "." + stripZeros(minor) + "." +
         incrementDecimal(stripZeros(patch));
}

}  // namespace nolk::release
