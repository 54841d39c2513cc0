#include "php/coolify.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "php/coolify_stub.h"
#include "testing/kit.h"

namespace nolk::php {
namespace {

using testing::CoolifyStub;
using ::testing::HasSubstr;

using nolk::testing::ScopedEnv;

// Must be declared before any other ScopedEnv in a test: destruction runs in reverse, so the inner
// ones restore the cleared state and this one then restores the original.
struct CleanCoolifyEnv {
  ScopedEnv url{"COOLIFY_URL", nullptr}, token{"COOLIFY_TOKEN", nullptr},
      app{"COOLIFY_APP_ID", nullptr}, staging{"COOLIFY_STAGING_APP_ID", nullptr};
};

TEST(LoadCoolifyConfigTest, EnvironmentWinsUnlessEmpty) {
  CleanCoolifyEnv clean;
  nolk::testing::TempDir tmp;
  tmp.Write(".env", "COOLIFY_URL=https://file.example\nCOOLIFY_TOKEN=t\n");
  {
    // Only the address is set here, so the token still comes from the file: the two sources mix
    // field by field.
    ScopedEnv url("COOLIFY_URL", "https://env.example");
    auto cfg = LoadCoolifyConfig(tmp.path());
    ASSERT_TRUE(cfg) << cfg.error().text();
    EXPECT_EQ(cfg->URL, "https://env.example");
  }
  {
    // Set but empty is treated like unset, and the file's value is used.
    ScopedEnv url("COOLIFY_URL", "");
    auto cfg = LoadCoolifyConfig(tmp.path());
    ASSERT_TRUE(cfg);
    EXPECT_EQ(cfg->URL, "https://file.example");
  }
}

TEST(LoadCoolifyConfigTest, LineRules) {
  CleanCoolifyEnv clean;
  nolk::testing::TempDir tmp;
  // Each line shows one rule: comments, the "export" prefix, unmatched quotes with a Windows line
  // end, spaces around the key, a second "=", a repeated key, a line without "=", and a "#" inside
  // a value.
  tmp.Write(".env",
            "# COOLIFY_URL=https://commented.example\r\n"
            "export COOLIFY_STAGING_APP_ID=ignored\n"
            "  COOLIFY_URL = 'https://x.example\"  \r\n"
            "   COOLIFY_TOKEN   =   \"tok en\"   \n"
            "COOLIFY_APP_ID=a=b\n"
            "COOLIFY_APP_ID=second\n"
            "NOEQUALS\n"
            "COOLIFY_STAGING_APP_ID=st # not a comment\n");
  auto cfg = LoadCoolifyConfig(tmp.path());
  ASSERT_TRUE(cfg) << cfg.error().text();
  EXPECT_EQ(cfg->URL, "https://x.example");
  EXPECT_EQ(cfg->Token, "tok en");
  EXPECT_EQ(cfg->AppID, "a=b");
  EXPECT_EQ(cfg->StagingAppID, "st # not a comment");
}

TEST(LoadCoolifyConfigTest, Failures) {
  CleanCoolifyEnv clean;
  nolk::testing::TempDir tmp;
  // No .env exists here, yet the error is about the setting, because a missing file is allowed.
  auto none = LoadCoolifyConfig(tmp.path());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "COOLIFY_URL is not set");

  tmp.Write("url/.env", "COOLIFY_URL=https://x\n");
  auto noToken = LoadCoolifyConfig(tmp.path() + "/url");
  ASSERT_FALSE(noToken);
  EXPECT_EQ(noToken.error().text(), "COOLIFY_TOKEN is not set");

  // A folder named .env can be opened for reading, and only the read fails. That reaches the
  // second error path, apart from the failures to open below.
  tmp.Sub("folder/.env");
  auto folder = LoadCoolifyConfig(tmp.path() + "/folder");
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(),
            "failed to read .env file: read " + tmp.path() + "/folder/.env: is a directory");

  // A link loop can't be opened either, also for root.
  tmp.Sub("loop");
  ::symlink(".env", (tmp.path() + "/loop/.env").c_str());
  auto loop = LoadCoolifyConfig(tmp.path() + "/loop");
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().text(), "failed to open .env file: open " + tmp.path() +
                                     "/loop/.env: too many levels of symbolic links");

  // Root may read a file whatever its mode, so this case would fail when the tests run as root.
  if (::geteuid() != 0) {
    std::string locked = tmp.Write("locked/.env", "COOLIFY_URL=x\n");
    ::chmod(locked.c_str(), 0);
    auto denied = LoadCoolifyConfig(tmp.path() + "/locked");
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().text(),
              "failed to open .env file: open " + locked + ": permission denied");
  }
}

