/*
 * Runs the client against a real HTTP server on the loopback address and checks both sides: what
 * the server received and what the caller got back. Each test registers replies by method and raw
 * path, makes calls, then reads the recorded requests in order of arrival. The server handles
 * requests on other threads, so its records and replies are shared under one mutex. Limits are
 * short where a time-out is expected and long where it must not be the reason a call ends.
 */
#include "agentic/client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

namespace nolk::agentic {
namespace {

using namespace std::chrono_literals;

// A loopback task service that records the raw request target (the kit's
// server keeps only the decoded path, and the escaping is what is tested).
class TaskServer {
 public:
  // One request as received; the target still has its escapes and query.
  struct Seen {
    std::string method, target, body;
    std::map<std::string, std::string> headers;
    bool has(const std::string& h) const { return headers.count(h) > 0; }
  };
  // Tests fill this by position: {200, "", 0ms, true} is status, body, delay and endlessBody.
  struct Reply {
    int status = 200;
    std::string body;
    std::chrono::milliseconds delay{0};
    // The headers go out, then the body never ends (until the server stops).
    bool endlessBody = false;
  };

  // Binding comes before the thread starts, so the port is known by the time Url() can be called.
  // The wait at the end keeps a test from sending, or the destructor from stopping, before the
  // server runs.
  TaskServer() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      Seen s{req.method, req.target, req.body, {}};
      for (const auto& [k, v] : req.headers) {
        // The library adds these four entries itself; they were not sent by the client.
        if (k != "REMOTE_ADDR" && k != "REMOTE_PORT" && k != "LOCAL_ADDR" && k != "LOCAL_PORT")
          s.headers[k] = v;
      }
      // The answer for a path no test registered. An unexpected address thus shows up as an API
      // error.
      Reply reply{404, "not found"};
      {
        // The lock covers only the shared records. The reply is copied out, so a delayed answer
        // sleeps without blocking Requests() or another handler.
        std::lock_guard<std::mutex> lock(mu_);
        seen_.push_back(s);
        // Without a "?" find gives npos, and substr then returns the whole target.
        std::string path = req.target.substr(0, req.target.find('?'));
        if (auto it = replies_.find(req.method + " " + path); it != replies_.end())
          reply = it->second;
      }
      if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
      res.status = reply.status;
      if (reply.endlessBody) {
        // Blocks the sending thread until the destructor sets released_. Returning false then ends
        // the transfer without a complete body.
        res.set_chunked_content_provider("application/json", [this](size_t, httplib::DataSink&) {
          std::unique_lock<std::mutex> lock(mu_);
          released_cv_.wait(lock, [this] { return released_; });
          return false;
        });
        return;
      }
      res.set_content(reply.body, "application/json");
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    server_.Patch(".*", handler);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~TaskServer() {
    {
      // The release must come before stop and join: a handler still waiting in an endless body
      // would otherwise keep the server thread from finishing.
      std::lock_guard<std::mutex> lock(mu_);
      released_ = true;
    }
    released_cv_.notify_all();
    server_.stop();
    thread_.join();
  }
  // Matches the raw path, escapes included, query excluded.
  void On(const std::string& method, const std::string& rawPath, Reply r) {
    std::lock_guard<std::mutex> lock(mu_);
    // Registering the same method and path again replaces the earlier reply.
    replies_[method + " " + rawPath] = std::move(r);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Seen> Requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    // A copy made under the lock, so a test can read it while the server goes on.
    return seen_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Guards replies_, seen_ and released_. It is mutable so that the const Requests() can lock it.
  mutable std::mutex mu_;
  std::map<std::string, Reply> replies_;
  std::vector<Seen> seen_;
  std::condition_variable released_cv_;
  bool released_ = false;
};

// Has a key the client doesn't know ("extra"), so tests that decode it also show that unknown keys
// are ignored.
const char* kTask = R"({"id":"abc","title":"Fix it","priority":"high","status":"pending",
  "labels":["bug"],"created_at":"2026-01-02T03:04:05Z","extra":{"ignored":true}})";

// A function, not a constant, so that the 10 seconds start anew at each call.
Context ctx() { return Context::WithTimeout(10s); }

TEST(ClientTest, TrailingSlashIsRemovedOnceOnly) {
  TaskServer srv;
  srv.On("GET", "/api/tasks/abc", {200, kTask});
  // The double slash is a path of its own here: the address with "//" at its end keeps one slash,
  // and the task path adds another.
  srv.On("GET", "//api/tasks/abc", {200, kTask});
  for (const char* suffix : {"", "/", "//"}) {
    auto c = NewClient(srv.Url() + suffix, "tok");
    ASSERT_TRUE(c.GetTask(ctx(), "abc")) << suffix;
  }
  auto seen = srv.Requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "/api/tasks/abc");
  EXPECT_EQ(seen[1].target, "/api/tasks/abc");
  EXPECT_EQ(seen[2].target, "//api/tasks/abc");
  EXPECT_EQ(NewClient("http://x//", "t").BaseURL, "http://x/");
}

