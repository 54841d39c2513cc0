/*
 * Turns each task operation into one HTTP exchange and its reply into a task, a status or an
 * operation error. A method checks its arguments, encodes the body and hands the request to
 * Call::run, which parses the address, sends the request and checks the status. The send step
 * refuses a bad scheme, an unencrypted remote address, a passed deadline or a malformed token
 * before any network traffic. A body that breaks off is carried beside the status, so each method
 * must look at bodyError before it decodes or reports success.
 */
#include "agentic/client.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "base/strings.h"
#include "net/http.h"
#include "net/url.h"
#include "term/printable.h"

namespace nolk::agentic {
namespace {

constexpr const char* kUserAgent = "nolk-agentic-client/1.0";

// "GET" -> "Get", as Go names the operation of a transport error.
std::string opName(const std::string& method) {
  std::string s = base::ToLower(method);
  // The cast matters: toupper is undefined for a negative char.
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// A reply whose headers arrived. The status is usable even when bodyError is set, but the body may
// then be cut short.
struct Response {
  int status = 0;
  std::string body;
  // Set when the headers arrived but reading the body failed.
  std::optional<Error> bodyError;
};

// What Go's request constructor refuses: an address that does not parse.
Result<net::URL> checkURL(const std::string& url) {
  auto u = net::ParseURL(url);
  // The address is shown redacted, since it may hold a user name and password.
  if (!u) return Errorf("parse {}: {}", Quote(net::RedactURL(url)), u.error().text());
  return u;
}

// Only http and https carry the token; anything else fails as Go's client does.
Status checkScheme(const std::string& url, const std::string& where) {
  auto sep = url.find("://");
  // An address without "://" gets the empty scheme and is refused just like "ftp".
  std::string scheme = sep == std::string::npos ? "" : base::ToLower(url.substr(0, sep));
  if (scheme != "http" && scheme != "https")
    return Errorf("{}: unsupported protocol scheme {}", where, Quote(scheme));
  return Ok();
}

// Plain http would show the token to anyone on the path: only a loopback
// address may be spoken to without TLS.
Status checkTransport(const net::URL& u, const std::string& where) {
  // Runs after checkScheme, so what is left besides https is plain http.
  if (u.scheme == "https" || net::IsLoopbackHost(u.host)) return Ok();
  return Errorf("{}: the token needs https: {} is not a loopback address", where,
                u.host.empty() ? std::string("the address") : u.host);
}

struct Request {
  std::string method;
  std::string url;
  std::optional<std::string> body;  // none: no body and no Content-Type
  // The caller ignores a successful reply's body: stop once the status is in.
  bool status_only = false;
};

// One request to the parsed address under the context's deadline and the
// client's time-out. A failure before the reply's headers is returned as the
// error; a failure while reading the body is kept in the Response.
Result<Response> send(const Context& ctx, const Client& client, const Request& req,
                      const net::URL& url) {
  std::string where = fmt::format("{} {}", opName(req.method), Quote(net::RedactURL(req.url)));
  if (auto st = checkScheme(req.url, where); !st) return st.error();
  if (auto st = checkTransport(url, where); !st) return st.error();
  // A deadline that has already passed is refused here, before a connection is tried.
  if (ctx.Expired()) return Error(where + ": context deadline exceeded", ErrorKind::kTimeout);
  // A line end in the token would start a header of its own; the error does
  // not show the token.
  if (client.Token.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    return Errorf("{}: net/http: invalid header field value for \"Authorization\"", where);

  // The shorter of the client's time-out and the context's remaining time wins, and deadlineFirst
  // records which one, for the error text. With a time-out of 30000 ms, 10 s left gives about
  // 10000 ms and true; 60 s left keeps 30000 ms and false.
  auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(client.HTTPClient.Timeout);
  bool deadlineFirst = false;
  if (auto left = ctx.Remaining()) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*left);
    // A client time-out of zero or less sets no limit of its own, so a deadline then applies
    // however far away it is.
    if (timeout.count() <= 0 || ms < timeout) {
      // Less than a millisecond left is cut to 0 by the cast, which the test above reads as no
      // limit; 1 keeps it a limit.
      timeout = std::max(ms, std::chrono::milliseconds(1));
      deadlineFirst = true;
    }
  }

  net::Request nreq{
      .method = req.method,
      .url = req.url,
      .headers = {"Authorization: Bearer " + client.Token, "Accept: application/json",
                  // A POST without a body must not announce a form.
                  req.body ? "Content-Type: application/json" : "Content-Type:", "Expect:"},
      .timeout = std::max(timeout, std::chrono::milliseconds(0)),
      .user_agent = kUserAgent,
      // The path goes out as built: escaped segments and doubled "/" included.
      .path_as_is = true,
      .body_on_error_only = req.status_only};
  // Other methods get a body even when the caller gave none: a claim without an agent posts an
  // empty one.
  if (req.method != "GET") nreq.body = req.body.value_or("");
  auto done = net::Do(nreq);
  Response r;
  r.status = done.response.status;
  r.body = std::move(done.response.body);
  if (done.ok()) return r;

  const Error& cause = done.status.error();
  bool headersDone = done.response.headers_done;
  std::string why;
  ErrorKind kind = ErrorKind::kGeneric;
  // A time-out keeps its kind, so callers can test for it with Is(). The text tells the context's
  // deadline from the client's own time-out, and for the latter whether the headers had arrived.
  if (cause.Is(ErrorKind::kTimeout)) {
    kind = ErrorKind::kTimeout;
    why = deadlineFirst
              ? "context deadline exceeded"
              : "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
    if (!deadlineFirst && headersDone) {
      why = "context deadline exceeded (Client.Timeout or context cancellation while reading body)";
    }
  } else {
    why = cause.text();
  }
  Error e(fmt::format("{}: {}", where, why), kind);
  // The final status is known and only the body failed, so the status must still reach
  // CheckResponse: a 500 whose body never ends is then reported as an API error, not as a failed
  // request. Without headers, or with an interim 1xx status, the error itself is returned.
  if (headersDone && r.status >= 200) {
    r.bodyError = e;
    return r;
  }
  return e;
}

// The service's words reach the terminal in the error's text.
Error apiError(const APIError& a) {
  return Error(term::Printable(a.Error(), term::kKeepLineBreaks), ErrorKind::kGeneric, a.Code);
}

// Steps shared by every call: the id check, the request, the status check.
struct Call {
  std::string op;
  const Client& client;
  const Context& ctx;

