/*
 * Exercises the deployment calls against a local stub server, with the settings in a temporary
 * project's .env. A test gives the stub a handler that answers by method and path, makes the call
 * and then checks both the result and the requests the stub recorded. Checking the requests shows
 * what the result alone can't, such as a poll that should not happen or a lookup in the wrong
 * place. Some handlers capture a local variable by reference, so one stub can answer differently
 * from one call to the next.
 */
#include "php/deploy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "php/coolify_stub.h"
#include "testing/kit.h"

namespace nolk::php {
namespace {

using testing::CoolifyStub;
using namespace std::chrono_literals;

// The Coolify variables are cleared so only the fixture's .env counts.
class DeployTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v :
         {"COOLIFY_URL", "COOLIFY_TOKEN", "COOLIFY_APP_ID", "COOLIFY_STAGING_APP_ID"})
      env_.Set(v, nullptr);
  }
  // A project whose .env points at the stub.
  std::string Project(const CoolifyStub& stub, const std::string& extra = "COOLIFY_APP_ID=prod\n") {
    // The file is written anew on each call, in the same folder for the whole test. The default
    // extra line sets only the production app, which is what the staging fallback test relies on.
    tmp_.Write(".env", "COOLIFY_URL=" + stub.Url() + "\nCOOLIFY_TOKEN=tok\n" + extra);
    return tmp_.path();
  }
  // Gives each recorded request as method and path, for instance "GET /api/v1/applications/prod",
  // so a whole exchange can be compared as one list.
  std::vector<std::string> Targets(const CoolifyStub& stub) {
    std::vector<std::string> out;
    for (auto& r : stub.Requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  nolk::testing::TempDir tmp_;
  nolk::testing::ScopedEnv env_;
};

// Covers both ends of the fallback: staging borrows the production app, and without either ID the
// error names the environment that was asked for.
TEST_F(DeployTest, StagingFallsBackToProductionApp) {
  CoolifyStub stub([](const CoolifyStub::Request&, httplib::Response& res) {
    CoolifyStub::Json(res, 200, R"({"id":"d1","status":"queued"})");
  });
  auto dir = Project(stub);
  auto r = Deploy({}, {.Dir = dir, .Environment = "staging"});
  ASSERT_TRUE(r.ok()) << r.error.error().text();
  // Only the first request is checked, since Deploy goes on to look up the application after the
  // trigger.
  EXPECT_EQ(Targets(stub).at(0), "POST /api/v1/applications/prod/deploy");

  // Leaving out the app line takes away the last usable ID. The next call sees the change because
  // the settings are loaded again each time.
  tmp_.Write(".env", "COOLIFY_URL=" + stub.Url() + "\nCOOLIFY_TOKEN=tok\n");
  auto none = Deploy({}, {.Dir = dir, .Environment = "staging"});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error.error().text(), "no app ID configured for staging environment");
  // The empty environment has to appear as "production" in the message.
  auto prod = ListDeployments({}, dir, "", 0);
  ASSERT_FALSE(prod);
  EXPECT_EQ(prod.error().text(), "no app ID configured for production environment");
}

// No .env is written here, so loading stops at the missing URL and the deploy error puts its own
// prefix before that text.
TEST_F(DeployTest, MissingSettingsAreWrapped) {
  auto r = Deploy({}, {.Dir = tmp_.path()});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.error().text(), "failed to load Coolify config: COOLIFY_URL is not set");
}

// The trigger is accepted with an empty body, which leaves the deployment without an ID. Waiting
// must then fail at once, for Deploy and for Rollback alike.
TEST_F(DeployTest, ReplyWithoutIDCannotBeWaitedFor) {
  CoolifyStub stub([](const CoolifyStub::Request& r, httplib::Response& res) {
    if (r.method == "POST")
      CoolifyStub::Json(res, 202, "");
    else
      CoolifyStub::Json(res, 200, R"({"id":"prod","name":"n"})");
  });
  auto r = Deploy({}, {.Dir = Project(stub), .Wait = true});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.error().text(), "cannot wait: the server's reply has no deployment ID");
  // The status of the trigger comes back along with the error, so a caller can still show that the
  // deployment was queued.
  EXPECT_EQ(r.status->Status, "queued");
  auto back = Rollback({}, {.Dir = Project(stub), .DeploymentID = "a", .Wait = true});
  ASSERT_FALSE(back.ok());
  EXPECT_EQ(back.error.error().text(), "cannot wait: the server's reply has no deployment ID");
  // Two POST requests and nothing else: neither call polled or looked up the application.
  EXPECT_EQ(Targets(stub), (std::vector<std::string>{"POST /api/v1/applications/prod/deploy",
                                                     "POST /api/v1/applications/prod/rollback"}));
}

