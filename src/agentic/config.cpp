/*
 * Builds one Config by layering sources over each other, with each layer writing into the same
 * object and recording where the address and the token came from. LoadConfig starts from the
 * default, applies the .env and the environment, and goes on to the home file only while no token
 * has turned up. Both successful exits pass through checkSources, which judges the recorded
 * sources alone, so code that sets BaseURL or Token must set the matching From field too.
 */
#include "agentic/config.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/files.h"
#include "base/paths.h"
#include "base/services.h"
#include "base/strings.h"
#include "base/yaml.h"

namespace nolk::agentic {
namespace {

constexpr const char* kOp = "agentic.LoadConfig";
// bufio.Scanner's limit: a line and its line end fit in 64 KiB.
constexpr size_t kMaxLine = 64 * 1024 - 1;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

bool setKey(const std::string& key, const std::string& value, Config* cfg, Source from) {
  if (key == "AGENTIC_BASE_URL") {
    cfg->BaseURL = value;
    cfg->BaseURLFrom = from;
  } else if (key == "AGENTIC_TOKEN") {
    cfg->Token = value;
    cfg->TokenFrom = from;
  } else if (key == "AGENTIC_PROJECT") {
    cfg->DefaultProject = value;
  } else if (key == "AGENTIC_AGENT_ID") {
    cfg->AgentID = value;
  } else {
    return false;
  }
  return true;
}

void applyLine(const std::string& raw, Config* cfg) {
  std::string line = base::TrimSpace(raw);
  if (line.empty() || line[0] == '#') return;
  // Only the first '=' splits, so a value may contain more: "AGENTIC_AGENT_ID==a=b" gives "=a=b".
  auto eq = line.find('=');
  if (eq == std::string::npos) return;
  std::string key = base::TrimSpace(line.substr(0, eq));
  std::string value = base::TrimSpace(line.substr(eq + 1));
  // Quotes of both kinds go from both ends, paired or not, so nested quoting is stripped in one
  // pass.
  value = base::TrimLeft(base::TrimRight(value, "\"'"), "\"'");
  setKey(key, value, cfg, Source::kEnvFile);
}

Status loadHomeFile(const std::string& path, Config* cfg) {
  auto text = base::ReadFile(path);
  if (!text) {
    if (text.error().kind() == ErrorKind::kNotFound) return Ok();
    return text.error();
  }
  auto doc = base::ParseYaml(*text);
  if (!doc) return doc.error();
  // An empty file parses to null and counts as having no settings; a list or a scalar at the top
  // is an error.
  if (doc->IsNull()) return Ok();
  if (!doc->IsMap()) return Error("yaml: the settings file must hold a mapping");
  for (auto [key, field] : {std::pair{"base_url", &cfg->BaseURL},
                            {"token", &cfg->Token},
                            {"default_project", &cfg->DefaultProject},
                            {"agent_id", &cfg->AgentID}}) {
    if (auto st = base::GetString(*doc, key, field); !st) return st;
  }
  // The source changes only when the key is really there. Marking it regardless would relabel an
  // address left over from .env as the home file's, and checkSources would let it through.
  auto present = [&](const char* key) {
    YAML::Node n = base::Child(*doc, key);
    return n.IsDefined() && !n.IsNull();
  };
  if (present("base_url")) cfg->BaseURLFrom = Source::kHomeFile;
  if (present("token")) cfg->TokenFrom = Source::kHomeFile;
  return Ok();
}

std::string sourceName(Source s) {
  switch (s) {
    case Source::kEnvFile:
      return ".env";
    case Source::kHomeFile:
      return "~/.nolk/agentic.yaml";
    case Source::kEnvironment:
      return "AGENTIC_TOKEN";
    case Source::kDefault:
      break;
  }
  return "the default";
}

Result<Config> checkSources(Config cfg) {
  // The sources are compared, not the values: a token in .env that the environment also sets
  // counts as kEnvironment, so an address from .env is then refused.
  if (cfg.BaseURLFrom != Source::kEnvFile || cfg.TokenFrom == Source::kEnvFile) return cfg;
  return E(kOp, fmt::format("refusing to send the token from {} to {}, the address that {} sets; "
                            "set AGENTIC_BASE_URL or base_url in ~/.nolk/agentic.yaml "
                            "if that address is yours",
                            sourceName(cfg.TokenFrom), cfg.BaseURL, cfg.EnvFile));
}

}  // namespace

Config DefaultConfig() {
  Config c;
  c.BaseURL = std::string(services::kAgentTaskService);
  return c;
}

Status loadEnvFile(const std::string& path, Config* cfg) {
  std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "re"));
  if (!f) return base::SysError("open", path, errno);
  std::string line;
  for (;;) {
    // Kept as int, since a char could not tell EOF from a 0xFF byte.
    int c = std::getc(f.get());
    if (c == EOF) {
      if (std::ferror(f.get())) return base::SysError("read", path, errno);
      break;
    }
    if (c == '\n') {
      applyLine(line, cfg);
      line.clear();
      continue;
    }
    line.push_back(static_cast<char>(c));
    if (line.size() > kMaxLine) return Error("bufio.Scanner: token too long");
  }
  // The last line may lack a line feed.
  if (!line.empty()) applyLine(line, cfg);
  return Ok();
}

void applyEnvOverrides(Config* cfg) {
  for (const char* key :
       {"AGENTIC_BASE_URL", "AGENTIC_TOKEN", "AGENTIC_PROJECT", "AGENTIC_AGENT_ID"}) {
    std::string v = base::Getenv(key);
    if (!v.empty()) setKey(key, v, cfg, Source::kEnvironment);
  }
}

Result<Config> LoadConfig(const std::string& dir) {
  Config cfg = DefaultConfig();

  std::string folder = dir.empty() ? base::Getwd().value_or("") : dir;
  if (!folder.empty()) {
    cfg.EnvFile = base::Join({folder, ".env"});
    // A missing or unreadable .env is not an error here; loading goes on with whatever was set
    // before the failure.
    if (loadEnvFile(cfg.EnvFile, &cfg)) {
      applyEnvOverrides(&cfg);
      if (!cfg.Token.empty()) return checkSources(cfg);
    }
  }

  std::string home = base::HomeDir();
  if (home.empty()) return E(kOp, "failed to get home directory", Error("$HOME is not defined"));
  if (auto st = loadHomeFile(base::Join({home, ".nolk", "agentic.yaml"}), &cfg); !st) {
    return E(kOp, "failed to load config", st.error());
  }
  // Applied again because the home file may have just overwritten values that the environment set
  // in the first pass.
  applyEnvOverrides(&cfg);

  if (cfg.Token.empty()) return E(kOp, "no authentication token configured");
  return checkSources(cfg);
}

}  // namespace nolk::agentic
