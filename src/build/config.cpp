#include "build/config.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/yaml.h"

namespace nolk::build {
namespace {

// The readers below walk the document through const access only: assigning
// one yaml-cpp node to another rebinds the shared tree, and a non-const
// operator[] inserts missing keys.
YAML::Node at(const YAML::Node& n, std::string_view dotted) {
  if (!n.IsDefined() || !n.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
  size_t dot = dotted.find('.');
  const YAML::Node child = n[std::string(dotted.substr(0, dot))];
  if (dot == std::string_view::npos) return child;
  return at(child, dotted.substr(dot + 1));
}

bool absent(const YAML::Node& n) { return !n.IsDefined() || n.IsNull(); }

// A key is set when it is present and not null; null counts as absent.
bool isSet(const YAML::Node& doc, std::string_view key) { return !absent(at(doc, key)); }

std::string kindName(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Map: return "a mapping";
    case YAML::NodeType::Sequence: return "a list";
    case YAML::NodeType::Scalar: return "a scalar";
    default: return "nothing";
  }
}

// Worded as the shared YAML getters word theirs.
Error typeError(const YAML::Node& n, std::string_view key, std::string_view want) {
  std::string where;
  if (n.Mark().line >= 0) where = fmt::format("line {}: ", n.Mark().line + 1);
  if (key.empty()) return Errorf("yaml: {}document: expected {}, got {}", where, want, kindName(n));
  return Errorf("yaml: {}key {}: expected {}, got {}", where, Quote(key), want, kindName(n));
}

Status readString(const YAML::Node& doc, std::string_view key, std::string* out) {
  const YAML::Node n = at(doc, key);
  if (absent(n)) return Ok();
  if (!n.IsScalar()) return typeError(n, key, "a string");
  *out = n.Scalar();
  return Ok();
}

Status readBool(const YAML::Node& doc, std::string_view key, bool* out) {
  const YAML::Node n = at(doc, key);
  if (absent(n)) return Ok();
  if (!n.IsScalar()) return typeError(n, key, "a boolean");
  bool v = false;
  if (!YAML::convert<bool>::decode(n, v)) {
    return Errorf("yaml: line {}: key {}: cannot read {} as a boolean", n.Mark().line + 1,
                  Quote(key), Quote(n.Scalar()));
  }
  *out = v;
  return Ok();
}

Status readInt(const YAML::Node& doc, std::string_view key, int* out) {
  const YAML::Node n = at(doc, key);
  if (absent(n)) return Ok();
  if (!n.IsScalar()) return typeError(n, key, "a number");
  int v = 0;
  if (!YAML::convert<int>::decode(n, v)) {
    return Errorf("yaml: line {}: key {}: cannot read {} as a number", n.Mark().line + 1,
                  Quote(key), Quote(n.Scalar()));
  }
  *out = v;
  return Ok();
}

Status readStrings(const YAML::Node& doc, std::string_view key, std::vector<std::string>* out) {
  const YAML::Node n = at(doc, key);
  if (absent(n)) return Ok();
  if (!n.IsSequence()) return typeError(n, key, "a list");
  std::vector<std::string> vals;
  for (size_t i = 0; i < n.size(); i++) {
    const YAML::Node item = n[i];
    if (!item.IsScalar()) return typeError(item, key, "a list of strings");
    vals.push_back(item.Scalar());
  }
  *out = std::move(vals);
  return Ok();
}

// Sections must be mappings when present, so "project: x" is a parse error
// rather than a project without settings.
Status requireMapping(const YAML::Node& doc, std::string_view key) {
  const YAML::Node n = key.empty() ? doc : at(doc, key);
  if (absent(n) || n.IsMap()) return Ok();
  return typeError(n, key, "a mapping");
}

Status parseTargets(const YAML::Node& doc, std::vector<TargetConfig>* out) {
  const YAML::Node list = at(doc, "targets");
  if (absent(list)) return Ok();
  if (!list.IsSequence()) return typeError(list, "targets", "a list");
  for (size_t i = 0; i < list.size(); i++) {
    const YAML::Node entry = list[i];
    TargetConfig t;
    if (!entry.IsNull()) {
      const std::string where = fmt::format("targets[{}]", i);
      if (!entry.IsMap()) return typeError(entry, where, "a mapping");
      for (auto [key, field] : {std::pair{"os", &t.OS}, std::pair{"arch", &t.Arch}}) {
        const YAML::Node v = at(entry, key);
        if (absent(v)) continue;
        if (!v.IsScalar()) return typeError(v, where + "." + key, "a string");
        *field = v.Scalar();
      }
    }
    out->push_back(std::move(t));
  }
  return Ok();
}

Status parseConfig(const YAML::Node& doc, BuildConfig* cfg) {
  for (std::string_view section : {"", "project", "build", "sign", "sign.gpg", "sign.macos",
                                   "sign.windows"}) {
    if (auto st = requireMapping(doc, section); !st) return st;
  }
  if (absent(doc)) return Ok();
  Status st;
  auto str = [&](std::string_view key, std::string* v) {
    if (st) st = readString(doc, key, v);
  };
  auto boolean = [&](std::string_view key, bool* v) {
    if (st) st = readBool(doc, key, v);
  };
  auto list = [&](std::string_view key, std::vector<std::string>* v) {
    if (st) st = readStrings(doc, key, v);
  };
  if (st) st = readInt(doc, "version", &cfg->Version);
  str("project.name", &cfg->Project.Name);
  str("project.description", &cfg->Project.Description);
  str("project.main", &cfg->Project.Main);
  str("project.binary", &cfg->Project.Binary);
  boolean("build.cgo", &cfg->Build.CGO);
  list("build.flags", &cfg->Build.Flags);
  list("build.ldflags", &cfg->Build.LDFlags);
  list("build.env", &cfg->Build.Env);
  if (st) st = parseTargets(doc, &cfg->Targets);
  boolean("sign.enabled", &cfg->Sign.Enabled);
  str("sign.gpg.key", &cfg->Sign.GPG.Key);
  str("sign.macos.identity", &cfg->Sign.MacOS.Identity);
  boolean("sign.macos.notarize", &cfg->Sign.MacOS.Notarize);
  str("sign.macos.apple_id", &cfg->Sign.MacOS.AppleID);
  str("sign.macos.team_id", &cfg->Sign.MacOS.TeamID);
  str("sign.macos.app_password", &cfg->Sign.MacOS.AppPassword);
  str("sign.windows.certificate", &cfg->Sign.Windows.Certificate);
  str("sign.windows.password", &cfg->Sign.Windows.Password);
  return st;
}

}  // namespace

std::vector<Target> BuildConfig::ToTargets() const {
  std::vector<Target> out;
  out.reserve(Targets.size());
  for (const auto& t : Targets) out.push_back({t.OS, t.Arch});
  return out;
}

std::vector<TargetConfig> DefaultTargets() {
  return {{"linux", "amd64"},
          {"linux", "arm64"},
          {"darwin", "amd64"},
          {"darwin", "arm64"},
          {"windows", "amd64"}};
}

BuildConfig DefaultConfig() {
  BuildConfig c;
  c.Version = 1;
  c.Project.Main = ".";
  c.Build.Flags = {"-trimpath"};
  c.Build.LDFlags = {"-s", "-w"};
  c.Targets = DefaultTargets();
  c.Sign = signing::DefaultSignConfig();
  return c;
}

Result<BuildConfig> LoadConfig(const std::string& dir) {
  const std::string path = base::Join({dir, kConfigDir, kConfigFileName});
  auto text = base::ReadFile(path);
  if (!text) {
    if (text.error().kind() == ErrorKind::kNotFound) return DefaultConfig();
    return Wrap(text.error(), "build.LoadConfig: failed to read config file");
  }
  auto doc = base::ParseYaml(*text);
  if (!doc) return Wrap(doc.error(), "build.LoadConfig: failed to parse config file");

  BuildConfig cfg;
  Status parsed;
  try {
    parsed = parseConfig(*doc, &cfg);
  } catch (const YAML::Exception& e) {
    parsed = Errorf("yaml: {}", e.what());
  }
  if (!parsed) return Wrap(parsed.error(), "build.LoadConfig: failed to parse config file");

  if (cfg.Version == 0) cfg.Version = 1;
  if (cfg.Project.Main.empty()) cfg.Project.Main = ".";
  // An explicit empty list is the user's choice; only an absent one defaults.
  if (!isSet(*doc, "build.flags")) cfg.Build.Flags = {"-trimpath"};
  if (!isSet(*doc, "build.ldflags")) cfg.Build.LDFlags = {"-s", "-w"};
  if (cfg.Targets.empty()) cfg.Targets = DefaultTargets();
  cfg.Sign.ExpandEnv();
  return cfg;
}

}  // namespace nolk::build
