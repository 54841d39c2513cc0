/*
 * Drives one application on a Coolify server. The public calls begin in setUp, which turns a
 * folder and an environment into settings, an app ID and a client; they then send their request
 * and map the reply with convertDeployment. Deploy and Rollback can hand the triggered run to
 * waitFor, which fills in default times and passes it to the polling loop in waitForDeployment.
 * Deploy and DeployStatus finish by looking up the application's own address. No state outlives a
 * call, and a failed deploy or rollback may still carry a status next to its error.
 */
#include "php/deploy.h"

#include <condition_variable>
#include <mutex>

#include "base/strings.h"

namespace nolk::php {
namespace {

constexpr Duration kDefaultTimeout = std::chrono::minutes(10);
constexpr Duration kDefaultInterval = std::chrono::seconds(5);

Error canceled() { return Error("context canceled", ErrorKind::kCanceled); }

struct Setup {
  CoolifyConfig config;
  std::string appID;
  CoolifyClient client;
};

// An environment without an app ID fails here, before a client is made. The error names the
// resolved environment, so an empty argument is reported as production.
Result<Setup> setUp(const std::string& dir, const Environment& given) {
  Environment env = given.empty() ? kEnvProduction : given;
  auto cfg = LoadCoolifyConfig(dir.empty() ? "." : dir);
  if (!cfg) return Wrap(cfg.error(), "failed to load Coolify config");
  std::string appID = internal::getAppIDForEnvironment(*cfg, env);
  if (appID.empty()) return Errorf("no app ID configured for {} environment", env);
  CoolifyClient client = NewCoolifyClient(cfg->URL, cfg->Token);
  // The config is moved last because the app ID lookup and the client both read it above.
  return Setup{std::move(*cfg), std::move(appID), std::move(client)};
}

// The application's address replaces the deployed one when the server has it.
void useAppAddress(std::stop_token stop, const Setup& s, DeploymentStatus* status) {
  // A failed lookup is not reported: the status keeps the URL it had, so this extra request cannot
  // turn a deployment that went through into an error.
  auto app = s.client.GetApp(std::move(stop), s.appID);
  if (app && !app->FQDN.empty()) status->URL = app->FQDN;
}

// Sleeps for d; false when the stop token fired first.
bool sleepFor(std::stop_token stop, Duration d) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  return !cv.wait_for(lock, stop, d, [] { return false; });
}

}  // namespace

// The match is exact and case-sensitive. The polling loop and the search in Rollback share it, so
// both agree on what counts as a success.
bool IsDeploymentSuccessful(const std::string& status) {
  return status == "success" || status == "finished";
}

namespace internal {

DeploymentStatus convertDeployment(const CoolifyDeployment& d) {
  DeploymentStatus s;
  s.ID = d.ID;
  s.Status = d.Status;
  s.URL = d.DeployedURL;
  s.Commit = d.CommitSHA;
  s.CommitMessage = d.CommitMsg;
  s.Branch = d.Branch;
  s.StartedAt = d.CreatedAt;
  s.CompletedAt = d.FinishedAt;
  s.Log = d.Log;
  return s;
}

// Staging without an app ID of its own shares the production one. A name other than "staging" also
// gets AppID, so the result is empty only when AppID is empty too.
std::string getAppIDForEnvironment(const CoolifyConfig& config, const Environment& env) {
  if (env == kEnvStaging && !config.StagingAppID.empty()) return config.StagingAppID;
  return config.AppID;
}

DeployResult waitForDeployment(std::stop_token stop, const CoolifyClient& client,
                               const std::string& appID, const std::string& deploymentID,
                               Duration timeout, Duration interval) {
  // The steady clock keeps the deadline right when the system time is changed. It is checked only
  // between polls, so a 1ms timeout with a 1s interval still allows the first poll and ends after
  // the sleep.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked before the request, so a token that has already fired costs no call to the server
    // and yields no status.
    if (stop.stop_requested()) return {std::nullopt, canceled()};
    auto d = client.GetDeployment(stop, appID, deploymentID);
    // One failed request ends the wait; there is no retry.
    if (!d) return {std::nullopt, Wrap(d.error(), "failed to get deployment status")};
    DeploymentStatus status = convertDeployment(*d);
    // A status word that none of these tests knows, such as "queued" or "building", counts as
    // still running and leads to another poll.
    if (status.Status == "error" || status.Status == "failed")
      return {status, Errorf("deployment failed: {}", status.Status)};
    if (IsDeploymentSuccessful(status.Status)) return {status, Ok()};
    if (status.Status == "cancelled") return {status, Error("deployment was cancelled")};
    if (!sleepFor(stop, interval)) return {status, canceled()};
  }
  // The text gives the configured limit, not the time spent: 1200ms reads as "1.2s". The status
  // stays empty here, even though polls have seen one.
  double secs = std::chrono::duration<double>(timeout).count();
  return {std::nullopt, Errorf("deployment timed out after {}", base::FormatDuration(secs))};
}

}  // namespace internal

