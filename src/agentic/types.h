// The records the agent task service exchanges, and their JSON forms.
//
// Replies are decoded strictly by type (a number where a text belongs is an
// error), unknown keys are ignored and JSON null counts as absent. Request
// bodies leave out their empty keys.
//
//   auto task = agentic::DecodeTask(body);
//   if (!task) return task.error();
//   std::string json = agentic::EncodeUpdate({.Status = "in_progress"});
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "errors/error.h"

namespace nolk::agentic {

// Named texts; any value is accepted and shown unchanged.
using TaskPriority = std::string;
using TaskStatus = std::string;

inline constexpr const char* kPriorityCritical = "critical";
inline constexpr const char* kPriorityHigh = "high";
inline constexpr const char* kPriorityMedium = "medium";
inline constexpr const char* kPriorityLow = "low";

inline constexpr const char* kStatusPending = "pending";
inline constexpr const char* kStatusInProgress = "in_progress";
inline constexpr const char* kStatusCompleted = "completed";
inline constexpr const char* kStatusBlocked = "blocked";

// A time from the service; unset when the reply had none (the zero time).
using Time = std::optional<std::chrono::system_clock::time_point>;

struct Task {
  std::string ID;
  std::string Title;
  std::string Description;
  TaskPriority Priority;
  TaskStatus Status;
  std::vector<std::string> Labels;
  std::vector<std::string> Files;
  Time CreatedAt;
  Time UpdatedAt;
  std::string ClaimedBy;
  Time ClaimedAt;
  std::string Project;
  std::vector<std::string> Dependencies;
  std::vector<std::string> Blockers;
};

// The filter of a list call; empty texts and lists and a Limit <= 0 set none.
struct ListOptions {
  TaskStatus Status;
  std::vector<std::string> Labels;
  TaskPriority Priority;
  int Limit = 0;
  std::string Project;
  std::string ClaimedBy;
};

struct TaskUpdate {
  TaskStatus Status;
  int Progress = 0;
  std::string Notes;
};

struct TaskResult {
  bool Success = false;
  std::string Output;
  std::vector<std::string> Artifacts;
  std::string ErrorMessage;
};

struct ClaimResponse {
  std::optional<agentic::Task> Task;
  std::string Message;
};

// The service's error object. Code is the HTTP status of the reply.
struct APIError {
  int Code = 0;
  std::string Message;
  std::string Details;
  // Message, or "Message: Details" when Details is set.
  std::string Error() const;
};

// Decoders; errors read "json: ..." and name the offending key.
Result<Task> DecodeTask(const std::string& json);
// An array of tasks; null gives an empty list.
Result<std::vector<Task>> DecodeTasks(const std::string& json);
Result<ClaimResponse> DecodeClaimResponse(const std::string& json);
Result<APIError> DecodeAPIError(const std::string& json);

// Compact JSON bodies in the key order the service documents.
Result<std::string> EncodeUpdate(const TaskUpdate& u);
Result<std::string> EncodeResult(const TaskResult& r);
std::string EncodeClaim(const std::string& agentID);

}  // namespace nolk::agentic
