// The one HTTP client of nolk, over libcurl (opened on first use, see
// lazylib/lazy.h). Only http and https are spoken, also after a redirect;
// redirects stop after 10. Callers word their own errors around the cause
// this returns ("Get \"URL\": <cause>").
//
//   net::Request req{.url = base + "/api/tasks", .headers = {"Accept: application/json"},
//                    .timeout = std::chrono::seconds(30)};
//   auto r = net::Do(req);
//   if (!r.ok()) return Errorf("Get {}: {}", Quote(req.url), r.status.error().text());
//   use(r.response.status, r.response.body);
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace nolk::net {

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;              // "Name: value"; "Name:" removes a default header
  std::optional<std::string> body;               // sent with the method (POST when method is GET)
  std::chrono::milliseconds timeout{0};          // the whole transfer; 0: none
  std::chrono::milliseconds connect_timeout{0};  // 0: libcurl's default
  // Give up when fewer than low_speed_limit bytes a second arrive for
  // low_speed_time; 0: never, except that a streamed body (on_data) gets
  // the program's stall limit (StallLimit()).
  long low_speed_limit = 0;
  std::chrono::seconds low_speed_time{0};
  std::string user_agent = "nolk/0.1.0";
  bool accept_encoding = false;  // ask for and decode compressed bodies
  bool path_as_is = false;       // send the path exactly as written ("//", "%2F")
  std::stop_token stop;          // ends the transfer (ErrorKind::kCanceled)
  // Each piece of the body as it comes, with the answer so far (status,
  // content length); returning an error ends the transfer with it. Without
  // it the body is kept in Response::body.
  std::function<Status(std::string_view piece, const struct Response& so_far)> on_data;
  // Bytes of the body so far and in all (-1 when unknown), as they come.
  std::function<void(int64_t got, int64_t total)> on_progress;
  // A 2xx answer ends the transfer as soon as its headers are in, with an
  // empty body: for callers that only need to know the request was taken.
  bool body_on_error_only = false;
  // A buffered body (no on_data) larger than this ends the transfer with an
  // error naming the address; 0: 64 MiB.
  int64_t max_body = 0;
  // A 2xx body that ends by the connection closing, with no length to check
  // it against, fails: for bodies whose own format can't prove them whole
  // (files). Callers that parse the body (JSON) leave it off.
  bool need_length = false;
};

// The default cap of a buffered body.
inline constexpr int64_t kMaxBufferedBody = int64_t{64} << 20;

// A streamed transfer that brings fewer than bytes_per_second for seconds
// is given up: 1 KiB/s for 30 s, unless NOLK_NET_STALL_SECONDS names other
// seconds (for tests of a stall).
struct Stall {
  long bytes_per_second = 1024;
  std::chrono::seconds seconds{30};
};
Stall StallLimit();

struct Response {
  int status = 0;               // the final answer's status code, 0 when none came
  bool headers_done = false;    // the final answer's headers arrived
  int64_t content_length = -1;  // from the final answer's Content-Length
  bool chunked = false;         // the final answer's body came in chunks
  std::string body;
};

struct Outcome {
  Response response;
  // Ok, or why the transfer failed: curl's own text, with kind kTimeout
  // for a time-out, kCanceled for the stop token, and the on_data error as is.
  Status status;
  bool ok() const { return status.has_value(); }
};

// Runs the request to its end. A scheme other than http or https fails at
// once with "unsupported protocol scheme \"x\"".
Outcome Do(const Request& req);

// The scheme of an address in lower case ("" when it has none).
std::string Scheme(std::string_view url);

}  // namespace nolk::net