TEST(ClientTest, ListQueryHasOnlySetKeysInAscendingOrder) {
  struct Case {
    const char* desc;
    ListOptions opts;
    std::string target;
  } cases[] = {
      {"no filter", {}, "/api/tasks"},
      {"limit and status",
       {.Status = "pending", .Limit = 20},
       "/api/tasks?limit=20&status=pending"},
      {"labels escaped", {.Labels = {"api", "ui fix"}}, "/api/tasks?labels=api%2Cui+fix"},
      {"a negative limit sends none", {.Limit = -1}, "/api/tasks"},
      {"every key",
       {.Status = "s",
        .Labels = {"l"},
        .Priority = "p",
        .Limit = 3,
        .Project = "pr",
        .ClaimedBy = "me"},
       "/api/tasks?claimed_by=me&labels=l&limit=3&priority=p&project=pr&status=s"},
  };
  for (const auto& tc : cases) {
    // A fresh server for each case, so request 0 is the one this case sent.
    TaskServer srv;
    srv.On("GET", "/api/tasks", {200, std::string("[") + kTask + "]"});
    auto tasks = NewClient(srv.Url(), "tok").ListTasks(ctx(), tc.opts);
    ASSERT_TRUE(tasks) << tc.desc << ": " << tasks.error().text();
    ASSERT_EQ(tasks->size(), 1u);
    EXPECT_EQ((*tasks)[0].ID, "abc");
    EXPECT_EQ(srv.Requests().at(0).target, tc.target) << tc.desc;
  }
}

TEST(ClientTest, EveryRequestCarriesTheHeaders) {
  TaskServer srv;
  // A JSON null in place of the list is read as no tasks, not as an error.
  srv.On("GET", "/api/tasks", {200, "null"});
  auto tasks = NewClient(srv.Url(), "s3cret").ListTasks(ctx(), {});
  ASSERT_TRUE(tasks);
  EXPECT_TRUE(tasks->empty());
  auto r = srv.Requests().at(0);
  EXPECT_EQ(r.headers["Authorization"], "Bearer s3cret");
  EXPECT_EQ(r.headers["Accept"], "application/json");
  EXPECT_EQ(r.headers["User-Agent"], "nolk-agentic-client/1.0");
  EXPECT_FALSE(r.has("Content-Type"));
}

TEST(ClientTest, IDIsOneEscapedPathSegment) {
  TaskServer srv;
  // Registered with the escapes, since the server matches the raw path. A client that sent the "/"
  // unescaped would get the 404 instead.
  srv.On("GET", "/api/tasks/team%2Fa%20b", {200, kTask});
  ASSERT_TRUE(NewClient(srv.Url(), "t").GetTask(ctx(), "team/a b"));
  EXPECT_EQ(srv.Requests().at(0).target, "/api/tasks/team%2Fa%20b");
}

