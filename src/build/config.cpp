/*
 * Turns the YAML settings file into a BuildConfig and fills in what the file leaves out.
 * LoadConfig reads the text, parseConfig checks the shape of the sections and copies the values,
 * and LoadConfig then applies defaults and expands the signing settings. A missing file takes
 * another path and returns DefaultConfig at once. Other read failures and wrong types are errors,
 * so a damaged file is not mistaken for an absent one.
 */
#include "build/config.h"

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/yaml.h"

namespace nolk::build {
namespace {

bool absent(const YAML::Node& n) { return !n.IsDefined() || n.IsNull(); }

// A key is set when it is present and not null; null counts as absent.
bool isSet(const YAML::Node& doc, const std::string& key) { return !absent(base::Child(doc, key)); }

Error typeError(const YAML::Node& n, const std::string& key, std::string_view want) {
  return base::YamlTypeError(n, key, want);
}

// Sections must be mappings when present, so "project: x" is a parse error
// rather than a project without settings.
Status requireMapping(const YAML::Node& doc, const std::string& key) {
  // An empty key stands for the document itself, which lets the same check cover the top level.
  const YAML::Node n = key.empty() ? doc : base::Child(doc, key);
  if (absent(n) || n.IsMap()) return Ok();
  return typeError(n, key, "a mapping");
}

// Reads the list in file order. A null entry is kept as a target with empty OS and Arch rather
// than dropped, while an entry of another type that is not a mapping is an error.
Status parseTargets(const YAML::Node& doc, std::vector<TargetConfig>* out) {
  const YAML::Node list = base::Child(doc, "targets");
  if (absent(list)) return Ok();
  if (!list.IsSequence()) return typeError(list, "targets", "a list");
  for (size_t i = 0; i < list.size(); i++) {
    const YAML::Node entry = list[i];
    TargetConfig t;
    if (!entry.IsNull()) {
      // The position goes into the error's key: a list given as the second entry's os is reported
      // for "targets[1].os".
      const std::string where = fmt::format("targets[{}]", i);
      if (!entry.IsMap()) return typeError(entry, where, "a mapping");
      for (auto [key, field] : {std::pair{"os", &t.OS}, std::pair{"arch", &t.Arch}}) {
        const YAML::Node v = base::Child(entry, key);
        if (absent(v)) continue;
        // The scalar's text is taken as written, so an unquoted "arch: 386" gives "386" and needs
        // no quotes in the file.
        if (!v.IsScalar()) return typeError(v, where + "." + key, "a string");
        *field = v.Scalar();
      }
    }
    out->push_back(std::move(t));
  }
  return Ok();
}

// Checks the sections first, outer before inner, so that "sign: x" is reported for sign and not
// for a key below it. The reads that follow can then rely on each section being a mapping or
// absent.
Status parseConfig(const YAML::Node& doc, BuildConfig* cfg) {
  for (const char* section :
       {"", "project", "build", "sign", "sign.gpg", "sign.macos", "sign.windows"}) {
    if (auto st = requireMapping(doc, section); !st) return st;
  }
  // An empty document is valid and leaves cfg untouched; LoadConfig fills in the defaults.
  if (absent(doc)) return Ok();
  // Shared by the three helpers below: once it holds an error, the remaining reads do nothing, and
  // the first error in reading order is the one returned. A new read must keep the "if (st)" guard
  // or it could overwrite that error.
  Status st;
  auto str = [&](const char* key, std::string* v) {
    if (st) st = base::GetString(doc, key, v);
  };
  auto boolean = [&](const char* key, bool* v) {
    if (st) st = base::GetBool(doc, key, v);
  };
  auto list = [&](const char* key, std::vector<std::string>* v) {
    if (st) st = base::GetStrings(doc, key, v);
  };
  if (st) st = base::GetInt(doc, "version", &cfg->Version);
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
    // Absence alone means defaults. A file that exists but cannot be read must stop the build
    // instead of silently dropping the user's settings.
    if (text.error().kind() == ErrorKind::kNotFound) return DefaultConfig();
    return Wrap(text.error(), "build.LoadConfig: failed to read config file");
  }
  auto doc = base::ParseYaml(*text);
  if (!doc) return Wrap(doc.error(), "build.LoadConfig: failed to parse config file");

  // Starts from an empty record, not from DefaultConfig(), so that values missing in the file can
  // be told apart below. Sign therefore begins with SignConfig's own initial values.
  BuildConfig cfg;
  Status parsed = parseConfig(*doc, &cfg);
  if (!parsed) return Wrap(parsed.error(), "build.LoadConfig: failed to parse config file");

  // Zero covers both an absent version and an explicit "version: 0".
  if (cfg.Version == 0) cfg.Version = 1;
  if (cfg.Project.Main.empty()) cfg.Project.Main = ".";
  // An explicit empty list is the user's choice; only an absent one defaults.
  if (!isSet(*doc, "build.flags")) cfg.Build.Flags = {"-trimpath"};
  if (!isSet(*doc, "build.ldflags")) cfg.Build.LDFlags = {"-s", "-w"};
  // Unlike the flags, an explicit "targets: []" also gets the default list, because this test
  // looks at the result and not at the key. One null entry is enough to make the list non-empty
  // and keep the defaults out.
  if (cfg.Targets.empty()) cfg.Targets = DefaultTargets();
  // Has to follow parsing, since it works on the values just read from the file.
  cfg.Sign.ExpandEnv();
  return cfg;
}

}  // namespace nolk::build
