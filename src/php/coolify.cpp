#include "php/coolify.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/json.h"
#include "base/paths.h"
#include "base/rfc3339.h"
#include "base/strings.h"
#include "base/unique_fd.h"
#include "net/http.h"
#include "net/url.h"
#include "php/json_text.h"

namespace nolk::php {
namespace {

// Go's zero time, 0001-01-01T00:00:00Z, in Unix seconds.
constexpr int64_t kZeroUnix = -62135596800;

// ---- .env ----

Error sysErr(std::string_view op, const std::string& path, int err) {
  return base::SysError(op, path, err);
}

// ---- HTTP ----

struct Reply {
  long status = 0;
  std::string body;
};

// "Get", "Post": the method as Go's client names it in its errors.
std::string methodWord(std::string_view method) {
  // "POST" becomes "Post". The arithmetic on the first character holds only for an ASCII letter,
  // which the two methods used here satisfy.
  std::string w = base::ToLower(method);
  if (!w.empty()) w[0] = static_cast<char>(w[0] - 'a' + 'A');
  return w;
}

Result<Reply> doRequest(const CoolifyClient& client, std::stop_token stop, std::string_view method,
                        const std::string& url, const std::string* body) {
  auto parsed = net::ParseURL(url);
  if (!parsed)
    return Wrap(Errorf("parse {}: {}", Quote(net::RedactURL(url)), parsed.error().text()),
                "failed to create request");
  const std::string& scheme = parsed->scheme;
  const std::string word = methodWord(method);
  if (scheme != "http" && scheme != "https")
    return Wrap(Errorf("{} {}: unsupported protocol scheme {}", word, Quote(net::RedactURL(url)),
                       Quote(scheme)),
                "request failed");
  // A line break would end the header and start another of the token's making.
  if (client.Token.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    return Wrap(Errorf("{} {}: net/http: invalid header field value for \"Authorization\"", word,
                       Quote(net::RedactURL(url))),
                "request failed");

  net::Request req{
      .method = std::string(method),
      .url = url,
      // Each header line is built apart so the token is never part of a message.
      .headers = {"Authorization: Bearer " + client.Token, "Content-Type: application/json",
                  "Accept: application/json", "Expect:"},
      .timeout = std::chrono::duration_cast<std::chrono::milliseconds>(client.HTTPClient.Timeout),
      .path_as_is = true,  // a ".." in an id must not climb out of its segment
      .stop = std::move(stop)};
  if (method == "POST") req.body = body ? *body : std::string();
  auto done = net::Do(req);
  if (!done.ok()) {
    const Error& cause = done.status.error();
    std::string why = cause.text();
    if (cause.Is(ErrorKind::kTimeout)) why += " (Client.Timeout exceeded)";
    return Wrap(Errorf("{} {}: {}", word, Quote(net::RedactURL(url)), why), "request failed");
  }
  Reply reply;
  reply.status = done.response.status;
  reply.body = std::move(done.response.body);
  return reply;
}

// ---- decoding ----

Error typeError(const nlohmann::ordered_json& v, std::string_view key, std::string_view want) {
  // Names the JSON kind and the field but not the value, so reply content stays out of the
  // message.
  return Errorf("json: cannot unmarshal {} into field {} of type {}", base::JsonKind(v), Quote(key),
                want);
}

// A missing or null field leaves *out as it was, which for the records here means empty. Only a
// present value of another type is an error.
Status readText(const nlohmann::ordered_json& obj, std::string_view key, std::string* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Ok();
  if (!it->is_string()) return typeError(*it, key, "string");
  *out = it->get<std::string>();
  return Ok();
}

// Follows the same rules as readText, but a string that isn't a valid time also fails, and *out is
// untouched on failure.
Status readTime(const nlohmann::ordered_json& obj, std::string_view key, Timestamp* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Ok();
  if (!it->is_string()) return typeError(*it, key, "time");
  auto t = Timestamp::Parse(it->get<std::string>());
  if (!t) return t.error();
  *out = *t;
  return Ok();
}

// A null document gives an empty record, while any other non-object is an error. Keys not read
// here are ignored.
Result<CoolifyDeployment> deploymentFrom(const nlohmann::ordered_json& v) {
  CoolifyDeployment d;
  if (v.is_null()) return d;
  if (!v.is_object()) return typeError(v, "", "deployment");
  Status st = readText(v, "id", &d.ID);
  // Each step runs only while the ones before succeeded, so st holds the first failure.
  if (st) st = readText(v, "status", &d.Status);
  if (st) st = readText(v, "commit_sha", &d.CommitSHA);
  if (st) st = readText(v, "commit_message", &d.CommitMsg);
  if (st) st = readText(v, "branch", &d.Branch);
  if (st) st = readTime(v, "created_at", &d.CreatedAt);
  if (st) st = readTime(v, "finished_at", &d.FinishedAt);
  if (st) st = readText(v, "log", &d.Log);
  if (st) st = readText(v, "deployed_url", &d.DeployedURL);
  if (!st) return st.error();
  return d;
}

Result<nlohmann::ordered_json> parseBody(std::string_view body) {
  // A blank body gets its own error instead of the parser's. TriggerDeploy and Rollback turn it
  // into a placeholder, the reading calls report it.
  if (base::TrimSpace(body).empty()) return Error("EOF");
  return ParseJSON(body);
}

// The fallback record of a trigger whose reply can't be read.
CoolifyDeployment placeholder(std::string status) {
  CoolifyDeployment d;
  d.Status = std::move(status);
  d.CreatedAt = Timestamp::Now();
  return d;
}

// For calls that start work, where the server may answer before the work is done. Reading calls
// accept 200 alone.
bool accepted(long status) { return status == 200 || status == 201 || status == 202; }

}  // namespace

// ---- Timestamp ----

std::string Timestamp::RFC3339() const {
  using namespace std::chrono;
  const sys_seconds local{seconds(unix_seconds + offset_seconds)};
  const auto day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss hms{local - day};
  std::string out =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  if (offset_seconds == 0) return out + "Z";
  int off = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  return out +
         fmt::format("{}{:02}:{:02}", offset_seconds < 0 ? '-' : '+', off / 3600, (off / 60) % 60);
}

double Timestamp::Since(const Timestamp& other) const {
  // Both sides count from the same UTC epoch, so differing offsets don't matter. The nanosecond
  // part may be negative and then corrects the whole seconds.
  return static_cast<double>(unix_seconds - other.unix_seconds) +
         static_cast<double>(nanos - other.nanos) / 1e9;
}

Result<Timestamp> Timestamp::Parse(std::string_view s) {
  auto parsed = base::ParseRFC3339Time(s);
  if (!parsed) return parsed.error();
  Timestamp t;
  t.unix_seconds = parsed->Seconds.time_since_epoch().count();
  t.nanos = parsed->Nanos;
  t.offset_seconds = static_cast<int32_t>(parsed->Offset.count());
  t.set = !(t.unix_seconds == kZeroUnix && t.nanos == 0);
  return t;
}

Timestamp Timestamp::Now() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm {};
  time_t secs = ts.tv_sec;
  ::localtime_r(&secs, &tm);
  Timestamp t;
  t.unix_seconds = ts.tv_sec;
  t.nanos = static_cast<int32_t>(ts.tv_nsec);
  // The local zone's offset at this very moment, daylight saving included.
  t.offset_seconds = static_cast<int32_t>(tm.tm_gmtoff);
  t.set = true;
  return t;
}

// ---- settings ----

namespace internal {

Result<CoolifyConfig> validateCoolifyConfig(CoolifyConfig config) {
  // The address is checked first, so when both are missing the error names COOLIFY_URL.
  if (config.URL.empty()) return Error("COOLIFY_URL is not set");
  if (config.Token.empty()) return Error("COOLIFY_TOKEN is not set");
  return config;
}

Error parseError(long status, const std::string& body) {
  auto doc = ParseJSON(body);
  // A null document passes this test with both texts empty and so ends at the raw body, like text
  // that isn't JSON.
  if (doc && (doc->is_object() || doc->is_null())) {
    std::string message, error;
    bool ok = true;
    if (doc->is_object())
      ok = readText(*doc, "message", &message) && readText(*doc, "error", &error);
    // An empty "message" counts as absent and lets "error" speak. If a field that was read has the
    // wrong type, neither is used and the whole body is shown.
    if (ok && !message.empty()) return Errorf("API error ({}): {}", status, message);
    if (ok && !error.empty()) return Errorf("API error ({}): {}", status, error);
  }
  return Errorf("API error ({}): {}", status, body);
}

Result<CoolifyDeployment> decodeDeployment(std::string_view body) {
  auto doc = parseBody(body);
  if (!doc) return doc.error();
  return deploymentFrom(*doc);
}

}  // namespace internal

Result<CoolifyConfig> LoadCoolifyConfig(const std::string& dir) {
  return LoadCoolifyConfigFromFile(base::Join({dir, ".env"}));
}

Result<CoolifyConfig> LoadCoolifyConfigFromFile(const std::string& path) {
  CoolifyConfig cfg;
  cfg.URL = base::Getenv("COOLIFY_URL");
  cfg.Token = base::Getenv("COOLIFY_TOKEN");
  cfg.AppID = base::Getenv("COOLIFY_APP_ID");
  cfg.StagingAppID = base::Getenv("COOLIFY_STAGING_APP_ID");

  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd && errno != ENOENT)
    return Wrap(sysErr("open", path, errno), "failed to open .env file");
  if (fd) {
    std::string text;
    char buf[8192];
    for (;;) {
      ssize_t n = ::read(fd.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Wrap(sysErr("read", path, errno), "failed to read .env file");
      if (n == 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    fd.reset();

    for (const auto& piece : base::Split(text, "\n")) {
      std::string line = base::TrimSpace(piece);
      if (line.empty() || line[0] == '#') continue;
      auto eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = base::TrimSpace(line.substr(0, eq));
      std::string value = base::TrimSpace(line.substr(eq + 1));
      value = base::TrimRight(base::TrimLeft(value, "\"'"), "\"'");
      std::string* field = key == "COOLIFY_URL"              ? &cfg.URL
                           : key == "COOLIFY_TOKEN"          ? &cfg.Token
                           : key == "COOLIFY_APP_ID"         ? &cfg.AppID
                           : key == "COOLIFY_STAGING_APP_ID" ? &cfg.StagingAppID
                                                             : nullptr;
      if (field != nullptr && field->empty()) *field = value;
    }
  }
  return internal::validateCoolifyConfig(std::move(cfg));
}

// ---- client ----

CoolifyClient::CoolifyClient(std::string baseURL, std::string token)
    : BaseURL(std::move(baseURL)), Token(std::move(token)) {
  if (!BaseURL.empty() && BaseURL.back() == '/') BaseURL.pop_back();
}

Result<CoolifyDeployment> CoolifyClient::TriggerDeploy(std::stop_token stop,
                                                       const std::string& appID, bool force) const {
  std::string url = fmt::format("{}/api/v1/applications/{}/deploy", BaseURL, appID);
  std::string body = force ? R"({"force":true})" : "{}";
  auto reply = doRequest(*this, std::move(stop), "POST", url, &body);
  if (!reply) return reply.error();
  if (!accepted(reply->status)) return internal::parseError(reply->status, reply->body);
  auto d = internal::decodeDeployment(reply->body);
  // The server has already accepted the deployment, so an unreadable reply isn't reported as a
  // failure, which could lead the caller to start it twice.
  if (!d) return placeholder("queued");
  return d;
}

Result<CoolifyDeployment> CoolifyClient::GetDeployment(std::stop_token stop,
                                                       const std::string& appID,
                                                       const std::string& deploymentID) const {
  std::string url = fmt::format("{}/api/v1/applications/{}/deployments/{}", BaseURL, appID,
                                net::PathEscape(deploymentID));
  auto reply = doRequest(*this, std::move(stop), "GET", url, nullptr);
  if (!reply) return reply.error();
  if (reply->status != 200) return internal::parseError(reply->status, reply->body);
  auto d = internal::decodeDeployment(reply->body);
  if (!d) return Wrap(d.error(), "failed to decode response");
  return d;
}

Result<std::vector<CoolifyDeployment>> CoolifyClient::ListDeployments(std::stop_token stop,
                                                                      const std::string& appID,
                                                                      int limit) const {
  std::string url = fmt::format("{}/api/v1/applications/{}/deployments", BaseURL, appID);
  // Zero and negative limits leave the parameter out, so the server's own default applies.
  if (limit > 0) url = fmt::format("{}?limit={}", url, limit);
  auto reply = doRequest(*this, std::move(stop), "GET", url, nullptr);
  if (!reply) return reply.error();
  if (reply->status != 200) return internal::parseError(reply->status, reply->body);
  auto doc = parseBody(reply->body);
  if (!doc) return Wrap(doc.error(), "failed to decode response");
  std::vector<CoolifyDeployment> out;
  // A null reply is taken as an empty list.
  if (doc->is_null()) return out;
  if (!doc->is_array())
    return Wrap(typeError(*doc, "", "[]deployment"), "failed to decode response");
  for (const auto& item : *doc) {
    // One undecodable entry fails the whole call; no partial list is returned.
    auto d = deploymentFrom(item);
    if (!d) return Wrap(d.error(), "failed to decode response");
    out.push_back(std::move(*d));
  }
  return out;
}

Result<CoolifyDeployment> CoolifyClient::Rollback(std::stop_token stop, const std::string& appID,
                                                  const std::string& deploymentID) const {
  std::string url = fmt::format("{}/api/v1/applications/{}/rollback", BaseURL, appID);
  // The id is encoded as a JSON string, so quotes or backslashes in it can't break the body.
  std::string body = "{\"deployment_id\":" + EncodeJSONString(deploymentID) + "}";
  auto reply = doRequest(*this, std::move(stop), "POST", url, &body);
  if (!reply) return reply.error();
  if (!accepted(reply->status)) return internal::parseError(reply->status, reply->body);
  auto d = internal::decodeDeployment(reply->body);
  if (!d) return placeholder("rolling_back");
  return d;
}

Result<CoolifyApp> CoolifyClient::GetApp(std::stop_token stop, const std::string& appID) const {
  std::string url = fmt::format("{}/api/v1/applications/{}", BaseURL, appID);
  auto reply = doRequest(*this, std::move(stop), "GET", url, nullptr);
  if (!reply) return reply.error();
  if (reply->status != 200) return internal::parseError(reply->status, reply->body);
  auto doc = parseBody(reply->body);
  if (!doc) return Wrap(doc.error(), "failed to decode response");
  CoolifyApp app;
  // As with deployments, null gives an empty record instead of an error.
  if (doc->is_null()) return app;
  if (!doc->is_object()) return Wrap(typeError(*doc, "", "app"), "failed to decode response");
  Status st = readText(*doc, "id", &app.ID);
  if (st) st = readText(*doc, "name", &app.Name);
  if (st) st = readText(*doc, "fqdn", &app.FQDN);
  if (st) st = readText(*doc, "status", &app.Status);
  if (st) st = readText(*doc, "repository", &app.Repository);
  if (st) st = readText(*doc, "branch", &app.Branch);
  if (st) st = readText(*doc, "environment", &app.Environment);
  if (!st) return Wrap(st.error(), "failed to decode response");
  return app;
}

}  // namespace nolk::php