TEST(CoolifyClientTest, BaseURLLosesOneSlash) {
  EXPECT_EQ(NewCoolifyClient("https://c.example/", "t").BaseURL, "https://c.example");
  // Just one slash is removed, not the whole run.
  EXPECT_EQ(NewCoolifyClient("https://c.example//", "t").BaseURL, "https://c.example/");
  EXPECT_EQ(NewCoolifyClient("https://c.example", "t").BaseURL, "https://c.example");
}

TEST(CoolifyClientTest, RequestsCarryHeadersBodiesAndPaths) {
  CoolifyStub stub([](const CoolifyStub::Request& r, httplib::Response& res) {
    // Answers by method and path, with 201 for the POST calls to show that more than 200 is
    // accepted there.
    if (r.method == "POST")
      CoolifyStub::Json(res, 201, R"({"id":"d1","status":"queued"})");
    else if (r.target.find("/deployments") != std::string::npos)
      CoolifyStub::Json(res, 200, "[]");
    else
      CoolifyStub::Json(res, 200, R"({"id":"app","name":"n","fqdn":"https://app.example"})");
  });
  // The trailing slash must vanish, or the recorded targets below would start with "//".
  auto c = NewCoolifyClient(stub.Url() + "/", "secret-token");
  ASSERT_TRUE(c.TriggerDeploy({}, "app", false));
  ASSERT_TRUE(c.TriggerDeploy({}, "app", true));
  ASSERT_TRUE(c.Rollback({}, "app", "d0"));
  ASSERT_TRUE(c.ListDeployments({}, "app", 0));
  // A negative limit should behave like 0, which the equal targets of requests 3 and 4 confirm.
  ASSERT_TRUE(c.ListDeployments({}, "app", -1));
  ASSERT_TRUE(c.ListDeployments({}, "app", 10));
  auto app = c.GetApp({}, "app");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->FQDN, "https://app.example");

  auto reqs = stub.Requests();
  // Three POST and four GET calls, recorded in the order made since each call waits for its reply.
  // The indexes below rely on this.
  ASSERT_EQ(reqs.size(), 7u);
  EXPECT_EQ(reqs[0].target, "/api/v1/applications/app/deploy");
  EXPECT_EQ(reqs[0].body, "{}");
  EXPECT_EQ(reqs[1].body, R"({"force":true})");
  EXPECT_EQ(reqs[2].target, "/api/v1/applications/app/rollback");
  EXPECT_EQ(reqs[2].body, R"({"deployment_id":"d0"})");
  EXPECT_EQ(reqs[3].target, "/api/v1/applications/app/deployments");
  EXPECT_EQ(reqs[4].target, "/api/v1/applications/app/deployments");
  EXPECT_EQ(reqs[5].target, "/api/v1/applications/app/deployments?limit=10");
  EXPECT_EQ(reqs[6].target, "/api/v1/applications/app");
  for (const auto& r : reqs) {
    auto header = [&](const char* name) {
      // The stub keeps headers in a case-sensitive map, so these lookups also depend on the
      // spelling that was sent.
      auto it = r.headers.find(name);
      return it == r.headers.end() ? std::string("<none>") : it->second;
    };
    EXPECT_EQ(header("Authorization"), "Bearer secret-token");
    EXPECT_EQ(header("Content-Type"), "application/json") << r.method << " " << r.target;
    EXPECT_EQ(header("Accept"), "application/json");
  }
}

TEST(CoolifyClientTest, DoubledSlashStaysInAddresses) {
  CoolifyStub stub([](const CoolifyStub::Request&, httplib::Response& res) {
    CoolifyStub::Json(res, 200, "[]");
  });
  auto c = NewCoolifyClient(stub.Url() + "//", "t");
  ASSERT_TRUE(c.ListDeployments({}, "app", 0));
  // The one slash left over in the base address joins the one that starts the path.
  EXPECT_EQ(stub.Requests().at(0).target, "//api/v1/applications/app/deployments");
}

