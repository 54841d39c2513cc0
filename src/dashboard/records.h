// The records of the hosting dashboards (issues, reviews, ci), decoded from
// gh's JSON answers, and what the dashboards do with them: ordering and
// counting. Printing is the command layer's.
//
//   auto issues = dashboard::DecodeIssues(answer, "core-php");
//   if (!issues) return issues.error();     // the decoder's error
//   dashboard::SortIssues(*issues);          // newest first
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/rfc3339.h"
#include "errors/error.h"

namespace nolk::dashboard {

// An instant as gh wrote it, for any four-digit year (the clock's 64-bit
// nanoseconds reach only the years 1678 to 2262).
using Time = base::RFC3339Time;

// The time of a record whose answer had none: 0001-01-01T00:00:00Z, before
// every time gh can write, as a missing time reads in Go.
inline constexpr Time kNoTime{
    std::chrono::sys_seconds(std::chrono::sys_days(std::chrono::year(1) / 1 / 1))};

// Whether a is a later instant than b (the offsets they were written in
// don't count).
bool Later(const Time& a, const Time& b);

// A user as gh names one.
struct Actor {
  std::string Login;  // json: login
};

struct Label {
  std::string Name;  // json: name
};

struct Review {
  std::string State;  // json: state
  Actor Author;       // json: author
};

struct GitHubIssue {
  int64_t Number = 0;            // json: number
  std::string Title;             // json: title
  std::string State;             // json: state
  Time CreatedAt = kNoTime;      // json: createdAt
  Actor Author;                  // json: author
  std::vector<Actor> Assignees;  // json: assignees.nodes
  std::vector<Label> Labels;     // json: labels.nodes
  std::string URL;               // json: url
  std::string RepoName;          // the registry's name, never from JSON
};

struct GitHubPR {
  int64_t Number = 0;           // json: number
  std::string Title;            // json: title
  std::string State;            // json: state
  bool IsDraft = false;         // json: isDraft
  Time CreatedAt = kNoTime;     // json: createdAt
  Actor Author;                 // json: author
  std::string ReviewDecision;   // json: reviewDecision
  std::vector<Review> Reviews;  // json: reviews.nodes
  std::string URL;              // json: url
  std::string RepoName;
};

struct WorkflowRun {
  std::string Name;        // json: name
  std::string Status;      // json: status
  std::string Conclusion;  // json: conclusion
  std::string HeadBranch;  // json: headBranch
  Time CreatedAt = kNoTime;  // json: createdAt
  Time UpdatedAt = kNoTime;  // json: updatedAt
  std::string URL;         // json: url
  std::string RepoName;
};

// Decode one JSON list of objects. Unknown keys are ignored; missing keys and
// null leave the zero value; a value of the wrong kind fails the whole list.
// Every record gets repoName.
Result<std::vector<GitHubIssue>> DecodeIssues(std::string_view json, const std::string& repoName);
Result<std::vector<GitHubPR>> DecodePRs(std::string_view json, const std::string& repoName);
Result<std::vector<WorkflowRun>> DecodeWorkflowRuns(std::string_view json,
                                                    const std::string& repoName);

// Newest first by instant; equal times keep no particular order.
void SortIssues(std::vector<GitHubIssue>& issues);

// Empty or "REVIEW_REQUIRED".
bool WaitingForReview(const GitHubPR& pr);
// Those waiting for review first, newest first within each group.
void SortPRs(std::vector<GitHubPR>& prs);

struct PRCounts {
  int pending = 0, approved = 0, changes = 0;
};
// "APPROVED", "CHANGES_REQUESTED", and everything else as pending.
PRCounts CountPRs(const std::vector<GitHubPR>& prs);

struct CICounts {
  int passing = 0, failing = 0, pending = 0;
};
// Over the rows: "success", "failure", and no conclusion with the status
// "in_progress" or "queued" as pending; anything else counts nowhere.
CICounts CountRuns(const std::vector<WorkflowRun>& runs);

}  // namespace nolk::dashboard