TEST(ClientTest, EmptyIDFailsWithoutRequest) {
  TaskServer srv;
  auto c = NewClient(srv.Url(), "t");
  EXPECT_EQ(c.GetTask(ctx(), "").error().text(), "agentic.Client.GetTask: task ID is required");
  EXPECT_EQ(c.ClaimTask(ctx(), "").error().text(), "agentic.Client.ClaimTask: task ID is required");
  EXPECT_EQ(c.UpdateTask(ctx(), "", {}).error().text(),
            "agentic.Client.UpdateTask: task ID is required");
  EXPECT_EQ(c.CompleteTask(ctx(), "", {}).error().text(),
            "agentic.Client.CompleteTask: task ID is required");
  // The messages alone would not prove that nothing was sent; the empty record does.
  EXPECT_TRUE(srv.Requests().empty());
}

TEST(ClientTest, ClaimWithoutAgentSendsNoBody) {
  TaskServer srv;
  srv.On("POST", "/api/tasks/abc/claim",
         {200, std::string(R"({"task":)") + kTask + R"(,"message":"ok"})"});
  auto task = NewClient(srv.Url(), "t").ClaimTask(ctx(), "abc");
  ASSERT_TRUE(task) << task.error().text();
  EXPECT_EQ(task->Title, "Fix it");
  auto r = srv.Requests().at(0);
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.body, "");
  // An empty body alone is not enough: a POST could still announce a type for it.
  EXPECT_FALSE(r.has("Content-Type"));
}

TEST(ClientTest, ClaimWithAgentSendsItsIdentity) {
  TaskServer srv;
  // A bare task, without the "task" wrapper, is accepted too.
  srv.On("POST", "/api/tasks/abc/claim", {200, kTask});
  Config cfg{"", "t", "", "agent-7"};
  // The port is chosen when the server starts, so the address is filled in afterwards.
  cfg.BaseURL = srv.Url();
  auto task = NewClientFromConfig(cfg).ClaimTask(ctx(), "abc");
  ASSERT_TRUE(task) << task.error().text();
  EXPECT_EQ(task->ID, "abc");
  EXPECT_EQ(task->Labels, std::vector<std::string>{"bug"});
  auto r = srv.Requests().at(0);
  EXPECT_EQ(r.body, R"({"agent_id":"agent-7"})");
  EXPECT_EQ(r.headers["Content-Type"], "application/json");
}

TEST(ClientTest, UpdateAndCompleteBodiesLeaveOutEmptyKeys) {
  TaskServer srv;
  // A reply that is no JSON must still count as success, since UpdateTask decodes nothing.
  srv.On("PATCH", "/api/tasks/abc", {200, "not json at all"});
  srv.On("POST", "/api/tasks/abc/complete", {204, ""});
  auto c = NewClient(srv.Url(), "t");
  ASSERT_TRUE(
      c.UpdateTask(ctx(), "abc", {.Status = "in_progress", .Progress = 0, .Notes = "half"}));
  ASSERT_TRUE(c.UpdateTask(ctx(), "abc", {.Progress = 50}));
  ASSERT_TRUE(c.CompleteTask(ctx(), "abc", {.Success = false}));
  ASSERT_TRUE(c.CompleteTask(
      ctx(), "abc",
      {.Success = true, .Output = "done", .Artifacts = {"a.tgz"}, .ErrorMessage = "e"}));
  auto seen = srv.Requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].method, "PATCH");
  // Progress 0 counts as empty and is left out, while 50 in the next request is sent.
  EXPECT_EQ(seen[0].body, R"({"status":"in_progress","notes":"half"})");
  EXPECT_EQ(seen[0].headers["Content-Type"], "application/json");
  EXPECT_EQ(seen[1].body, R"({"progress":50})");
  // Unlike the other keys, "success" is written even when false.
  EXPECT_EQ(seen[2].body, R"({"success":false})");
  EXPECT_EQ(seen[3].body,
            R"({"success":true,"output":"done","artifacts":["a.tgz"],"error_message":"e"})");
}

