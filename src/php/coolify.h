// The client of a Coolify deployment server (API version 1, under
// "/api/v1") and the loading of its settings from the environment and the
// project's .env file.
//
//   auto cfg = nolk::php::LoadCoolifyConfig(dir);
//   if (!cfg) return cfg.error();
//   nolk::php::CoolifyClient client(cfg->URL, cfg->Token);
//   auto d = client.TriggerDeploy(stop, cfg->AppID, /*force=*/false);
//
// The API token is sent as a bearer token and never appears in an error.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace nolk::php {

// A point in time as the server wrote it (RFC 3339), keeping its offset so
// that it prints back in the same zone. A default-made value is the zero time.
struct Timestamp {
  int64_t unix_seconds = 0;
  int32_t nanos = 0;
  int32_t offset_seconds = 0;  // east of UTC
  bool set = false;

  bool IsZero() const { return !set; }
  // "2024-01-02T15:04:05Z" or "...+02:00"; fractions of a second left out.
  std::string RFC3339() const;
  // Seconds from other to this.
  double Since(const Timestamp& other) const;
  static Result<Timestamp> Parse(std::string_view text);
  static Timestamp Now();  // in the local zone
};

struct CoolifyConfig {
  std::string URL;           // COOLIFY_URL, required
  std::string Token;         // COOLIFY_TOKEN, required
  std::string AppID;         // COOLIFY_APP_ID
  std::string StagingAppID;  // COOLIFY_STAGING_APP_ID, optional
};

// The settings of the project folder: LoadCoolifyConfigFromFile of <dir>/.env.
Result<CoolifyConfig> LoadCoolifyConfig(const std::string& dir);
// The four COOLIFY_* variables, each non-empty one winning over the file's
// first line of that key; a missing file is no failure. Fails with "failed
// to open .env file: %w", "failed to read .env file: %w", "COOLIFY_URL is
// not set" or "COOLIFY_TOKEN is not set".
Result<CoolifyConfig> LoadCoolifyConfigFromFile(const std::string& path);

struct CoolifyDeployment {
  std::string ID;
  std::string Status;
  std::string CommitSHA;
  std::string CommitMsg;
  std::string Branch;
  Timestamp CreatedAt;
  Timestamp FinishedAt;
  std::string Log;
  std::string DeployedURL;
};

struct CoolifyApp {
  std::string ID, Name, FQDN, Status, Repository, Branch, Environment;
};

struct HTTPClientSettings {
  // Covers connecting, redirects and reading the reply.
  std::chrono::milliseconds Timeout{30000};
};

class CoolifyClient {
 public:
  // baseURL loses one trailing "/".
  CoolifyClient(std::string baseURL, std::string token);

  std::string BaseURL;
  std::string Token;
  HTTPClientSettings HTTPClient;

  // POST .../applications/<app>/deploy with {} or {"force":true}; 200, 201, 202.
  // An undecodable reply gives a record with status "queued" made now.
  Result<CoolifyDeployment> TriggerDeploy(std::stop_token stop, const std::string& appID,
                                          bool force) const;
  // GET .../applications/<app>/deployments/<id>; 200.
  Result<CoolifyDeployment> GetDeployment(std::stop_token stop, const std::string& appID,
                                          const std::string& deploymentID) const;
  // GET .../applications/<app>/deployments[?limit=N] (limit above 0); 200.
  Result<std::vector<CoolifyDeployment>> ListDeployments(std::stop_token stop,
                                                         const std::string& appID, int limit) const;
  // POST .../applications/<app>/rollback with {"deployment_id":"..."}; 200, 201, 202.
  // An undecodable reply gives a record with status "rolling_back" made now.
  Result<CoolifyDeployment> Rollback(std::stop_token stop, const std::string& appID,
                                     const std::string& deploymentID) const;
  // GET .../applications/<app>; 200.
  Result<CoolifyApp> GetApp(std::stop_token stop, const std::string& appID) const;
};

inline CoolifyClient NewCoolifyClient(std::string baseURL, std::string token) {
  return CoolifyClient(std::move(baseURL), std::move(token));
}

namespace internal {
Result<CoolifyConfig> validateCoolifyConfig(CoolifyConfig config);
// "API error (%d): %s" from the reply's "message", else "error", else the body.
Error parseError(long status, const std::string& body);
Result<CoolifyDeployment> decodeDeployment(std::string_view body);
}  // namespace internal

}  // namespace nolk::php