// The trigger says "queued" and the first poll "finished", so the wait has to end without reaching
// its first sleep.
TEST_F(DeployTest, FirstPollFinishedNeedsNoSleep) {
  CoolifyStub stub([](const CoolifyStub::Request& r, httplib::Response& res) {
    if (r.method == "POST")
      CoolifyStub::Json(res, 200, R"({"id":"d1","status":"queued","deployed_url":"https://d"})");
    else if (r.target.find("/deployments/") != std::string::npos)
      CoolifyStub::Json(res, 200, R"({"id":"d1","status":"finished","deployed_url":"https://d"})");
    else
      CoolifyStub::Json(res, 200, R"({"id":"prod","name":"n","fqdn":"https://app.example"})");
  });
  auto start = std::chrono::steady_clock::now();
  // The interval is twice the 5s allowed below, so a sleep before the first poll would fail the
  // time check.
  auto r = Deploy({}, {.Dir = Project(stub), .Wait = true, .PollInterval = 10s});
  ASSERT_TRUE(r.ok()) << r.error.error().text();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(r.status->Status, "finished");
  EXPECT_EQ(r.status->URL, "https://app.example");
  // The order matters: trigger, one poll, then the application lookup once the run has ended.
  EXPECT_EQ(Targets(stub), (std::vector<std::string>{"POST /api/v1/applications/prod/deploy",
                                                     "GET /api/v1/applications/prod/deployments/d1",
                                                     "GET /api/v1/applications/prod"}));
}

TEST_F(DeployTest, WaitEndsOnFailureAndCancellation) {
  std::string word;
  // The handler reads word when a request arrives. The loop changes it only between Deploy calls,
  // when no request is under way.
  CoolifyStub stub([&](const CoolifyStub::Request& r, httplib::Response& res) {
    if (r.method == "POST")
      CoolifyStub::Json(res, 200, R"({"id":"d1","status":"queued"})");
    else
      CoolifyStub::Json(res, 200, R"({"id":"d1","status":")" + word + R"("})");
  });
  auto dir = Project(stub);
  for (auto [w, want] : {std::pair{"failed", "deployment failed: failed"},
                         std::pair{"error", "deployment failed: error"},
                         std::pair{"cancelled", "deployment was cancelled"}}) {
    word = w;
    auto r = Deploy({}, {.Dir = dir, .Wait = true, .PollInterval = 1ms});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error.error().text(), want);
    // A deployment that ended badly still hands over the status that ended it, so the caller can
    // read its log or commit.
    ASSERT_TRUE(r.status);
    EXPECT_EQ(r.status->Status, w);
  }
}

// Calls the polling loop directly, so short times can be given and only polls reach the stub. A
// status of "building" never ends the wait.
TEST_F(DeployTest, WaitTimesOutAfterPollingEveryInterval) {
  std::atomic<int> polls = 0;
  CoolifyStub stub([&](const CoolifyStub::Request&, httplib::Response& res) {
    ++polls;
    CoolifyStub::Json(res, 200, R"({"id":"d1","status":"building"})");
  });
  auto client = NewCoolifyClient(stub.Url(), "t");
  auto r = internal::waitForDeployment({}, client, "app", "d1", 1200ms, 10ms);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error.error().text(), "deployment timed out after 1.2s");
  EXPECT_FALSE(r.status);
  // One poll at once and then one per interval: at most 120, and far more
  // than once (a loaded machine answers slower).
  EXPECT_LE(polls.load(), 121);
  // Fifteen polls in 1200ms leave 80ms for each, where the interval asks for 10ms. The upper bound
  // is exact: 1200 / 10 = 120 sleeps, plus the first poll, which has none before it.
  EXPECT_GE(polls.load(), 15);

  // A shorter time-out than the interval still polls once.
  polls = 0;
  // The deadline passes during the one-second sleep, so the loop ends before a second poll.
  auto once = internal::waitForDeployment({}, client, "app", "d1", 1ms, 1s);
  EXPECT_EQ(polls.load(), 1);
  EXPECT_EQ(once.error.error().text(), "deployment timed out after 1ms");

  // The stop is requested before the call, so the loop's first check has to catch it.
  std::stop_source stop;
  stop.request_stop();
  auto canceled = internal::waitForDeployment(stop.get_token(), client, "app", "d1", 1s, 1ms);
  EXPECT_EQ(canceled.error.error().text(), "context canceled");
}

// The newest entry "a" succeeded but is the current one, and "b" failed, so "c" is the only right
// choice.
TEST_F(DeployTest, RollbackPicksThePreviousSuccess) {
  std::string list =
      R"([{"id":"a","status":"finished"},{"id":"b","status":"failed"},{"id":"c","status":"success"}])";
  CoolifyStub stub([&](const CoolifyStub::Request& r, httplib::Response& res) {
    if (r.method == "POST")
      CoolifyStub::Json(res, 200, R"({"id":"r1","status":"rolling_back"})");
    else
      CoolifyStub::Json(res, 200, list);
  });
  auto dir = Project(stub);
  auto r = Rollback({}, {.Dir = dir});
  ASSERT_TRUE(r.ok()) << r.error.error().text();
  auto reqs = stub.Requests();
  // One list request and one rollback. Without Wait there is no polling, and Rollback makes no
  // application lookup.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/api/v1/applications/prod/deployments?limit=10");
  EXPECT_EQ(reqs[1].body, R"({"deployment_id":"c"})");

  // A single success is the current deployment itself, which leaves nothing to go back to.
  list = R"([{"id":"a","status":"finished"}])";
  auto none = Rollback({}, {.Dir = dir});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error.error().text(), "no previous successful deployment found to rollback to");

  // "zz" is not in the list, which shows that a given ID is sent on without being searched for.
  auto given = Rollback({}, {.Dir = dir, .DeploymentID = "zz"});
  ASSERT_TRUE(given.ok());
  EXPECT_EQ(stub.Requests().back().body, R"({"deployment_id":"zz"})");
}