TEST(ClientTest, FailedStatusesBecomeAPIErrors) {
  // First CheckResponse alone, without a server, then the same rules through GetTask.
  auto plain = CheckResponse(500, "oops");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->Code, 500);
  EXPECT_EQ(plain->Message, "HTTP 500: Internal Server Error");
  EXPECT_EQ(plain->Details, "oops");
  EXPECT_EQ(plain->Error(), "HTTP 500: Internal Server Error: oops");

  auto object = CheckResponse(404, R"({"code":7,"message":"task not found","details":"abc"})");
  ASSERT_TRUE(object);
  // The 7 in the body gives way to the HTTP status.
  EXPECT_EQ(object->Code, 404);
  EXPECT_EQ(object->Error(), "task not found: abc");
  EXPECT_EQ(CheckResponse(404, R"({"message":"task not found"})")->Error(), "task not found");
  // An object without a message is no error object.
  EXPECT_EQ(CheckResponse(400, R"({"details":"x"})")->Message, "HTTP 400: Bad Request");
  EXPECT_FALSE(CheckResponse(204, ""));

  TaskServer srv;
  srv.On("GET", "/api/tasks/gone", {404, R"({"message":"task not found"})"});
  srv.On("GET", "/api/tasks/bad", {500, "oops"});
  auto c = NewClient(srv.Url(), "t");
  auto gone = c.GetTask(ctx(), "gone");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().op(), "agentic.Client.GetTask");
  EXPECT_EQ(gone.error().msg(), "API error");
  // The service's text and status sit in the cause; the outer error names the operation.
  ASSERT_NE(gone.error().cause(), nullptr);
  EXPECT_EQ(gone.error().cause()->text(), "task not found");
  EXPECT_EQ(gone.error().cause()->code(), 404);
  EXPECT_EQ(c.GetTask(ctx(), "bad").error().text(),
            "agentic.Client.GetTask: API error: HTTP 500: Internal Server Error: oops");
}

TEST(ClientTest, BadRepliesFailToDecode) {
  TaskServer srv;
  // Each reply is 200 but wrong in its own way: a number as id, JSON that breaks off, a word as a
  // time, and a list where the claim expects an object.
  srv.On("GET", "/api/tasks", {200, R"([{"id":5}])"});
  srv.On("GET", "/api/tasks/x", {200, "{"});
  srv.On("GET", "/api/tasks/t", {200, R"({"id":"t","created_at":"yesterday"})"});
  srv.On("POST", "/api/tasks/x/claim", {200, "[]"});
  auto c = NewClient(srv.Url(), "t");
  EXPECT_EQ(c.ListTasks(ctx(), {}).error().msg(), "failed to decode response");
  EXPECT_EQ(c.GetTask(ctx(), "x").error().msg(), "failed to decode response");
  EXPECT_EQ(c.GetTask(ctx(), "t").error().msg(), "failed to decode response");
  EXPECT_EQ(c.ClaimTask(ctx(), "x").error().msg(), "failed to decode response");
}

TEST(ClientTest, TransportFailuresAreRequestFailedAndHideTheToken) {
  // Port 1 on this machine is expected to have no listener, so the connection fails at once.
  auto c = NewClient("http://127.0.0.1:1", "s3cret-token");
  auto r = c.ListTasks(ctx(), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg(), "request failed");
  EXPECT_EQ(r.error().text().find("s3cret"), std::string::npos) << r.error().text();
  EXPECT_NE(r.error().text().find("Get \"http://127.0.0.1:1/api/tasks\""), std::string::npos)
      << r.error().text();

  // Refused by the scheme check, so the host name is not looked up.
  auto scheme = NewClient("ftp://host", "t").ListTasks(ctx(), {});
  EXPECT_EQ(scheme.error().text(),
            "agentic.Client.ListTasks: request failed: Get \"ftp://host/api/tasks\": unsupported "
            "protocol scheme \"ftp\"");
  // The line end would begin a second header, so the request is refused. The full comparison also
  // shows that no part of the token is in the text.
  auto injected = NewClient("http://127.0.0.1:1", "tok\r\nX-Evil: 1").ListTasks(ctx(), {});
  EXPECT_EQ(injected.error().text(),
            "agentic.Client.ListTasks: request failed: Get \"http://127.0.0.1:1/api/tasks\": "
            "net/http: invalid header field value for \"Authorization\"");
  // The password in the address must not appear, though the address itself is part of the error.
  auto secretURL = NewClient("http://user:pw@127.0.0.1:1", "t").ListTasks(ctx(), {});
  EXPECT_EQ(secretURL.error().text().find("pw@"), std::string::npos) << secretURL.error().text();
}