  // Success means only that the status was 2xx. The Response may still have bodyError set, and the
  // caller must test it.
  Result<Response> run(const Request& req) const {
    auto url = checkURL(req.url);
    if (!url) return E(op, "failed to create request", url.error());
    auto r = send(ctx, client, req, *url);
    if (!r) return E(op, "request failed", r.error());
    // The status is judged before bodyError, on whatever part of the body arrived.
    if (auto bad = CheckResponse(r->status, r->body)) return E(op, "API error", apiError(*bad));
    return r;
  }
};

// The escaping keeps an id inside one path segment: "team/a b" becomes "team%2Fa%20b", so a "/" in
// it can't reach another route.
std::string taskURL(const Client& c, const std::string& id, const char* tail = "") {
  return fmt::format("{}/api/tasks/{}{}", c.BaseURL, net::PathEscape(id), tail);
}

}  // namespace

// Only values are escaped, as the keys are fixed words. The labels are joined first and escaped as
// one value: "api" and "ui fix" give labels=api%2Cui+fix.
std::string BuildQuery(const ListOptions& o) {
  // Ascending key order: claimed_by, labels, limit, priority, project, status.
  std::vector<std::pair<std::string, std::string>> kv;
  if (!o.ClaimedBy.empty()) kv.emplace_back("claimed_by", o.ClaimedBy);
  if (!o.Labels.empty()) kv.emplace_back("labels", base::JoinStrings(o.Labels, ","));
  // Zero and negative limits count as not set.
  if (o.Limit > 0) kv.emplace_back("limit", std::to_string(o.Limit));
  if (!o.Priority.empty()) kv.emplace_back("priority", o.Priority);
  if (!o.Project.empty()) kv.emplace_back("project", o.Project);
  if (!o.Status.empty()) kv.emplace_back("status", o.Status);
  std::string q;
  for (const auto& [k, v] : kv) {
    if (!q.empty()) q += '&';
    q += k + "=" + net::QueryEscape(v);
  }
  return q;
}

// For a status not listed the result is empty, and CheckResponse's message then ends after the
// colon, as in "HTTP 599: ".
std::string StatusText(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

std::optional<APIError> CheckResponse(int status, const std::string& body) {
  // Redirects and 1xx replies count as errors too, not just 4xx and 5xx.
  if (status >= 200 && status <= 299) return std::nullopt;
  if (auto decoded = DecodeAPIError(body); decoded && !decoded->Message.empty()) {
    // The HTTP status replaces any code in the body: {"code":7,"message":"..."} in a 404 reply
    // gives Code 404.
    decoded->Code = status;
    return *decoded;
  }
  APIError e;
  e.Code = status;
  e.Message = fmt::format("HTTP {}: {}", status, StatusText(status));
  e.Details = body;
  return e;
}

Client NewClient(const std::string& baseURL, const std::string& token) {
  Client c;
  c.BaseURL = baseURL;
  // The paths added later begin with "/", so a slash left here would double it. The empty test
  // must come first, as back() on an empty string is undefined.
  if (!c.BaseURL.empty() && c.BaseURL.back() == '/') c.BaseURL.pop_back();
  c.Token = token;
  return c;
}

Client NewClientFromConfig(const Config& cfg) {
  Client c = NewClient(cfg.BaseURL, cfg.Token);
  c.AgentID = cfg.AgentID;
  return c;
}

Result<std::vector<Task>> Client::ListTasks(const Context& ctx, const ListOptions& opts) const {
  Call call{"agentic.Client.ListTasks", *this, ctx};
  std::string url = BaseURL + "/api/tasks";
  // The "?" is added only when there is a query.
  if (std::string q = BuildQuery(opts); !q.empty()) url += "?" + q;
  auto r = call.run({"GET", url, std::nullopt});
  if (!r) return r.error();
  // A 2xx reply can still have been cut short, so this comes before decoding; otherwise the real
  // cause would be hidden behind a parse error.
  if (r->bodyError) return E(call.op, "failed to decode response", *r->bodyError);
  auto tasks = DecodeTasks(r->body);
  if (!tasks) return E(call.op, "failed to decode response", tasks.error());
  return tasks;
}

Result<Task> Client::GetTask(const Context& ctx, const std::string& id) const {
  Call call{"agentic.Client.GetTask", *this, ctx};
  // An empty id would leave the address ending in "/api/tasks/", which names no task, so it is
  // refused before any request.
  if (id.empty()) return E(call.op, "task ID is required");
  auto r = call.run({"GET", taskURL(*this, id), std::nullopt});
  if (!r) return r.error();
  if (r->bodyError) return E(call.op, "failed to decode response", *r->bodyError);
  auto task = DecodeTask(r->body);
  if (!task) return E(call.op, "failed to decode response", task.error());
  return task;
}

Result<Task> Client::ClaimTask(const Context& ctx, const std::string& id) const {
  Call call{"agentic.Client.ClaimTask", *this, ctx};
  if (id.empty()) return E(call.op, "task ID is required");
  // Left unset without an agent id, which also drops the Content-Type in send.
  std::optional<std::string> body;
  if (!AgentID.empty()) body = EncodeClaim(AgentID);
  auto r = call.run({"POST", taskURL(*this, id, "/claim"), body});
  if (!r) return r.error();
  if (r->bodyError) return E(call.op, "failed to read response", *r->bodyError);
  // Two reply shapes are accepted: the task under a "task" key, or the bare task. If the first
  // decoding fails or finds no task, the same body is decoded again as a bare task, and only that
  // second error is reported.
  if (auto wrapped = DecodeClaimResponse(r->body); wrapped && wrapped->Task) {
    return std::move(*wrapped->Task);
  }
  auto task = DecodeTask(r->body);
  if (!task) return E(call.op, "failed to decode response", task.error());
  return task;
}

Status Client::UpdateTask(const Context& ctx, const std::string& id,
                          const TaskUpdate& update) const {
  Call call{"agentic.Client.UpdateTask", *this, ctx};
  if (id.empty()) return E(call.op, "task ID is required");
  // Encoding comes first, so an update that can't be written as JSON fails without a request.
  auto body = EncodeUpdate(update);
  if (!body) return E(call.op, "failed to marshal update", body.error());
  // The last argument sets status_only: nothing in a successful reply is used, so its body need
  // not be waited for.
  auto r = call.run({"PATCH", taskURL(*this, id), *body, true});
  if (!r) return r.error();
  if (r->bodyError) return E(call.op, "request failed", *r->bodyError);
  return Ok();
}

Status Client::CompleteTask(const Context& ctx, const std::string& id,
                            const TaskResult& result) const {
  Call call{"agentic.Client.CompleteTask", *this, ctx};
  if (id.empty()) return E(call.op, "task ID is required");
  // Same order as in UpdateTask: encode, send, and treat any 2xx as done without decoding the
  // reply.
  auto body = EncodeResult(result);
  if (!body) return E(call.op, "failed to marshal result", body.error());
  auto r = call.run({"POST", taskURL(*this, id, "/complete"), *body, true});
  if (!r) return r.error();
  if (r->bodyError) return E(call.op, "request failed", *r->bodyError);
  return Ok();
}

}  // namespace nolk::agentic