// Both the latest deployment and the application are requested here, so the handler tells them
// apart by path.
TEST_F(DeployTest, StatusAsksForTheLatestOnly) {
  std::string list = "[]";
  CoolifyStub stub([&](const CoolifyStub::Request& r, httplib::Response& res) {
    if (r.target.find("/deployments") != std::string::npos)
      CoolifyStub::Json(res, 200, list);
    else
      CoolifyStub::Json(res, 200, R"({"id":"prod","name":"n","fqdn":""})");
  });
  auto dir = Project(stub);
  auto empty = DeployStatus({}, {.Dir = dir});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "no deployments found");
  EXPECT_EQ(stub.Requests().at(0).target, "/api/v1/applications/prod/deployments?limit=1");

  list = R"([{"id":"x","status":"finished","deployed_url":"https://deployed"}])";
  auto s = DeployStatus({}, {.Dir = dir});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->URL, "https://deployed");  // an empty fqdn keeps the deployed address
}

// The stub ignores the limit, so the test looks at the query: 0 becomes 10, and a negative limit
// sends no limit parameter at all.
TEST_F(DeployTest, ListLimits) {
  CoolifyStub stub([](const CoolifyStub::Request&, httplib::Response& res) {
    CoolifyStub::Json(res, 200, R"([{"id":"1","status":"finished"},{"id":"2","status":"failed"}])");
  });
  auto dir = Project(stub);
  auto ten = ListDeployments({}, dir, "", 0);
  ASSERT_TRUE(ten);
  ASSERT_EQ(ten->size(), 2u);
  EXPECT_EQ((*ten)[1].ID, "2");
  ASSERT_TRUE(ListDeployments({}, dir, "", -1));
  auto reqs = stub.Requests();
  EXPECT_EQ(reqs.at(0).target, "/api/v1/applications/prod/deployments?limit=10");
  EXPECT_EQ(reqs.at(1).target, "/api/v1/applications/prod/deployments");
}

// "Finished" with a capital fixes the case-sensitive match, and "queued" stands for a run that has
// not ended.
TEST(DeploymentStatusTest, SuccessWords) {
  EXPECT_TRUE(IsDeploymentSuccessful("success"));
  EXPECT_TRUE(IsDeploymentSuccessful("finished"));
  EXPECT_FALSE(IsDeploymentSuccessful("Finished"));
  EXPECT_FALSE(IsDeploymentSuccessful("queued"));
}

}  // namespace
}  // namespace nolk::php
