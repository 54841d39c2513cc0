// The task client's settings: the service address, the bearer token and the
// agent identity, from a project .env, ~/.nolk/agentic.yaml and the
// AGENTIC_* variables.
//
//   auto cfg = agentic::LoadConfig("");   // the working folder's .env
//   if (!cfg) return Wrap(cfg.error(), "failed to load config");
//
// Precedence: when the .env (with the environment) yields a token, the home
// file is not read: environment over .env over the default. Otherwise
// environment over the home file over .env over the default.
//
// A project's .env comes with a cloned repository, so it may not send a
// token from elsewhere to an address of its own: an address from .env goes
// with a token from .env only.
#pragma once

#include <string>

#include "errors/error.h"

namespace nolk::agentic {

// Where a setting came from.
enum class Source { kDefault, kEnvFile, kHomeFile, kEnvironment };

struct Config {
  std::string BaseURL;         // "base_url"
  std::string Token;           // "token"; never shown
  std::string DefaultProject;  // "default_project"
  std::string AgentID;         // "agent_id"

  Source BaseURLFrom = Source::kDefault;
  Source TokenFrom = Source::kDefault;
  std::string EnvFile;  // the .env that was read, for messages
};

// A Config with only the default address set.
Config DefaultConfig();

// Fails ("agentic.LoadConfig: ...") on a broken home file, when no token
// is configured anywhere ("no authentication token configured"), and when
// the address comes from .env but the token does not.
Result<Config> LoadConfig(const std::string& dir);

// Reads KEY=VALUE lines into cfg (only the four AGENTIC_* keys). Fails on an
// unreadable file or a line longer than 64 KiB; keys read before stay set.
Status loadEnvFile(const std::string& path, Config* cfg);
// Each AGENTIC_* variable set to a non-empty value replaces its field.
void applyEnvOverrides(Config* cfg);

}  // namespace nolk::agentic
