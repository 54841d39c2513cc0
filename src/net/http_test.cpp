/*
 * Tests net::Do and StallLimit against real sockets on the loopback address. Most tests start
 * their own Server, an httplib server on a free port with a few fixed routes, and some add routes
 * that never finish. RawServer sends exact bytes where the framing of the answer itself is under
 * test. Handlers that block on a condition variable must be released before the test ends, since
 * the server is shut down and its thread joined on the way out.
 */
#include "net/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "testing/kit.h"

namespace nolk::net {
namespace {

using namespace std::chrono_literals;

// A loopback server whose handlers the tests write.
struct Server {
  // Public, so that a test can add its own routes while the server runs.
  httplib::Server srv;
  std::thread thread;
  int port = 0;
  Server() {
    srv.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hi", "text/plain");
    });
    srv.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("nope", "text/plain");
    });
    srv.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + " " + req.get_header_value("Authorization") + " " +
                          req.get_header_value("Content-Type") + " " + req.body,
                      "text/plain");
    });
    srv.Put("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.method + " " + req.body, "text/plain");
    });
    srv.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
    // Answers well after the 200 ms at which the time-out and stop tests give up.
    srv.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    srv.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
    });
    // Binding happens before the thread starts, so the port is known and url() works once the
    // constructor returns. The wait below makes sure the server is running before a test sends its
    // first request.
    port = srv.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Server() {
    // The thread sits in the listen loop until stop, so joining first would hang.
    srv.stop();
    thread.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port) + path;
  }
};

TEST(Http, GetStatusAndBody) {
  Server s;
  auto ok = Do({.url = s.url("/hello")});
  ASSERT_TRUE(ok.ok()) << ok.status.error().text();
  EXPECT_EQ(ok.response.status, 200);
  EXPECT_EQ(ok.response.body, "hi");
  auto missing = Do({.url = s.url("/missing")});
  ASSERT_TRUE(missing.ok()) << "a 404 is an answer, not a failure";
  EXPECT_EQ(missing.response.status, 404);
  EXPECT_EQ(missing.response.body, "nope");
}

TEST(Http, BodiesMethodsAndHeaders) {
  Server s;
  auto post = Do({.method = "POST",
                  .url = s.url("/echo"),
                  .headers = {"Authorization: Bearer t", "Content-Type: application/json"},
                  .body = std::string("{\"a\":1}")});
  ASSERT_TRUE(post.ok());
  // The handler echoes method, headers and body in one string, so a single comparison shows that
  // all of them arrived.
  EXPECT_EQ(post.response.body, "POST Bearer t application/json {\"a\":1}");
  auto put = Do({.method = "PUT", .url = s.url("/echo"), .body = std::string("x")});
  ASSERT_TRUE(put.ok());
  // The body goes through libcurl's POST options, yet the server must still see PUT.
  EXPECT_EQ(put.response.body, "PUT x");
}

TEST(Http, OnlyHttpAndHttps) {
  Server s;
  // Refused by Do's own scheme check, without any request to the server.
  auto file = Do({.url = "file:///etc/passwd"});
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.status.error().text(), "unsupported protocol scheme \"file\"");
  // Here the first address is http, so the refusal has to come from libcurl's limit on redirect
  // protocols.
  auto redirected = Do({.url = s.url("/to-file")});
  EXPECT_FALSE(redirected.ok()) << "a redirect to file:// is not followed";
  EXPECT_EQ(redirected.response.body, "");
}

TEST(Http, TimeoutAndStop) {
  Server s;
  auto slow = Do({.url = s.url("/slow"), .timeout = 200ms});
  ASSERT_FALSE(slow.ok());
  EXPECT_TRUE(slow.status.error().Is(ErrorKind::kTimeout)) << slow.status.error().text();

  // The stop comes from another thread because Do blocks this one until the transfer ends.
  std::stop_source src;
  std::thread stopper([&] {
    std::this_thread::sleep_for(200ms);
    src.request_stop();
  });
  auto t0 = std::chrono::steady_clock::now();
  auto stopped = Do({.url = s.url("/slow"), .stop = src.get_token()});
  stopper.join();
  ASSERT_FALSE(stopped.ok());
  EXPECT_TRUE(stopped.status.error().Is(ErrorKind::kCanceled));
  // Below the 1500 ms the handler sleeps, so the call must have ended by the stop and not by the
  // late answer.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1400ms);
}