TEST(CoolifyClientTest, DeploymentIDIsOneEscapedPathSegment) {
  struct Case {
    const char* id;
    const char* target;
  };
  const Case cases[] = {
      {"../../servers", "/api/v1/applications/app/deployments/..%2F..%2Fservers"},
      {"..", "/api/v1/applications/app/deployments/.."},
      {"a b?c#d%e", "/api/v1/applications/app/deployments/a%20b%3Fc%23d%25e"},
      {"abc123", "/api/v1/applications/app/deployments/abc123"},
  };
  CoolifyStub stub([](const CoolifyStub::Request&, httplib::Response& res) {
    CoolifyStub::Json(res, 200, R"({"id":"x"})");
  });
  auto c = NewCoolifyClient(stub.Url(), "t");
  for (const auto& tc : cases) ASSERT_TRUE(c.GetDeployment({}, "app", tc.id)) << tc.id;
  auto reqs = stub.Requests();
  ASSERT_EQ(reqs.size(), std::size(cases));
  for (size_t i = 0; i < reqs.size(); ++i) EXPECT_EQ(reqs[i].target, cases[i].target);
}

TEST(CoolifyClientTest, TokenWithLineBreakNeverReachesAHeader) {
  int requests = 0;
  CoolifyStub stub([&](const CoolifyStub::Request&, httplib::Response& res) {
    ++requests;
    CoolifyStub::Json(res, 200, "[]");
  });
  for (std::string token :
       {std::string("t\r\nX-Injected: 1"), std::string("t\nX: 1"), std::string("t\0x", 3)}) {
    auto d = NewCoolifyClient(stub.Url(), token).ListDeployments({}, "app", 0);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().text(),
              "request failed: Get \"" + stub.Url() +
                  "/api/v1/applications/app/deployments\": net/http: invalid header field value "
                  "for \"Authorization\"");
  }
  EXPECT_EQ(requests, 0);
}

TEST(CoolifyClientTest, TriggerFallsBackToQueuedOnUnreadableReply) {
  // The first body is empty, the second is valid JSON whose id is a number. Both count as
  // unreadable.
  for (const char* body : {"", R"({"id":42,"status":"running"})"}) {
    CoolifyStub stub([&](const CoolifyStub::Request&, httplib::Response& res) {
      CoolifyStub::Json(res, 202, body);
    });
    auto c = NewCoolifyClient(stub.Url(), "t");
    auto before = Timestamp::Now();
    auto d = c.TriggerDeploy({}, "app", false);
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_EQ(d->ID, "");
    // The reply said "running", but a record that fails to decode is dropped as a whole and not
    // partly used.
    EXPECT_EQ(d->Status, "queued");
    EXPECT_FALSE(d->CreatedAt.IsZero());
    // The bounds show that the time was taken during the call.
    EXPECT_GE(d->CreatedAt.Since(before), 0.0);
    EXPECT_LT(d->CreatedAt.Since(before), 5.0);

    auto r = c.Rollback({}, "app", "x");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->Status, "rolling_back");
  }
}

TEST(CoolifyClientTest, GetDeploymentDecodesOrFails) {
  std::string reply = R"({"id":"abc","status":"finished","commit_sha":"0123456789",
    "created_at":"2024-05-01T10:00:00+02:00","finished_at":"2024-05-01T08:01:23Z","extra":[1]})";
  int status = 200;
  CoolifyStub stub([&](const CoolifyStub::Request&, httplib::Response& res) {
    CoolifyStub::Json(res, status, reply);
  });
  auto c = NewCoolifyClient(stub.Url(), "t");
  auto d = c.GetDeployment({}, "app", "abc");
  ASSERT_TRUE(d) << d.error().text();
  EXPECT_EQ(stub.Requests().at(0).target, "/api/v1/applications/app/deployments/abc");
  EXPECT_EQ(d->Status, "finished");
  EXPECT_EQ(d->CreatedAt.RFC3339(), "2024-05-01T10:00:00+02:00");
  EXPECT_EQ(d->FinishedAt.RFC3339(), "2024-05-01T08:01:23Z");
  EXPECT_DOUBLE_EQ(d->FinishedAt.Since(d->CreatedAt), 83.0);

  reply = R"({"id":7})";
  auto bad = c.GetDeployment({}, "app", "abc");
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().text(), ::testing::StartsWith("failed to decode response: "));

  // A date that doesn't exist is a broken reply, not some other day.
  reply = R"({"id":"abc","created_at":"2024-02-30T10:00:00Z"})";
  auto impossible = c.GetDeployment({}, "app", "abc");
  ASSERT_FALSE(impossible);
  EXPECT_THAT(impossible.error().text(),
              ::testing::AllOf(::testing::StartsWith("failed to decode response: "),
                               ::testing::HasSubstr("day out of range")));

  // Only 200 counts for reads; 201 is an error reply.
  status = 201;
  reply = R"({"id":"abc"})";
  auto created = c.GetDeployment({}, "app", "abc");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().text(), R"(API error (201): {"id":"abc"})");
}

