// Test-only: a loopback Coolify server whose answers a test scripts with a
// function, recording each request with its full target (query included).
#pragma once

#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nolk::php::testing {

// Listens from the end of the constructor until the destructor. The handler runs on the server's
// threads, so whatever it captures must outlive the stub and not be changed during a request.
class CoolifyStub {
 public:
  struct Request {
    std::string method, target, body;
    std::multimap<std::string, std::string> headers;
  };
  using Handler = std::function<void(const Request&, httplib::Response&)>;

  explicit CoolifyStub(Handler handler) : handler_(std::move(handler)) {
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
      Request r{req.method, req.target, req.body, {}};
      for (const auto& [k, v] : req.headers) r.headers.emplace(k, v);
      Handler h;
      {
        // Records the request before answering it, so a client that has its reply will find it in
        // Requests(). The handler is copied and called after the lock is released, so a slow one
        // doesn't block Requests().
        std::lock_guard lock(mu_);
        requests_.push_back(r);
        h = handler_;
      }
      h(r, res);
    };
    server_.Get(".*", serve);
    server_.Post(".*", serve);
    // Binding before the thread starts makes the port known to Url() and lets the system pick a
    // free one.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~CoolifyStub() {
    // Stopping makes the listening call return; without it the join would wait forever.
    server_.stop();
    thread_.join();
  }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::vector<Request> Requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

  // A JSON reply.
  static void Json(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json");
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<Request> requests_;
  Handler handler_;
};

}  // namespace nolk::php::testing