TEST(Http, StreamsPiecesAndStopsOnTheirError) {
  Server s;
  size_t got = 0;
  int64_t last_total = 0;
  auto r = Do({.url = s.url("/big"),
               .on_data =
                   [&](std::string_view piece, const Response&) {
                     got += piece.size();
                     return Ok();
                   },
               .on_progress =
                   [&](int64_t, int64_t total) {
                     // Early calls may carry -1, before the length is known; only real totals are
                     // kept.
                     if (total > 0) last_total = total;
                   }});
  ASSERT_TRUE(r.ok());
  // The pieces must add up to the full 1048576 bytes, however libcurl cuts them.
  EXPECT_EQ(got, 1u << 20);
  EXPECT_EQ(r.response.body, "") << "streamed pieces are not kept";
  EXPECT_EQ(last_total, 1 << 20);
  EXPECT_EQ(r.response.content_length, 1 << 20);

  auto failing = Do({.url = s.url("/big"), .on_data = [](std::string_view, const Response&) {
                       return Status(Errorf("write x: no space left on device"));
                     }});
  ASSERT_FALSE(failing.ok());
  // The callback's error comes back word for word, not as libcurl's write error.
  EXPECT_EQ(failing.status.error().text(), "write x: no space left on device");
}

}  // namespace
}  // namespace nolk::net

namespace nolk::net {
namespace {

// A caller that needs only the status does not wait for a body that never ends.
TEST(Http, StatusOnlyStopsAtTheHeaders) {
  // Declared before the server, so they outlive its handler threads.
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  Server s;
  // Makes a handler that sends the given status and then holds its body open until released is
  // set. The status is captured by value because the handler outlives this call.
  auto endless = [&](int status) {
    return [&, status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
        // Only error answers get a piece of body. The 200 sends none, so its transfer can end
        // early on the headers alone.
        if (status >= 400) sink.write("partial", 7);
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return released; });
        return false;
      });
    };
  };
  s.srv.Get("/ok-endless", endless(200));
  s.srv.Get("/err-endless", endless(500));
  auto ok = Do({.url = s.url("/ok-endless"), .timeout = 20s, .body_on_error_only = true});
  // The checks in this test are EXPECT, not ASSERT: an early return would skip the release below
  // and leave the handlers waiting.
  EXPECT_TRUE(ok.ok()) << ok.status.error().text();
  EXPECT_EQ(ok.response.status, 200);
  EXPECT_EQ(ok.response.body, "");
  // An error's body is read, and its end is still waited for.
  auto err = Do({.url = s.url("/err-endless"), .timeout = 300ms, .body_on_error_only = true});
  // With status 500 the early stop doesn't apply, so the endless body runs into the 300 ms limit.
  EXPECT_FALSE(err.ok());
  EXPECT_TRUE(err.status.error().Is(ErrorKind::kTimeout));
  EXPECT_EQ(err.response.status, 500);
  // What arrived before the failure stays in the response.
  EXPECT_EQ(err.response.body, "partial");
  {
    // The flag changes under the mutex, so a handler can't miss it between testing the condition
    // and going to sleep.
    std::lock_guard<std::mutex> lock(mu);
    released = true;
  }
  cv.notify_all();
}

// A buffered body stops at its cap, with an error that names the address.
TEST(Http, BufferedBodyIsCapped) {
  Server s;
  // The cap is 524288 bytes, half of the 1 MiB body. It is no whole number of MiB, so the message
  // gives bytes.
  auto small = Do({.url = s.url("/big"), .max_body = 1 << 19});
  ASSERT_FALSE(small.ok());
  EXPECT_EQ(small.status.error().text(),
            "the reply of " + s.url("/big") + " is larger than 524288 bytes");
  // A body exactly as large as the cap is accepted.
  EXPECT_TRUE(Do({.url = s.url("/big"), .max_body = 1 << 20}).ok());
  // A body that never ends stops at 64 MiB instead of growing without bound.
  s.srv.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [](size_t, httplib::DataSink& sink) {
                                       // Blocks of 64 KiB: 1024 of them fill the default cap, and
                                       // what follows goes over it.
                                       static const std::string block(1 << 16, 'x');
                                       return sink.write(block.data(), block.size());
                                     });
  });
  auto endless = Do({.url = s.url("/endless"), .timeout = 60s});
  ASSERT_FALSE(endless.ok());
  EXPECT_EQ(endless.status.error().text(),
            "the reply of " + s.url("/endless") + " is larger than 64 MiB");
  // The piece that would cross the cap is dropped, not partly kept.
  EXPECT_LE(endless.response.body.size(), size_t{64} << 20);
}