TEST(CoolifyClientTest, ErrorReplies) {
  // Covers the order in which an error text is chosen: "message" first, then "error", then the raw
  // body, which is also used when "message" is empty.
  struct Case {
    int status;
    std::string body, want;
  } cases[] = {
      {404, R"({"message":"Not found"})", "API error (404): Not found"},
      {422, R"({"error":"invalid"})", "API error (422): invalid"},
      {500, "oops", "API error (500): oops"},
      {400, R"({"message":"m","error":"e"})", "API error (400): m"},
      {401, R"({"message":""})", R"(API error (401): {"message":""})"},
  };
  for (const auto& tc : cases) {
    CoolifyStub stub([&](const CoolifyStub::Request&, httplib::Response& res) {
      res.status = tc.status;
      // Sent as plain text to show that the JSON is recognised by its content and not by its type
      // header.
      res.set_content(tc.body, "text/plain");
    });
    auto c = NewCoolifyClient(stub.Url(), "secret");
    auto d = c.TriggerDeploy({}, "app", false);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().text(), tc.want);
  }
}

TEST(CoolifyClientTest, TransportFailuresHideTheToken) {
  auto c = NewCoolifyClient("http://127.0.0.1:1", "very-secret");
  auto d = c.GetApp({}, "app");
  ASSERT_FALSE(d);
  EXPECT_THAT(d.error().text(),
              ::testing::StartsWith(
                  "request failed: Get \"http://127.0.0.1:1/api/v1/applications/app\": "));
  EXPECT_THAT(d.error().text(), ::testing::Not(HasSubstr("very-secret")));

  // A password in the address is masked in every error text.
  for (const char* base :
       {"http://ann:pa55word@127.0.0.1:1", "ftp://ann:pa55word@x", "http://ann:pa55word@[x"}) {
    auto failed = NewCoolifyClient(base, "t").GetApp({}, "app");
    ASSERT_FALSE(failed) << base;
    EXPECT_THAT(failed.error().text(), ::testing::Not(HasSubstr("pa55word"))) << base;
    EXPECT_THAT(failed.error().text(), HasSubstr("ann:xxxxx@")) << base;
  }

  auto bad = NewCoolifyClient("ftp://x", "t").GetApp({}, "a");
  ASSERT_FALSE(bad);
  EXPECT_EQ(
      bad.error().text(),
      "request failed: Get \"ftp://x/api/v1/applications/a\": unsupported protocol scheme \"ftp\"");
}

TEST(CoolifyClientTest, TimeOutEndsASilentServer) {
  CoolifyStub stub([](const CoolifyStub::Request&, httplib::Response& res) {
    // Well above the 100 ms limit set below, so the client gives up first, and short enough not to
    // hold up the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    CoolifyStub::Json(res, 200, "{}");
  });
  auto c = NewCoolifyClient(stub.Url(), "t");
  c.HTTPClient.Timeout = std::chrono::milliseconds(100);
  auto d = c.GetApp({}, "app");
  ASSERT_FALSE(d);
  EXPECT_THAT(d.error().text(), ::testing::StartsWith("request failed: "));
  // The constructor makes no request and doesn't check the address, so "x" is enough to read the
  // default.
  EXPECT_EQ(NewCoolifyClient("x", "t").HTTPClient.Timeout, std::chrono::seconds(30));
}

TEST(TimestampTest, ParseAndPrint) {
  auto z = Timestamp::Parse("0001-01-01T00:00:00Z");
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->IsZero());
  auto t = Timestamp::Parse("2024-02-29T23:59:59.5-05:30");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->RFC3339(), "2024-02-29T23:59:59-05:30");
  auto far = Timestamp::Parse("9999-12-31T23:59:59+14:00");
  ASSERT_TRUE(far);
  EXPECT_EQ(far->RFC3339(), "9999-12-31T23:59:59+14:00");
  EXPECT_EQ(Timestamp::Parse("1600-03-01T00:00:00-01:00")->RFC3339(), "1600-03-01T00:00:00-01:00");
  EXPECT_FALSE(Timestamp::Parse("2024-02-29 23:59:59Z"));
  EXPECT_FALSE(Timestamp::Parse("yesterday"));
}

}  // namespace
}  // namespace nolk::php
