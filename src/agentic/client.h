// The HTTP client of the agent task service: list, read, claim, update and
// complete tasks with a bearer token.
//
//   auto client = agentic::NewClientFromConfig(*cfg);
//   auto task = client.GetTask(ctx, "abc123");
//   if (!task) return Wrap(task.error(), "failed to get task");
//
// Failures are operation errors named "agentic.Client.<Method>" ("request
// failed", "API error", "failed to decode response", ...). A reply outside
// 2xx gives "API error" whose cause carries the APIError's text and, as its
// code(), the HTTP status. The token is sent in a header only and appears in
// no error.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "agentic/call_context.h"
#include "agentic/config.h"
#include "agentic/types.h"
#include "errors/error.h"

namespace nolk::agentic {

// The transport's settings: one time-out per request, covering connection,
// headers and body.
struct HTTPClient {
  std::chrono::milliseconds Timeout{30000};
};

class Client {
 public:
  std::string BaseURL;
  std::string Token;
  agentic::HTTPClient HTTPClient;
  std::string AgentID;

  Result<std::vector<Task>> ListTasks(const Context& ctx, const ListOptions& opts) const;
  Result<Task> GetTask(const Context& ctx, const std::string& id) const;
  // Sends {"agent_id": ...} when AgentID is set, else no body at all.
  Result<Task> ClaimTask(const Context& ctx, const std::string& id) const;
  Status UpdateTask(const Context& ctx, const std::string& id, const TaskUpdate& update) const;
  Status CompleteTask(const Context& ctx, const std::string& id, const TaskResult& result) const;
};

// One trailing "/" of the address is removed (only one); 30-second time-out.
Client NewClient(const std::string& baseURL, const std::string& token);
// NewClient with the settings' address and token, and their agent identity.
Client NewClientFromConfig(const Config& cfg);

// The query of a list call ("limit=20&status=pending"), keys in ascending
// order; "" when no filter is set.
std::string BuildQuery(const ListOptions& opts);

// The error of a reply outside 2xx, or none for success: the service's error
// object when it has a message, else "HTTP %d: <reason>" with the body as
// details. Code is the HTTP status either way.
std::optional<APIError> CheckResponse(int status, const std::string& body);
// The standard reason phrase of an HTTP status ("Not Found"), or "".
std::string StatusText(int status);

}  // namespace nolk::agentic
