#include "dashboard/records.h"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/rfc3339.h"

namespace nolk::dashboard {
namespace {

using json = nlohmann::json;

Error mismatch(const json& v, const std::string& field, const char* want) {
  return Errorf("json: cannot unmarshal {} into field {} of type {}", base::JsonKind(v), field,
                want);
}

// A member of obj, or nullptr when it is missing or null.
const json* member(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

// Each reader leaves the field alone when the key is missing or null.
class Reader {
 public:
  // obj is held by reference, so a Reader must not outlive the parsed document. decodeList keeps
  // that document alive for the whole walk.
  Reader(const json& obj, std::string path) : obj_(obj), path_(std::move(path)) {}

  Status Text(const char* key, std::string* out) const {
    const json* v = member(obj_, key);
    if (!v) return Ok();
    if (!v->is_string()) return mismatch(*v, field(key), "string");
    *out = v->get<std::string>();
    return Ok();
  }
  Status Int(const char* key, int64_t* out) const {
    const json* v = member(obj_, key);
    if (!v) return Ok();
    if (v->is_number_integer()) {
      *out = v->get<int64_t>();
      return Ok();
    }
    return mismatch(*v, field(key), "int");
  }
  Status Bool(const char* key, bool* out) const {
    const json* v = member(obj_, key);
    if (!v) return Ok();
    if (!v->is_boolean()) return mismatch(*v, field(key), "bool");
    *out = v->get<bool>();
    return Ok();
  }
  Status TimeAt(const char* key, Time* out) const {
    const json* v = member(obj_, key);
    if (!v) return Ok();
    if (!v->is_string()) return mismatch(*v, field(key), "time");
    auto t = base::ParseRFC3339Time(v->get<std::string>());
    if (!t) return t.error();
    *out = *t;
    return Ok();
  }
  // An object member, read by fn; fn gets a Reader of it.
  template <class Fn>
  Status Object(const char* key, Fn fn) const {
    const json* v = member(obj_, key);
    if (!v) return Ok();
    if (!v->is_object()) return mismatch(*v, field(key), "object");
    return fn(Reader(*v, field(key)));
  }
  // {"nodes": [ {...}, ... ]} under key, each node read by fn. gh itself
  // answers these connections as plain lists, so a list is taken as the
  // nodes too.
  template <class T, class Fn>
  Status Nodes(const char* key, std::vector<T>* out, Fn fn) const {
    const json* v = member(obj_, key);
    if (!v) return Ok();
    std::string path = field(key);
    const json* nodes = v;
    if (v->is_object()) {
      nodes = member(*v, "nodes");
      if (!nodes) return Ok();
      path += ".nodes";
    }
    if (!nodes->is_array()) return mismatch(*nodes, path, "list");
    out->clear();
    for (const json& node : *nodes) {
      T item{};
      if (!node.is_null()) {
        if (!node.is_object()) return mismatch(node, path, "object");
        if (auto st = fn(Reader(node, path), item); !st) return st;
      }
      out->push_back(std::move(item));
    }
    return Ok();
  }

 private:
  std::string field(const char* key) const { return path_ + "." + key; }
  const json& obj_;
  std::string path_;
};

// Shared by authors, assignees and reviewers. Its signature fits the fn of Nodes, so it can be
// passed there directly.
Status readActor(const Reader& r, Actor& a) { return r.Text("login", &a.Login); }

// Parses the answer as a list of objects and reads each with fn.
template <class T, class Fn>
Result<std::vector<T>> decodeList(std::string_view text, const char* type,
                                  const std::string& repoName, Fn fn) {
  auto parsed = base::ParseJson(text);
  if (!parsed) {
    // A failure without a position (a number such as 4e444) keeps the reader's words.
    size_t byte = static_cast<size_t>(parsed.error().code());
    if (byte == 0) return parsed.error();
    if (byte > text.size() || text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
      return Error("unexpected end of JSON input");
    }
    size_t at = byte - 1;
    return Errorf("invalid character {} at offset {} of JSON input", Quote(text.substr(at, 1)), at);
  }
  json doc = std::move(*parsed);
  std::vector<T> out;
  if (doc.is_null()) return out;
  if (!doc.is_array()) return mismatch(doc, type, "list");
  out.reserve(doc.size());
  for (const json& obj : doc) {
    T item{};
    if (!obj.is_null()) {
      if (!obj.is_object()) return mismatch(obj, type, "object");
      if (auto st = fn(Reader(obj, type), item); !st) return st.error();
    }
    item.RepoName = repoName;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

Result<std::vector<GitHubIssue>> DecodeIssues(std::string_view text, const std::string& repoName) {
  return decodeList<GitHubIssue>(
      text, "GitHubIssue", repoName, [](const Reader& r, GitHubIssue& i) -> Status {
        if (auto st = r.Int("number", &i.Number); !st) return st;
        if (auto st = r.Text("title", &i.Title); !st) return st;
        if (auto st = r.Text("state", &i.State); !st) return st;
        if (auto st = r.TimeAt("createdAt", &i.CreatedAt); !st) return st;
        // Object passes fn a Reader only, so the target is captured. Nodes creates its items
        // itself and passes them along.
        if (auto st = r.Object("author", [&](const Reader& a) { return readActor(a, i.Author); });
            !st) {
          return st;
        }
        if (auto st = r.Nodes("assignees", &i.Assignees, readActor); !st) return st;
        if (auto st =
                r.Nodes("labels", &i.Labels,
                        [](const Reader& l, Label& out) { return l.Text("name", &out.Name); });
            !st) {
          return st;
        }
        return r.Text("url", &i.URL);
      });
}

Result<std::vector<GitHubPR>> DecodePRs(std::string_view text, const std::string& repoName) {
  return decodeList<GitHubPR>(
      text, "GitHubPR", repoName, [](const Reader& r, GitHubPR& p) -> Status {
        if (auto st = r.Int("number", &p.Number); !st) return st;
        if (auto st = r.Text("title", &p.Title); !st) return st;
        if (auto st = r.Text("state", &p.State); !st) return st;
        if (auto st = r.Bool("isDraft", &p.IsDraft); !st) return st;
        if (auto st = r.TimeAt("createdAt", &p.CreatedAt); !st) return st;
        if (auto st = r.Object("author", [&](const Reader& a) { return readActor(a, p.Author); });
            !st) {
          return st;
        }
        // Null or missing leaves this empty, which WaitingForReview takes as still waiting.
        if (auto st = r.Text("reviewDecision", &p.ReviewDecision); !st) return st;
        if (auto st = r.Nodes("reviews", &p.Reviews,
                              [](const Reader& n, Review& out) -> Status {
                                if (auto st = n.Text("state", &out.State); !st) return st;
                                // Reviews nest two levels, so this Reader's path is
                                // GitHubPR.reviews.nodes.author, or GitHubPR.reviews.author for a
                                // plain list.
                                return n.Object("author", [&](const Reader& a) {
                                  return readActor(a, out.Author);
                                });
                              });
            !st) {
          return st;
        }
        return r.Text("url", &p.URL);
      });
}

Result<std::vector<WorkflowRun>> DecodeWorkflowRuns(std::string_view text,
                                                    const std::string& repoName) {
  return decodeList<WorkflowRun>(text, "WorkflowRun", repoName,
                                 [](const Reader& r, WorkflowRun& w) -> Status {
                                   if (auto st = r.Text("name", &w.Name); !st) return st;
                                   if (auto st = r.Text("status", &w.Status); !st) return st;
                                   // An empty conclusion is what sends CountRuns on to look at the
                                   // status.
                                   if (auto st = r.Text("conclusion", &w.Conclusion); !st)
                                     return st;
                                   if (auto st = r.Text("headBranch", &w.HeadBranch); !st)
                                     return st;
                                   if (auto st = r.TimeAt("createdAt", &w.CreatedAt); !st)
                                     return st;
                                   if (auto st = r.TimeAt("updatedAt", &w.UpdatedAt); !st)
                                     return st;
                                   return r.Text("url", &w.URL);
                                 });
}

bool Later(const Time& a, const Time& b) {
  if (a.Seconds != b.Seconds) return a.Seconds > b.Seconds;
  return a.Nanos > b.Nanos;
}

void SortIssues(std::vector<GitHubIssue>& issues) {
  std::stable_sort(issues.begin(), issues.end(), [](const GitHubIssue& a, const GitHubIssue& b) {
    return Later(a.CreatedAt, b.CreatedAt);
  });
}

// Narrower than the pending count of CountPRs: an unknown decision is not waiting here, yet is
// counted as pending there.
bool WaitingForReview(const GitHubPR& pr) {
  return pr.ReviewDecision.empty() || pr.ReviewDecision == "REVIEW_REQUIRED";
}

void SortPRs(std::vector<GitHubPR>& prs) {
  std::stable_sort(prs.begin(), prs.end(), [](const GitHubPR& a, const GitHubPR& b) {
    bool wa = WaitingForReview(a), wb = WaitingForReview(b);
    if (wa != wb) return wa;
    return Later(a.CreatedAt, b.CreatedAt);
  });
}

PRCounts CountPRs(const std::vector<GitHubPR>& prs) {
  PRCounts c;
  for (const auto& pr : prs) {
    if (pr.ReviewDecision == "APPROVED") {
      c.approved++;
    } else if (pr.ReviewDecision == "CHANGES_REQUESTED") {
      c.changes++;
    } else {
      c.pending++;
    }
  }
  return c;
}

CICounts CountRuns(const std::vector<WorkflowRun>& runs) {
  CICounts c;
  for (const auto& run : runs) {
    // The status is read only while there is no conclusion. Rows such as "cancelled", or an empty
    // conclusion with "waiting", add to no counter, so the three can sum to less than runs.size().
    if (run.Conclusion.empty()) {
      if (run.Status == "in_progress" || run.Status == "queued") c.pending++;
    } else if (run.Conclusion == "failure") {
      c.failing++;
    } else if (run.Conclusion == "success") {
      c.passing++;
    }
  }
  return c;
}

}  // namespace nolk::dashboard