TEST(ClientTest, TimeOutAndDeadlineEndTheRequest) {
  TaskServer srv;
  // The reply takes 2000 ms, ten times the limits set below, so each call must end by its limit.
  srv.On("GET", "/api/tasks/slow", {200, kTask, 2000ms});
  auto c = NewClient(srv.Url(), "t");
  // Shorter than the context's 10 s, so the client's own time-out ends this call and is named in
  // the text.
  c.HTTPClient.Timeout = 200ms;
  auto start = std::chrono::steady_clock::now();
  auto r = c.GetTask(ctx(), "slow");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg(), "request failed");
  EXPECT_TRUE(r.error().Is(ErrorKind::kTimeout));
  EXPECT_NE(r.error().text().find("Client.Timeout"), std::string::npos) << r.error().text();

  auto d = NewClient(srv.Url(), "t");
  // The other way round: 200 ms of context against the default 30 s of the client.
  auto deadline = d.GetTask(Context::WithTimeout(200ms), "slow");
  ASSERT_FALSE(deadline);
  EXPECT_NE(deadline.error().text().find("context deadline exceeded"), std::string::npos);
  // Both calls together should take about 400 ms; staying below 1800 ms shows that neither waited
  // for the reply.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1800ms);

  // A negative duration puts the deadline in the past, so the call is refused before it is sent.
  auto expired = d.GetTask(Context::WithTimeout(-1s), "slow");
  EXPECT_TRUE(expired.error().Is(ErrorKind::kTimeout));
}

// Update and complete need only the status: a 2xx reply whose body never
// ends must not hold them until the time-out.
TEST(ClientTest, UpdateAndCompleteStopAtTheStatus) {
  TaskServer srv;
  srv.On("PATCH", "/api/tasks/a", {200, "", 0ms, true});
  srv.On("POST", "/api/tasks/a/complete", {204, "", 0ms, true});
  auto c = NewClient(srv.Url(), "t");
  // This deadline and the client's default 30 s are both longer than the 10 s waits below, so a
  // call that is ready in time was not ended by a time-out.
  auto long_ctx = Context::WithTimeout(60s);
  // Run on another thread so the test can bound the wait. If the assertion fails, the future's
  // destructor still waits for the call to end.
  auto update = std::async(std::launch::async,
                           [&] { return c.UpdateTask(long_ctx, "a", {.Status = "blocked"}); });
  ASSERT_EQ(update.wait_for(10s), std::future_status::ready) << "still reading the body";
  EXPECT_TRUE(update.get());
  auto complete = std::async(std::launch::async,
                             [&] { return c.CompleteTask(long_ctx, "a", {.Success = true}); });
  ASSERT_EQ(complete.wait_for(10s), std::future_status::ready) << "still reading the body";
  EXPECT_TRUE(complete.get());
}