namespace {

// Polls the triggered run until it ends; 0 for the timeout or the interval
// takes the default.
DeployResult waitFor(std::stop_token stop, const Setup& s, const DeploymentStatus& triggered,
                     Duration timeout, Duration interval) {
  // Waiting for nothing would report a deployment nobody watched.
  if (triggered.ID.empty()) {
    return {triggered, Error("cannot wait: the server's reply has no deployment ID")};
  }
  // Without a default, a zero timeout would put the deadline at the current moment and the loop
  // would end before its first poll.
  if (timeout.count() <= 0) timeout = kDefaultTimeout;
  if (interval.count() <= 0) interval = kDefaultInterval;
  return internal::waitForDeployment(stop, s.client, s.appID, triggered.ID, timeout, interval);
}

}  // namespace

DeployResult Deploy(std::stop_token stop, const DeployOptions& opts) {
  auto s = setUp(opts.Dir, opts.Environment);
  if (!s) return {std::nullopt, s.error()};
  auto reply = s->client.TriggerDeploy(stop, s->appID, opts.Force);
  if (!reply) return {std::nullopt, Wrap(reply.error(), "failed to trigger deployment")};
  DeploymentStatus result = internal::convertDeployment(*reply);
  if (opts.Wait) {
    auto waited = waitFor(stop, *s, result, opts.WaitTimeout, opts.PollInterval);
    // A failed wait returns as it is, so its status keeps the deployment's own URL and the
    // application is not looked up.
    if (!waited.ok()) return waited;
    result = *waited.status;
  }
  useAppAddress(stop, *s, &result);
  return {result, Ok()};
}

Result<DeploymentStatus> DeployStatus(std::stop_token stop, const StatusOptions& opts) {
  auto s = setUp(opts.Dir, opts.Environment);
  if (!s) return s.error();
  CoolifyDeployment latest;
  if (!opts.DeploymentID.empty()) {
    auto d = s->client.GetDeployment(stop, s->appID, opts.DeploymentID);
    if (!d) return Wrap(d.error(), "failed to get deployment");
    latest = std::move(*d);
  } else {
    // A limit of 1 is enough because the server's first entry is taken as the latest.
    auto list = s->client.ListDeployments(stop, s->appID, 1);
    if (!list) return Wrap(list.error(), "failed to list deployments");
    if (list->empty()) return Error("no deployments found");
    latest = std::move(list->front());
  }
  DeploymentStatus status = internal::convertDeployment(latest);
  useAppAddress(stop, *s, &status);
  return status;
}

DeployResult Rollback(std::stop_token stop, const RollbackOptions& opts) {
  auto s = setUp(opts.Dir, opts.Environment);
  if (!s) return {std::nullopt, s.error()};
  // An ID from the caller goes to the server unchecked; only an empty one starts the search below.
  std::string target = opts.DeploymentID;
  if (opts.DeploymentID.empty()) {
    auto list = s->client.ListDeployments(stop, s->appID, 10);
    if (!list) return {std::nullopt, Wrap(list.error(), "failed to list deployments")};
    // The first entry is the current deployment.
    bool found = false;
    // Starting at 1 skips the current deployment even when it succeeded. With finished, failed,
    // success the third is chosen; an empty list or a single entry never enters the loop.
    for (size_t i = 1; i < list->size() && !found; ++i) {
      if (IsDeploymentSuccessful((*list)[i].Status)) {
        target = (*list)[i].ID;
        found = true;
      }
    }
    if (!found)
      return {std::nullopt, Error("no previous successful deployment found to rollback to")};
  }
  auto reply = s->client.Rollback(stop, s->appID, target);
  if (!reply) return {std::nullopt, Wrap(reply.error(), "failed to trigger rollback")};
  DeploymentStatus result = internal::convertDeployment(*reply);
  // Unlike Deploy, no application lookup follows, so the URL is the one in the server's reply.
  if (opts.Wait) return waitFor(stop, *s, result, opts.WaitTimeout, opts.PollInterval);
  return {result, Ok()};
}

Result<std::vector<DeploymentStatus>> ListDeployments(std::stop_token stop, const std::string& dir,
                                                      const Environment& env, int limit) {
  auto s = setUp(dir, env);
  if (!s) return s.error();
  // Only 0 is replaced; a negative limit is passed on to the client unchanged.
  auto list = s->client.ListDeployments(stop, s->appID, limit == 0 ? 10 : limit);
  if (!list) return Wrap(list.error(), "failed to list deployments");
  std::vector<DeploymentStatus> out;
  out.reserve(list->size());
  for (const auto& d : *list) out.push_back(internal::convertDeployment(d));
  return out;
}

}  // namespace nolk::php
