/*
 * Compares two OpenAPI documents held as JSON and lists, as text, the changes in the revision that
 * can break a client of the base. BreakingChanges pairs the paths by shape and the operations by
 * method, and passes each pair to compareOperation, which looks at parameters, request body and
 * responses. The schemas found there go to SchemaCheck, whose rules depend on whether the client
 * sends or reads the value. Findings are appended to one shared vector, so the order of the walk
 * is the order of the report. Diff adds loading from disk and a summary.
 */
#include "sdk/diff.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

#include "sdk/openapi.h"

namespace nolk::sdk {
namespace {

using json = nlohmann::json;

// Lower case, as the keys stand in a path item. Walking this list rather than the item's own keys
// leaves out neighbours such as "parameters" and fixes the order of findings within a path.
const char* const kMethods[] = {"get",     "put",  "post",  "delete",
                                "options", "head", "patch", "trace"};

// Made on first use: nothing runs at start-up.
const json& empty() {
  static const json e = json::object();
  return e;
}

// Returns a reference into `node`, or to a shared empty object when the key is absent or null, so
// lookups can be chained without checks. The caller must keep the document alive, and where
// presence matters must also test for emptiness.
const json& member(const json& node, const char* key) {
  if (!node.is_object()) return empty();
  auto it = node.find(key);
  if (it == node.end() || it->is_null()) return empty();
  return *it;
}

bool flag(const json& node, const char* key) {
  const json& v = member(node, key);
  // A missing key yields an empty object, which is not a boolean, and so reads as false.
  return v.is_boolean() && v.get<bool>();
}

std::string upper(std::string s) {
  // toupper is undefined for negative values, which a plain char may hold; hence the cast.
  for (auto& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// "/pets/{petId}" and "/pets/{id}" are the same path to a client.
std::string pathShape(const std::string& path) {
  // Drops the text between braces but keeps the braces: "/pets/{petId}/toys" becomes
  // "/pets/{}/toys".
  std::string out;
  bool inParam = false;
  for (char c : path) {
    if (c == '{') {
      inParam = true;
      out += "{}";
    } else if (c == '}') {
      inParam = false;
    } else if (!inParam) {
      out += c;
    }
  }
  return out;
}

// The schema's type word: "type" as a text, the first non-null entry of a
// list of types, or "" when it has none.
std::string typeOf(const json& schema) {
  // For ["null", "string"] the result is "string"; in a list with several real types the first one
  // stands for the schema.
  const json& t = member(schema, "type");
  if (t.is_string()) return t.get<std::string>();
  if (t.is_array())
    for (const auto& e : t)
      if (e.is_string() && e.get<std::string>() != "null") return e.get<std::string>();
  return "";
}

// dump() would put quotes around a string, and the messages add their own.
std::string valueText(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// A set, so repeated names collapse and findings come out in name order.
std::set<std::string> requiredSet(const json& schema) {
  std::set<std::string> out;
  const json& r = member(schema, "required");
  if (r.is_array())
    for (const auto& e : r)
      if (e.is_string()) out.insert(e.get<std::string>());
  return out;
}

// Nested properties are joined with a slash: "name" below "owner" gives "owner/name".
std::string dotted(const std::string& prefix, const std::string& name) {
  return prefix.empty() ? name : prefix + "/" + name;
}

// Whether the client writes or reads the value decides what breaks it: a newly required property
// hurts a sender, while a property that is no longer guaranteed hurts a reader.
enum class Direction { kRequest, kResponse };

// Compares two schemas of one place (a parameter, a request body, a
// response) and adds the breaking changes, each prefixed with `where`.
class SchemaCheck {
 public:
  // `out` is borrowed and must outlive the checker.
  SchemaCheck(Direction dir, std::string op, std::vector<std::string>* out)
      : dir_(dir), op_(std::move(op)), out_(out) {}

  // what: how the place is named ("request parameter \"limit\" (query)",
  // "request body", "response 200"); prop: the property path below it.
  void Compare(const json& base, const json& rev, const std::string& what, const std::string& prop,
               int depth) {
    // The depth limit ends the recursion on very deep schemas. A side that is not an object, such
    // as a schema written as true, has nothing to compare.
    if (depth > 24 || !base.is_object() || !rev.is_object()) return;
    if (base.contains("$ref") || rev.contains("$ref")) return;  // a recursive schema's loop
    std::string place = prop.empty() ? what : fmt::format("property \"{}\" of the {}", prop, what);

    std::string bt = typeOf(base), rt = typeOf(rev);
    // A side without a type gives no type finding, and the comparison goes on with the other
    // keywords.
    if (!bt.empty() && !rt.empty() && bt != rt && !widening(bt, rt)) {
      add(fmt::format("type of {} changed from {} to {}", place, bt, rt));
      return;  // the rest of the schema compares apples with pears
    }

    // Applies to requests, where a client may still send the dropped value: ["a", "b"] becoming
    // ["a"] reports "b". If the revision has no enum, `re` is an empty object, not an array, so
    // lifting the restriction reports nothing.
    if (dir_ == Direction::kRequest) {
      const json& be = member(base, "enum");
      const json& re = member(rev, "enum");
      if (be.is_array() && re.is_array())
        for (const auto& v : be)
          if (std::find(re.begin(), re.end(), v) == re.end())
            add(fmt::format("enum value \"{}\" removed from {}", valueText(v), place));
    }

    const json& bp = member(base, "properties");
    const json& rp = member(rev, "properties");
    auto breq = requiredSet(base), rreq = requiredSet(rev);
    if (dir_ == Direction::kRequest) {
      for (const auto& name : rreq) {
        if (breq.count(name)) continue;
        // A read-only property belongs to responses, so a client need not send it even when it is
        // listed as required.
        if (readOnly(member(rp, name.c_str()))) continue;
        // Separates a property the client may already know and now has to send from one that is
        // new to it.
        bool existed = bp.is_object() && bp.contains(name);
        if (existed)
          add(fmt::format("request property \"{}\" of the {} became required", dotted(prop, name),
                          what));
        else
          add(fmt::format("new required request property \"{}\" in the {}", dotted(prop, name),
                          what));
      }
    } else {
      // The mirror of the request case: walks what the base promised and looks for promises the
      // revision has dropped.
      for (const auto& name : breq) {
        if (rreq.count(name)) continue;
        // Write-only properties are not expected in responses. The base schema is asked because
        // the revision may no longer have the property.
        if (writeOnly(member(bp, name.c_str()))) continue;
        bool exists = rp.is_object() && rp.contains(name);
        if (exists)
          add(fmt::format("response property \"{}\" of the {} is no longer required",
                          dotted(prop, name), what));
        else
          add(fmt::format("required response property \"{}\" removed from the {}",
                          dotted(prop, name), what));
      }
    }
    // Descends into properties present on both sides; the required checks above deal with the ones
    // that came or went. The contains test also guards rp[name], since indexing a const object
    // with a missing key is undefined.
    if (bp.is_object() && rp.is_object())
      for (const auto& [name, bs] : bp.items())
        if (rp.contains(name)) Compare(bs, rp[name], what, dotted(prop, name), depth + 1);

    // Array elements appear in the property path as a step called "items", for example
    // "tags/items".
    const json& bi = member(base, "items");
    const json& ri = member(rev, "items");
    if (bi.is_object() && ri.is_object()) Compare(bi, ri, what, dotted(prop, "items"), depth + 1);
  }

 private:
  // A client that sends integers still fits a number; one that reads
  // numbers still reads integers.
  bool widening(const std::string& from, const std::string& to) const {
    // The allowed direction flips with the reader: integer to number passes in a request and is
    // reported in a response.
    if (dir_ == Direction::kRequest) return from == "integer" && to == "number";
    return from == "number" && to == "integer";
  }
  static bool readOnly(const json& s) { return flag(s, "readOnly"); }
  static bool writeOnly(const json& s) { return flag(s, "writeOnly"); }
  void add(const std::string& text) { out_->push_back(op_ + ": " + text); }

  Direction dir_;
  std::string op_;
  std::vector<std::string>* out_;
};

struct Param {
  std::string in, name;
  // Points into the JSON document, so a Param must not outlive it.
  const json* node;
};

// The operation's parameters with the path's own, the operation's winning.
std::vector<Param> parameters(const json& pathItem, const json& op) {
  std::vector<Param> out;
  auto addFrom = [&](const json& list) {
    if (!list.is_array()) return;
    for (const auto& p : list) {
      if (!p.is_object()) continue;
      const json& in = member(p, "in");
      const json& name = member(p, "name");
      if (!in.is_string() || !name.is_string()) continue;
      Param param{in.get<std::string>(), name.get<std::string>(), &p};
      // Location and name together identify a parameter; "id" in the query and "id" in a header
      // are two different ones.
      auto it = std::find_if(out.begin(), out.end(), [&](const Param& q) {
        return q.in == param.in && q.name == param.name;
      });
      if (it != out.end())
        *it = param;
      else
        out.push_back(param);
    }
  };
  // The path's list goes first so that an operation's entry of the same identity replaces it in
  // place.
  addFrom(member(pathItem, "parameters"));
  addFrom(member(op, "parameters"));
  return out;
}

// The pointer leads into `list` and holds as long as that vector is neither changed nor destroyed.
const Param* findParam(const std::vector<Param>& list, const Param& p) {
  for (const auto& q : list)
    if (q.in == p.in && q.name == p.name) return &q;
  return nullptr;
}

// The schema of a media-type map entry (content/<type>/schema).
const json& contentSchema(const json& content, const std::string& type) {
  return member(member(content, type.c_str()), "schema");
}

void compareOperation(const std::string& opName, const json& basePath, const json& baseOp,
                      const json& revPath, const json& revOp, std::vector<std::string>* out) {
  auto add = [&](const std::string& text) { out->push_back(opName + ": " + text); };

  auto bparams = parameters(basePath, baseOp);
  auto rparams = parameters(revPath, revOp);
  SchemaCheck req(Direction::kRequest, opName, out);
  for (const auto& bp : bparams) {
    std::string what = fmt::format("request parameter \"{}\" ({})", bp.name, bp.in);
    const Param* rp = findParam(rparams, bp);
    if (!rp) {
      // A renamed path parameter is the same parameter to a client.
      if (bp.in != "path") add(what + " removed");
      continue;
    }
    if (!flag(*bp.node, "required") && flag(*rp->node, "required")) add(what + " became required");
    req.Compare(member(*bp.node, "schema"), member(*rp->node, "schema"), what, "", 0);
  }
  for (const auto& rp : rparams) {
    // The paths were paired by shape, so an unmatched path parameter is taken as a renamed one, as
    // in the loop above.
    if (findParam(bparams, rp) || rp.in == "path") continue;
    if (flag(*rp.node, "required"))
      add(fmt::format("new required request parameter \"{}\" ({})", rp.name, rp.in));
  }

  const json& bb = member(baseOp, "requestBody");
  const json& rb = member(revOp, "requestBody");
  // member() gives an empty object for a missing body, so being an object does not prove there is
  // one.
  bool baseHasBody = bb.is_object() && !bb.empty();
  bool revHasBody = rb.is_object() && !rb.empty();
  // Covers an optional body that became required and a required body where there was none. A new
  // optional body asks nothing of existing clients.
  if (revHasBody && flag(rb, "required") && (!baseHasBody || !flag(bb, "required"))) {
    add(baseHasBody ? "request body became required" : "new required request body");
  }
  if (baseHasBody && revHasBody) {
    const json& bc = member(bb, "content");
    const json& rc = member(rb, "content");
    if (bc.is_object() && rc.is_object())
      for (const auto& [type, bmedia] : bc.items()) {
        if (!rc.contains(type)) {
          add(fmt::format("media type {} removed from the request body", type));
          continue;
        }
        // The media type is named only when the base offers several and the text would otherwise
        // be ambiguous.
        std::string what = bc.size() > 1 ? fmt::format("request body ({})", type) : "request body";
        req.Compare(contentSchema(bc, type), contentSchema(rc, type), what, "", 0);
      }
  }

  const json& bres = member(baseOp, "responses");
  const json& rres = member(revOp, "responses");
  SchemaCheck res(Direction::kResponse, opName, out);
  if (bres.is_object() && rres.is_object()) {
    for (const auto& [status, bresp] : bres.items()) {
      std::string what = fmt::format("response {}", status);
      // The walk follows the base, so a status that the revision adds gives no finding.
      if (!rres.contains(status)) {
        add(fmt::format("response status {} removed", status));
        continue;
      }
      const json& bc = member(bresp, "content");
      const json& rc = member(rres[status], "content");
      if (!bc.is_object() || !rc.is_object()) continue;
      for (const auto& [type, bmedia] : bc.items()) {
        if (!rc.contains(type)) {
          add(fmt::format("media type {} removed from the {}", type, what));
          continue;
        }
        std::string w = bc.size() > 1 ? fmt::format("{} ({})", what, type) : what;
        res.Compare(contentSchema(bc, type), contentSchema(rc, type), w, "", 0);
      }
    }
  }
}

// Removing what was deprecated first is the announced way, not a break.
bool allDeprecated(const json& pathItem) {
  // Stays false when the item holds no operations; otherwise an empty item would count as
  // deprecated and its removal would go unreported.
  bool any = false;
  for (const char* m : kMethods) {
    const json& op = member(pathItem, m);
    if (!op.is_object() || op.empty()) continue;
    any = true;
    if (!flag(op, "deprecated")) return false;
  }
  return any;
}

}  // namespace

std::vector<std::string> BreakingChanges(const json& base, const json& revision) {
  std::vector<std::string> out;
  const json& bpaths = member(base, "paths");
  const json& rpaths = member(revision, "paths");
  // Maps a shape to the revision's own spelling of the path. emplace keeps the first entry when
  // two paths share a shape.
  std::map<std::string, std::string> revByShape;
  if (rpaths.is_object())
    for (const auto& [path, item] : rpaths.items()) revByShape.emplace(pathShape(path), path);

  std::vector<std::string> names;
  if (bpaths.is_object())
    for (const auto& [path, item] : bpaths.items()) names.push_back(path);
  // Fixes the order of the report by path name, whatever order the document gives.
  std::sort(names.begin(), names.end());

  for (const auto& path : names) {
    const json& bitem = bpaths[path];
    // A base path "/pets/{petId}" finds "/pets/{id}" here, since both have the shape "/pets/{}".
    auto found = revByShape.find(pathShape(path));
    if (found == revByShape.end()) {
      if (!allDeprecated(bitem)) out.push_back(fmt::format("{}: path removed", path));
      continue;
    }
    const json& ritem = rpaths[found->second];
    for (const char* m : kMethods) {
      const json& bop = member(bitem, m);
      if (!bop.is_object() || bop.empty()) continue;
      // Findings use the base's spelling of the path, the one existing clients know.
      std::string opName = upper(m) + " " + path;
      const json& rop = member(ritem, m);
      // A missing method arrives as an empty object and is treated the same as one written as {}.
      if (!rop.is_object() || rop.empty()) {
        if (!flag(bop, "deprecated")) out.push_back(opName + ": operation removed");
        continue;
      }
      compareOperation(opName, bitem, bop, ritem, rop, &out);
    }
  }
  return out;
}

Result<std::unique_ptr<DiffResult>> Diff(const std::string& basePath,
                                         const std::string& revisionPath) {
  auto base = LoadSpec(basePath);
  // The two prefixes tell which document failed; when the base cannot be loaded, the revision is
  // not tried.
  if (!base) return Wrap(base.error(), "sdk.Diff: failed to load base spec");
  auto rev = LoadSpec(revisionPath);
  if (!rev) return Wrap(rev.error(), "sdk.Diff: failed to load revision spec");
  auto r = std::make_unique<DiffResult>();
  r->Changes = BreakingChanges(*base, *rev);
  // Breaking and Summary both derive from Changes, so the three agree as long as a caller leaves
  // them alone.
  r->Breaking = !r->Changes.empty();
  r->Summary = r->Breaking ? fmt::format("{} breaking change(s) detected", r->Changes.size())
                           : "No breaking changes";
  return r;
}

}  // namespace nolk::sdk