// An error reply is read for its message, and one that never ends is a
// failure, not a success.
TEST(ClientTest, EndlessErrorReplyFails) {
  TaskServer srv;
  srv.On("PATCH", "/api/tasks/a", {500, "", 0ms, true});
  auto c = NewClient(srv.Url(), "t");
  // The body never ends, so this limit ends the read. By then the status 500 is known, and it
  // decides the error: "API error", not "request failed".
  c.HTTPClient.Timeout = 300ms;
  auto st = c.UpdateTask(ctx(), "a", {.Notes = "n"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().msg(), "API error");
  // Nothing of the body arrived, so the text stops at the reason phrase, without details.
  EXPECT_EQ(st.error().text(),
            "agentic.Client.UpdateTask: API error: HTTP 500: Internal Server Error");
}

// The token travels in plain text only to this machine.
TEST(ClientTest, TokenNeedsHttpsOffLoopback) {
  TaskServer srv;
  srv.On("GET", "/api/tasks", {200, "[]"});
  // From the last colon on, colon included, so it can be put straight after another host.
  std::string port = srv.Url().substr(srv.Url().rfind(':'));
  for (std::string base : {"http://127.0.0.1", "http://localhost", "http://127.9.9.9"}) {
    auto c = NewClient(base + port, "t");
    auto r = c.ListTasks(ctx(), {});
    if (base == "http://127.9.9.9") {
      // Loopback but nobody listens there: the attempt is allowed.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text().find("needs https"), std::string::npos) << r.error().text();
      continue;
    }
    EXPECT_TRUE(r) << base << ": " << r.error().text();
  }
  // None of these is contacted, as the check comes before sending. They cover a plain address, a
  // name, an upper-case scheme with an IPv6 address, whose brackets are not in the reported host,
  // and a name that merely starts like a loopback address.
  struct Case {
    std::string base, host;
  } refused[] = {{"http://198.18.0.1:8080", "198.18.0.1"},
                 {"http://api.brennik.example", "api.brennik.example"},
                 {"HTTP://[2001:db8::1]:80", "2001:db8::1"},
                 {"http://127.0.0.1.example.com", "127.0.0.1.example.com"}};
  for (const auto& r : refused) {
    auto c = NewClient(r.base, "secret-token");
    auto st = c.UpdateTask(ctx(), "a", {.Notes = "n"});
    ASSERT_FALSE(st) << r.base;
    EXPECT_EQ(st.error().msg(), "request failed");
    EXPECT_NE(
        st.error().text().find(": the token needs https: " + r.host + " is not a loopback address"),
        std::string::npos)
        << st.error().text();
    EXPECT_EQ(st.error().text().find("secret-token"), std::string::npos);
  }
}

// Service text in an error can't drive the terminal.
TEST(ClientTest, ServiceMessagesLoseControlCharacters) {
  TaskServer srv;
  // The JSON escapes decode to an ESC and a carriage return. Each becomes "?" in the error, and
  // the harmless "[2J" after the ESC stays as text.
  srv.On("GET", "/api/tasks/x", {404, "{\"message\":\"gone\\u001b[2J\",\"details\":\"a\\rb\"}"});
  auto r = NewClient(srv.Url(), "t").GetTask(ctx(), "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "agentic.Client.GetTask: API error: gone?[2J: a?b");
}

TEST(ClientTest, DecodesEveryTaskField) {
  auto t = DecodeTask(R"({"id":"1","title":"T","description":"D","priority":"urgent",
    "status":"odd","labels":["a"],"files":["f.go"],"created_at":"2026-01-02T03:04:05.5+01:00",
    "updated_at":null,"claimed_by":"bot","claimed_at":"2026-01-02T03:04:05Z","project":"p",
    "dependencies":["0"],"blockers":["9"]})");
  ASSERT_TRUE(t) << t.error().text();
  // Priority and status are kept as sent; "odd" is no reason to refuse the task.
  EXPECT_EQ(t->Priority, "urgent");
  EXPECT_EQ(t->Status, "odd");
  EXPECT_EQ(t->Files, std::vector<std::string>{"f.go"});
  EXPECT_EQ(t->ClaimedBy, "bot");
  EXPECT_EQ(t->Project, "p");
  EXPECT_EQ(t->Dependencies, std::vector<std::string>{"0"});
  EXPECT_EQ(t->Blockers, std::vector<std::string>{"9"});
  // A null time is read as none, and so is a missing one, as the last check shows.
  EXPECT_FALSE(t->UpdatedAt);
  ASSERT_TRUE(t->CreatedAt && t->ClaimedAt);
  // The offset and the fraction both count: 03:04:05.5 at +01:00 is 02:04:05.5 UTC, half a second
  // less than an hour before 03:04:05 UTC, so 3599500 ms.
  EXPECT_EQ(*t->ClaimedAt - *t->CreatedAt, std::chrono::milliseconds(3600000 - 500));
  EXPECT_FALSE(DecodeTask(R"({"id":"1"})")->CreatedAt);
}

}  // namespace
}  // namespace nolk::agentic
