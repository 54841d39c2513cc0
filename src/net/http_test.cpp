#include "net/http.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace nolk::net {
namespace {

using namespace std::chrono_literals;

// A loopback server whose handlers the tests write.
struct Server {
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
    srv.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    srv.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1 << 20, 'x'), "application/octet-stream");
    });
    port = srv.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Server() {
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
  EXPECT_EQ(post.response.body, "POST Bearer t application/json {\"a\":1}");
  auto put = Do({.method = "PUT", .url = s.url("/echo"), .body = std::string("x")});
  ASSERT_TRUE(put.ok());
  EXPECT_EQ(put.response.body, "PUT x");
}

TEST(Http, OnlyHttpAndHttps) {
  Server s;
  auto file = Do({.url = "file:///etc/passwd"});
  ASSERT_FALSE(file.ok());
  EXPECT_EQ(file.status.error().text(), "unsupported protocol scheme \"file\"");
  auto redirected = Do({.url = s.url("/to-file")});
  EXPECT_FALSE(redirected.ok()) << "a redirect to file:// is not followed";
  EXPECT_EQ(redirected.response.body, "");
}

TEST(Http, TimeoutAndStop) {
  Server s;
  auto slow = Do({.url = s.url("/slow"), .timeout = 200ms});
  ASSERT_FALSE(slow.ok());
  EXPECT_TRUE(slow.status.error().Is(ErrorKind::kTimeout)) << slow.status.error().text();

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
                     if (total > 0) last_total = total;
                   }});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(got, 1u << 20);
  EXPECT_EQ(r.response.body, "") << "streamed pieces are not kept";
  EXPECT_EQ(last_total, 1 << 20);
  EXPECT_EQ(r.response.content_length, 1 << 20);

  auto failing = Do({.url = s.url("/big"), .on_data = [](std::string_view, const Response&) {
                       return Status(Errorf("write x: no space left on device"));
                     }});
  ASSERT_FALSE(failing.ok());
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
  auto endless = [&](int status) {
    return [&, status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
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
  EXPECT_TRUE(ok.ok()) << ok.status.error().text();
  EXPECT_EQ(ok.response.status, 200);
  EXPECT_EQ(ok.response.body, "");
  // An error's body is read, and its end is still waited for.
  auto err = Do({.url = s.url("/err-endless"), .timeout = 300ms, .body_on_error_only = true});
  EXPECT_FALSE(err.ok());
  EXPECT_TRUE(err.status.error().Is(ErrorKind::kTimeout));
  EXPECT_EQ(err.response.status, 500);
  EXPECT_EQ(err.response.body, "partial");
  {
    std::lock_guard<std::mutex> lock(mu);
    released = true;
  }
  cv.notify_all();
}

}  // namespace
}  // namespace nolk::net