// The limit is read when a transfer starts, whatever ran before it.
TEST(Http, StallLimitFollowsTheVariable) {
  nolk::testing::ScopedEnv env("NOLK_NET_STALL_SECONDS", nullptr);
  // "0" and "x" both parse to 0, which is not a usable limit, so they expect the default of 30 s.
  struct Case {
    const char* value;  // nullptr: unset
    std::chrono::seconds want;
  } cases[] = {{nullptr, 30s}, {"1", 1s}, {"7", 7s}, {"", 30s}, {"0", 30s}, {"x", 30s}};
  for (const auto& c : cases) {
    env.Set("NOLK_NET_STALL_SECONDS", c.value);
    EXPECT_EQ(StallLimit().seconds, c.want) << (c.value ? c.value : "unset");
    EXPECT_EQ(StallLimit().bytes_per_second, 1024);
  }
}

// A streamed download that stalls is given up once the stall limit passes.
TEST(Http, StalledDownloadGivesUp) {
  // Shortens the stall limit from 30 s to 1 s, so the test needn't wait for the default.
  nolk::testing::ScopedEnv env("NOLK_NET_STALL_SECONDS", "1");
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  Server s;
  s.srv.Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t, httplib::DataSink& sink) {
                                       // A few bytes arrive first, so the stall begins in the
                                       // middle of a body and not before the answer.
                                       sink.write("start", 5);
                                       std::unique_lock<std::mutex> lock(mu);
                                       cv.wait(lock, [&] { return released; });
                                       return false;
                                     });
  });
  std::string got;
  // The overall limit is far above the 30 s checked below, so a quick end can't be due to it.
  Request req{.url = s.url("/stall"), .timeout = 60s};
  req.on_data = [&](std::string_view piece, const Response&) -> Status {
    got.append(piece);
    return Ok();
  };
  auto start = std::chrono::steady_clock::now();
  auto r = Do(req);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  {
    // Released before the ASSERT, whose early return would otherwise leave the handler blocked
    // while the server shuts down.
    std::lock_guard<std::mutex> lock(mu);
    released = true;
  }
  cv.notify_all();
  ASSERT_FALSE(r.ok());
  // libcurl reports a transfer that is too slow with the same code as a time-out, so the kind is
  // kTimeout.
  EXPECT_TRUE(r.status.error().Is(ErrorKind::kTimeout)) << r.status.error().text();
  EXPECT_EQ(got, "start");
}

// A server on a raw socket that answers once with the given bytes, then closes.
class RawServer {
 public:
  explicit RawServer(std::string answer) {
    // The address below leaves the port at 0, so the system picks a free one and getsockname reads
    // it back. Listening starts before the thread, so a client can connect as soon as the
    // constructor returns.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 1);
    // The answer is copied into the thread, since the parameter is gone once the constructor
    // returns.
    thread_ = std::thread([this, answer] {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      char buf[4096];
      (void)::read(c, buf, sizeof buf);
      (void)::write(c, answer.data(), answer.size());
      ::close(c);
    });
  }
  // On Linux the shutdown wakes an accept that no client ever reached, so the join can't hang. The
  // descriptor is closed only after the join, while no thread uses it any more.
  ~RawServer() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/x"; }

 private:
  int fd_ = -1, port_ = 0;
  std::thread thread_;
};

// A body that ends by the close, with no length, can't be known to be whole.
TEST(Http, BodyWithoutLengthIsNotCompleteWhereItMatters) {
  // Neither a Content-Length nor chunked coding: only the close marks the end of the body.
  const std::string answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\npart of a file";
  RawServer a(answer);
  auto file = Do({.url = a.url(), .need_length = true});
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.status.error().text(),
            "the reply has no length and ended when the connection closed: it may be cut short");
  RawServer b(answer);
  // The same bytes are accepted when the caller doesn't ask for a length.
  auto text = Do({.url = b.url()});
  ASSERT_TRUE(text.ok()) << text.status.error().text();
  EXPECT_EQ(text.response.body, "part of a file");
  RawServer c("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nwhole");
  // The declared length sets content_length to 4, so the need_length check has nothing to object
  // to.
  auto sized = Do({.url = c.url(), .need_length = true});
  EXPECT_TRUE(sized.ok()) << sized.status.error().text();
}

}  // namespace
}  // namespace nolk::net
