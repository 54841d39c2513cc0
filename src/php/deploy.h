// Deployments of the project's PHP application to a Coolify server: deploy,
// status, rollback and the list of recent deployments, each loading the
// project's Coolify settings and making a fresh client.
//
//   auto st = nolk::php::Deploy(stop, {.Dir = dir, .Environment = "staging", .Wait = true});
//   if (!st) return nolk::Wrap(st.error(), "deployment failed");
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "errors/error.h"
#include "php/coolify.h"

namespace nolk::php {

// "production" (also for an empty value) or "staging".
using Environment = std::string;
inline constexpr const char* kEnvProduction = "production";
inline constexpr const char* kEnvStaging = "staging";

struct DeploymentStatus {
  std::string ID;
  std::string Status;
  std::string URL;
  std::string Commit;
  std::string CommitMessage;
  std::string Branch;
  Timestamp StartedAt;
  Timestamp CompletedAt;
  std::string Log;
};

using Duration = std::chrono::milliseconds;

struct DeployOptions {
  std::string Dir;          // empty: "."
  std::string Environment;  // empty: "production"
  bool Force = false;
  bool Wait = false;
  Duration WaitTimeout{0};   // 0: 10 minutes
  Duration PollInterval{0};  // 0: 5 seconds
};

struct StatusOptions {
  std::string Dir;
  std::string Environment;   // empty: "production"
  std::string DeploymentID;  // empty: the latest
};

struct RollbackOptions {
  std::string Dir;
  std::string Environment;   // empty: "production"
  std::string DeploymentID;  // empty: the previous successful deployment
  bool Wait = false;
  Duration WaitTimeout{0};   // 0: 10 minutes
  Duration PollInterval{0};  // 0: 5 seconds
};

// A failed wait keeps the last status it saw (when it saw one).
struct DeployResult {
  std::optional<DeploymentStatus> status;
  Status error;
  bool ok() const { return error.has_value(); }
};

// Triggers a deployment; with Wait (and an id in the reply) polls until it ends.
DeployResult Deploy(std::stop_token stop, const DeployOptions& opts);
Result<DeploymentStatus> DeployStatus(std::stop_token stop, const StatusOptions& opts);
DeployResult Rollback(std::stop_token stop, const RollbackOptions& opts);
// limit 0 means 10; a negative limit asks the server for its own default.
Result<std::vector<DeploymentStatus>> ListDeployments(std::stop_token stop, const std::string& dir,
                                                      const Environment& env, int limit);

// "success" and "finished".
bool IsDeploymentSuccessful(const std::string& status);

namespace internal {
DeploymentStatus convertDeployment(const CoolifyDeployment& d);
std::string getAppIDForEnvironment(const CoolifyConfig& config, const Environment& env);
// Polls at once and then every interval until the deployment ends, the
// timeout passes ("deployment timed out after %v") or the stop token fires.
DeployResult waitForDeployment(std::stop_token stop, const CoolifyClient& client,
                               const std::string& appID, const std::string& deploymentID,
                               Duration timeout, Duration interval);
}  // namespace internal

}  // namespace nolk::php
