/*
 * Turns JSON replies into task records and update, result and claim records into JSON bodies. Each
 * decoder parses the text once, checks the kind of the outermost value and lets the small getters
 * fill a default-built record, so whatever the reply lacks keeps its default. The first failure is
 * returned at once and the half-filled record is dropped. The encoders build an insertion-ordered
 * object and print it through one shared routine. Nothing is kept between calls.
 */
#include "agentic/types.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/rfc3339.h"

namespace nolk::agentic {
namespace {

using nlohmann::json;

Result<json> parse(const std::string& text) { return base::ParseJson(text); }

// Gives exceptions caught while encoding the same "json: " prefix that decoding errors carry.
Error jsonError(const std::exception& e) { return Error(std::string("json: ") + e.what()); }

// Names the kind found, the key and the type wanted, in that order; the getters here call it only
// for values that are present and not null.
Error typeError(const json& v, const std::string& key, const char* want) {
  return Errorf("json: cannot unmarshal {} into field {} of type {}", base::JsonKind(v), Quote(key),
                want);
}

// Each getter leaves *out alone when the key is absent or null.
Status getString(const json& obj, const std::string& key, std::string* out) {
  return base::GetJsonString(obj, key, out);
}

Status getInt(const json& obj, const std::string& key, int* out) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Ok();
  // A number written with a fraction, such as 3.0, is stored as floating point and so is refused
  // here.
  if (!it->is_number_integer()) return typeError(*it, key, "int");
  *out = it->get<int>();
  return Ok();
}

Status getStrings(const json& obj, const std::string& key, std::vector<std::string>* out) {
  return base::GetJsonStrings(obj, key, out);
}

Status getTime(const json& obj, const std::string& key, Time* out) {
  // The text is parsed in full before *out is touched, so a malformed time leaves the field unset
  // and the error names its key.
  std::string text;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return Ok();
  if (!it->is_string()) return typeError(*it, key, "time");
  auto t = base::ParseRFC3339(it->get<std::string>());
  if (!t) return Wrapf(t.error(), "json: field {}", Quote(key));
  *out = *t;
  return Ok();
}

// Expects an object; null is refused here too, so callers that tolerate null must test for it
// first. Fields are read as texts, then lists, then times, which settles the error reported when
// several are bad: a wrong "title" wins over a wrong "labels".
Result<Task> taskFrom(const json& v) {
  if (!v.is_object()) return Errorf("json: cannot unmarshal {} into a task", base::JsonKind(v));
  Task t;
  // Spelling out std::pair once fixes the element type, so the other rows can be plain braces.
  // That needs every pointer in a table to have the same type, which holds for Priority and Status
  // because they are aliases of std::string. A new field goes into the table of its type.
  for (auto [key, field] : {std::pair{"id", &t.ID},
                            {"title", &t.Title},
                            {"description", &t.Description},
                            {"priority", &t.Priority},
                            {"status", &t.Status},
                            {"claimed_by", &t.ClaimedBy},
                            {"project", &t.Project}}) {
    if (auto st = getString(v, key, field); !st) return st.error();
  }
  for (auto [key, field] : {std::pair{"labels", &t.Labels},
                            {"files", &t.Files},
                            {"dependencies", &t.Dependencies},
                            {"blockers", &t.Blockers}}) {
    if (auto st = getStrings(v, key, field); !st) return st.error();
  }
  for (auto [key, field] : {std::pair{"created_at", &t.CreatedAt},
                            {"updated_at", &t.UpdatedAt},
                            {"claimed_at", &t.ClaimedAt}}) {
    if (auto st = getTime(v, key, field); !st) return st.error();
  }
  return t;
}

// Compact, with invalid UTF-8 replaced rather than refused.
std::string dump(const nlohmann::ordered_json& j) {
  // The library's default handler throws on invalid UTF-8; the replacing one substitutes U+FFFD.
  // EncodeClaim, which catches nothing, depends on this.
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string APIError::Error() const {
  if (Details.empty()) return Message;
  return Message + ": " + Details;
}

// A bare null is an error here, unlike in the other decoders, which return an empty value for it.
Result<Task> DecodeTask(const std::string& text) {
  auto v = parse(text);
  if (!v) return v.error();
  return taskFrom(*v);
}

Result<std::vector<Task>> DecodeTasks(const std::string& text) {
  auto v = parse(text);
  if (!v) return v.error();
  // One bad element fails the whole call; tasks decoded before it are not returned.
  std::vector<Task> tasks;
  if (v->is_null()) return tasks;
  if (!v->is_array())
    return Errorf("json: cannot unmarshal {} into a list of tasks", base::JsonKind(*v));
  for (const auto& item : *v) {
    // A null element becomes a task with default fields rather than being skipped, so positions
    // and length match the reply: [null, {"id":"a"}] gives two tasks, the first with an empty ID.
    if (item.is_null()) {
      tasks.emplace_back();
      continue;
    }
    auto t = taskFrom(item);
    if (!t) return t.error();
    tasks.push_back(std::move(*t));
  }
  return tasks;
}

Result<ClaimResponse> DecodeClaimResponse(const std::string& text) {
  auto v = parse(text);
  if (!v) return v.error();
  ClaimResponse r;
  if (v->is_null()) return r;
  if (!v->is_object())
    return Errorf("json: cannot unmarshal {} into a claim response", base::JsonKind(*v));
  // An absent or null "task" leaves r.Task without a value, while {} sets it to a task with empty
  // fields; callers can tell the two apart.
  if (auto it = v->find("task"); it != v->end() && !it->is_null()) {
    auto t = taskFrom(*it);
    if (!t) return t.error();
    r.Task = std::move(*t);
  }
  if (auto st = getString(*v, "message", &r.Message); !st) return st.error();
  return r;
}

Result<APIError> DecodeAPIError(const std::string& text) {
  auto v = parse(text);
  if (!v) return v.error();
  APIError e;
  if (v->is_null()) return e;
  if (!v->is_object())
    return Errorf("json: cannot unmarshal {} into an API error", base::JsonKind(*v));
  // Code is taken from the body's own "code" key and stays 0 when the key is missing.
  if (auto st = getInt(*v, "code", &e.Code); !st) return st.error();
  if (auto st = getString(*v, "message", &e.Message); !st) return st.error();
  if (auto st = getString(*v, "details", &e.Details); !st) return st.error();
  return e;
}

Result<std::string> EncodeUpdate(const TaskUpdate& u) {
  try {
    // The ordered variant prints keys as inserted, so the order of these statements is the order
    // on the wire; plain json would sort them to notes, progress, status.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    if (!u.Status.empty()) j["status"] = u.Status;
    // Zero counts as unset, so an update with only Status "in_progress" gives
    // {"status":"in_progress"}, and an update with nothing set gives {}.
    if (u.Progress != 0) j["progress"] = u.Progress;
    if (!u.Notes.empty()) j["notes"] = u.Notes;
    return dump(j);
  } catch (const std::exception& e) {
    return jsonError(e);
  }
}

Result<std::string> EncodeResult(const TaskResult& r) {
  try {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // Written even when false, since failure has to be stated: a default result encodes as
    // {"success":false}.
    j["success"] = r.Success;
    if (!r.Output.empty()) j["output"] = r.Output;
    if (!r.Artifacts.empty()) j["artifacts"] = r.Artifacts;
    if (!r.ErrorMessage.empty()) j["error_message"] = r.ErrorMessage;
    return dump(j);
  } catch (const std::exception& e) {
    return jsonError(e);
  }
}

std::string EncodeClaim(const std::string& agentID) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["agent_id"] = agentID;
  return dump(j);
}

}  // namespace nolk::agentic
