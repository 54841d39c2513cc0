/*
 * Compares two API descriptions and lists what changed between them as findings with a rule id, a
 * level and a text. A Checker goes through the base's paths, operations and webhooks and hands the
 * schemas it meets to compareRoot, which walks pairs of base and revision nodes breadth first.
 * What a pair shows by itself is worked out once, cached in infos_, and rendered again for the
 * places that reach it. The members op_ and quiet_ are set around an operation and reset after it,
 * because emit reads them for the text and the level. Compare returns all findings,
 * BreakingChanges keeps the errors, and Diff loads both files first.
 */
#include "sdk/diff.h"

#include <fmt/args.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "sdk/rules.h"

namespace nolk::sdk {
namespace {

using json = nlohmann::json;

// The keys of a path item that hold operations; others, such as `parameters`, are not taken for
// one. The order here is also the order of the findings within a path.
const char* const kMethods[] = {"get",     "put",  "post",  "delete",
                                "options", "head", "patch", "trace"};

// Made on first use: nothing runs at start-up.
const json& empty() {
  // There is one such object, and its address matters: compareRoot tells an absent schema from a
  // written `{}` by comparing pointers with it. Returning a fresh object would break that, and
  // would leave dangling references.
  static const json e = json::object();
  return e;
}

// A member of an object with its references followed; empty when absent.
const json& at(const Spec& s, const json& node, const std::string& key) {
  // Both the node and the member found may be references, so Deref runs on each. A node that is no
  // object gives the empty object too, which lets calls be chained without checks. The result is a
  // reference, not a copy.
  const json& n = s.Deref(node);
  if (!n.is_object()) return empty();
  auto it = n.find(key);
  if (it == n.end() || it->is_null()) return empty();
  return s.Deref(*it);
}

// Needed beside at(), which answers with an empty object both for a missing member and for one
// written as `{}`. Here `{}` and `false` count as present, and null as absent.
bool has(const Spec& s, const json& node, const std::string& key) {
  const json& n = s.Deref(node);
  return n.is_object() && n.contains(key) && !n[key].is_null();
}

// Only a JSON true counts; a number or the text "true" gives false. compareLimits relies on this
// to tell the boolean form of `exclusiveMinimum` from the numeric one.
bool flag(const Spec& s, const json& node, const std::string& key) {
  const json& v = at(s, node, key);
  return v.is_boolean() && v.get<bool>();
}

std::string upper(std::string s) {
  // toupper is undefined for negative values other than EOF, and a plain char may be negative,
  // hence the cast.
  for (auto& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

// "/pets/{petId}" and "/pets/{id}" are the same path to a client.
std::string pathShape(const std::string& path) {
  // The opening brace writes "{}" at once and the name is then skipped up to the closing one:
  // "/pets/{petId}/toys" becomes "/pets/{}/toys". After a brace that is not closed, the rest of
  // the path is dropped.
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

// The position of a path parameter among the path's parameters, or -1.
int pathParamIndex(const std::string& path, const std::string& name) {
  // Counts opening braces: in "/a/{x}/b/{y}", "x" gives 0 and "y" gives 1. The search ends at a
  // brace that is not closed, so names after it give -1.
  int index = 0;
  for (size_t i = path.find('{'); i != std::string::npos; i = path.find('{', i + 1), ++index) {
    auto end = path.find('}', i);
    if (end == std::string::npos) break;
    if (path.compare(i + 1, end - i - 1, name) == 0) return index;
  }
  return -1;
}

std::string valueText(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }
// For enum values, where the string "5" and the number 5 may both occur: strings go through Quote,
// while other values are written as JSON.
std::string quoted(const json& v) { return v.is_string() ? Quote(v.get<std::string>()) : v.dump(); }

// The empty prefix stands for the root of a walk, so a first step has no leading slash: "" and
// "owner" give "owner", then "owner" and "name" give "owner/name".
std::string joinPath(const std::string& prefix, const std::string& name) {
  return prefix.empty() ? name : prefix + "/" + name;
}

// Annotations only: a member that says nothing about the values.
bool annotationOnly(const json& schema) {
  static const std::set<std::string> kAnnotations = {
      "description", "title",        "example", "examples", "deprecated", "readOnly",
      "writeOnly",   "externalDocs", "xml",     "$comment", "default"};
  // A boolean schema such as `false` can restrict values, so it is not an annotation. An empty
  // object passes the loop and returns true, as it restricts nothing.
  if (!schema.is_object()) return false;
  for (const auto& [k, v] : schema.items())
    if (!kAnnotations.count(k) && k.rfind("x-", 0) != 0) return false;
  return true;
}

// Where a schema sits: a parameter, a request or response body, a header.
enum class Kind { kParameter, kBody, kHeader };

// The side decides which rules apply and how a widening or narrowing is judged. The kind only
// picks the prefix of the rule id, and `what` only appears in the text.
struct Place {
  Side side;
  Kind kind;
  std::string what;  // "request body", "request parameter \"q\" (query)"
};

// Joins place and change into the reported id: "type-changed" on a property of a response body
// becomes "response-property-type-changed", and at the root of that body
// "response-body-type-changed".
std::string ruleId(const Place& p, bool property, const char* suffix) {
  std::string prefix;
  if (p.side == Side::kRequest)
    prefix = p.kind == Kind::kParameter
                 ? (property ? "request-parameter-property" : "request-parameter")
                 : (property ? "request-property" : "request-body");
  else
    prefix = p.kind == Kind::kHeader ? (property ? "response-header-property" : "response-header")
                                     : (property ? "response-property" : "response-body");
  // This one id does not follow the pattern, so the prefix built above is dropped. The string_view
  // makes the test compare characters rather than the two pointers.
  if (std::string_view(suffix) == "new-required-property")
    return p.side == Side::kRequest ? "new-required-request-property"
                                    : "new-required-response-property";
  return prefix + "-" + suffix;
}

// The finder of one comparison: keeps the findings in order and the
// operation they belong to.
class Checker {
 public:
  Checker(const Spec& base, const Spec& rev) : b_(base), r_(rev) {}

  // Findings keep the order of these calls, paths before webhooks. The list is moved out, so a
  // Checker serves one run.
  std::vector<Finding> Run() {
    comparePaths();
    compareWebhooks();
    return std::move(out_);
  }

 private:
  using Fields = std::map<std::string, std::string>;

  void emit(const char* id, const std::string& ruleIdText, const Fields& fields) {
    // `id` finds the rule, with its text and level, while ruleIdText is what the finding reports.
    // They are equal for findings on operations; for schemas the first is the bare suffix and the
    // second carries the prefix of the place.
    const Rule& rule = RuleById(id);
    fmt::dynamic_format_arg_store<fmt::format_context> args;
    for (const auto& [k, v] : fields) args.push_back(fmt::arg(k.c_str(), v));
    std::string text;
    // fmt throws when a rule text names a field that was not passed. The finding then keeps the
    // raw template, so a mismatch between table and caller does not lose it or end the run.
    try {
      text = fmt::vformat(rule.text, args);
    } catch (const fmt::format_error&) {
      text = rule.text;
    }
    // In quiet mode the rule's own level is ignored. The finding stays in the list as information,
    // and BreakingChanges leaves it out.
    Level level = quiet_ ? Level::kInfo : rule.level;
    out_.push_back({ruleIdText, level, op_.empty() ? text : op_ + ": " + text});
  }
  void emitOp(const char* id, const Fields& fields = {}) { emit(id, id, fields); }

  // ---- paths and operations ----

  void comparePaths() {
    const json& bpaths = at(b_, b_.Root(), "paths");
    const json& rpaths = at(r_, r_.Root(), "paths");
    std::vector<std::string> names;
    if (bpaths.is_object())
      for (const auto& [path, item] : bpaths.items()) names.push_back(path);
    std::sort(names.begin(), names.end());

    // The exact path first; a path that differs only in its parameter names
    // stands in for a missing one, each revision path for one base path.
    std::map<std::string, std::string> match;
    // Revision paths already matched. With "/a/{x}" and "/a/{y}" in the base and only "/a/{y}" in
    // the revision, the exact pass claims "/a/{y}", so "/a/{x}" finds no partner and is reported
    // as removed.
    std::set<std::string> taken;
    if (rpaths.is_object())
      for (const auto& p : names)
        if (rpaths.contains(p)) {
          match[p] = p;
          taken.insert(p);
        }
    for (const auto& p : names) {
      if (match.count(p) || !rpaths.is_object()) continue;
      for (const auto& [rp, item] : rpaths.items())
        if (!taken.count(rp) && !bpaths.contains(rp) && pathShape(rp) == pathShape(p)) {
          match[p] = rp;
          taken.insert(rp);
          break;
        }
    }

    for (const auto& path : names) {
      const json& bitem = b_.Deref(bpaths[path]);
      auto found = match.find(path);
      if (found == match.end()) {
        pathRemoved(path, bitem);
        continue;
      }
      const json& ritem = r_.Deref(rpaths[found->second]);
      // Only methods of the base are looked up, so an operation or path new in the revision gives
      // no finding. An empty operation object is treated like a missing one on both sides.
      for (const char* m : kMethods) {
        const json& bop = at(b_, bitem, m);
        if (!bop.is_object() || bop.empty()) continue;
        // The text uses the base's spelling of the path, also when the revision renamed its
        // parameters, so readers see the name they already know.
        op_ = upper(m) + " " + path;
        const json& rop = at(r_, ritem, m);
        if (!rop.is_object() || rop.empty()) {
          operationRemoved(bop, "api-removed-without-deprecation");
        } else {
          compareOperation(path, bitem, bop, found->second, ritem, rop);
        }
        op_.clear();
      }
    }
  }

  // Deprecated operations are judged one by one by their sunset date, while the others share a
  // single finding on the path. If GET was deprecated and POST was not, GET gets its own line and
  // the path gets one for POST. A path without operations gives nothing.
  void pathRemoved(const std::string& path, const json& item) {
    bool allowed = true;
    for (const char* m : kMethods) {
      const json& op = at(b_, item, m);
      if (!op.is_object() || op.empty()) continue;
      op_ = upper(m) + " " + path;
      if (!flag(b_, op, "deprecated"))
        allowed = false;
      else
        operationRemoved(op, nullptr);
      op_.clear();
    }
    if (!allowed) {
      op_ = path;
      emitOp("api-path-removed-without-deprecation");
      op_.clear();
    }
  }

  // A removed operation breaks clients unless it was deprecated first and
  // its sunset date, when it names one, has passed.
  void operationRemoved(const json& op, const char* undeprecatedRule) {
    // The base decides, as the revision no longer has the operation. The flag must be reset at the
    // end of this function, or it would lower the level of later findings, so do not add an early
    // return in between.
    quiet_ = stability(op) <= 1;
    if (!flag(b_, op, "deprecated")) {
      if (undeprecatedRule) emitOp(undeprecatedRule);
    } else if (has(b_, op, "x-sunset")) {
      std::string date = valueText(at(b_, op, "x-sunset"));
      auto when = parseDate(date);
      // The order matters, since a date that did not parse has nothing to compare. A sunset equal
      // to today counts as passed, because only a later day is "before sunset".
      if (!when)
        emitOp("api-sunset-date-invalid", {{"date", date}});
      else if (*when > today())
        emitOp("api-removed-before-sunset", {{"date", date}});
      else
        emitOp("api-removed-after-deprecation");
    } else {
      emitOp("api-removed-after-deprecation");
    }
    quiet_ = false;
  }

  static std::optional<std::chrono::sys_days> parseDate(const std::string& s) {
    // Takes a plain ten-character date, or one followed by T and a time, which is ignored. sscanf
    // returns 3 for the first form and 4 when something follows, so fewer than 3 means that a part
    // of the date is missing.
    int y = 0;
    unsigned m = 0, d = 0;
    char tail = 0;
    if (s.size() < 10 || std::sscanf(s.c_str(), "%4d-%2u-%2u%c", &y, &m, &d, &tail) < 3)
      return std::nullopt;
    if (s.size() > 10 && s[10] != 'T' && s[10] != 't') return std::nullopt;
    std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m),
                                    std::chrono::day(d)};
    // sscanf accepts a month of 13 or a 30th of February; ok() rejects them before the conversion
    // to a day count.
    if (!ymd.ok()) return std::nullopt;
    return std::chrono::sys_days(ymd);
  }

  // The current day in UTC, cut down to whole days so that it compares directly with the result of
  // parseDate.
  static std::chrono::sys_days today() {
    return std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  }

  // draft 0, alpha 1, beta 2, stable (or none) 3.
  int stability(const json& op) const {
    // Reads the base only. For the revision, compareOperation calls levelOf with the other spec.
    const json& v = at(b_, op, "x-stability-level");
    return levelOf(v);
  }
  // The index must lie between 0 and 3, the range that levelOf returns, and the names must keep
  // the same order as its numbers.
  static const char* levelName(int level) {
    static const char* const kNames[] = {"draft", "alpha", "beta", "stable"};
    return kNames[level];
  }
  static int levelOf(const json& v) {
    // A missing or unknown level counts as stable, so a misspelt word does not quieten the
    // findings of an operation.
    if (!v.is_string()) return 3;
    const std::string& s = v.get_ref<const std::string&>();
    if (s == "draft") return 0;
    if (s == "alpha") return 1;
    if (s == "beta") return 2;
    return 3;
  }

  // `node` points at the parameter after its reference was followed, inside the loaded spec. Its
  // address also serves as identity in the `matched` set of compareOperation.
  struct Param {
    std::string in, name;
    const json* node;
  };

  // The operation's parameters with the path's own, the operation's winning.
  static std::vector<Param> parameters(const Spec& s, const json& pathItem, const json& op) {
    std::vector<Param> out;
    auto addFrom = [&](const json& list) {
      if (!list.is_array()) return;
      for (const auto& raw : list) {
        const json& p = s.Deref(raw);
        const json& in = at(s, p, "in");
        const json& name = at(s, p, "name");
        if (!in.is_string() || !name.is_string()) continue;
        Param param{in.get<std::string>(), name.get<std::string>(), &p};
        // The pair of location and name identifies a parameter, so "id" in the path and "id" in
        // the query are two. A repeat replaces the earlier entry in place, which is how a later
        // list wins without changing the order.
        auto it = std::find_if(out.begin(), out.end(), [&](const Param& q) {
          return q.in == param.in && q.name == param.name;
        });
        if (it != out.end())
          *it = param;
        else
          out.push_back(param);
      }
    };
    // The path's list must be added first, since the one added later overrides. A `q` that is
    // optional on the path and required on the operation ends up once, as required.
    addFrom(at(s, pathItem, "parameters"));
    addFrom(at(s, op, "parameters"));
    return out;
  }

  void compareOperation(const std::string& bpath, const json& bitem, const json& bop,
                        const std::string& rpath, const json& ritem, const json& rop) {
    // Set before the first finding below, so a step from alpha to draft is quiet too, while one
    // from beta to alpha keeps the rule's level because the base was beta.
    int bs = stability(bop), rs = levelOf(at(r_, rop, "x-stability-level"));
    // Findings on an operation that promised nothing yet are not breaking.
    quiet_ = bs <= 1;
    if (rs < bs)
      emitOp("api-stability-decreased", {{"from", levelName(bs)}, {"to", levelName(rs)}});

    auto bparams = parameters(b_, bitem, bop);
    auto rparams = parameters(r_, ritem, rop);
    std::set<const json*> matched;
    for (const auto& bp : bparams) {
      const Param* rp = nullptr;
      for (const auto& q : rparams)
        if (q.in == bp.in && q.name == bp.name) rp = &q;
      if (!rp && bp.in == "path") {
        // A path parameter renamed with its path is the same parameter.
        int idx = pathParamIndex(bpath, bp.name);
        for (const auto& q : rparams)
          if (q.in == "path" && idx >= 0 && pathParamIndex(rpath, q.name) == idx) rp = &q;
      }
      Fields f{{"name", bp.name}, {"in", bp.in}};
      // A path parameter without a partner is skipped rather than reported, as the path comparison
      // deals with paths that differ. For the other locations, whether the base required it picks
      // the rule.
      if (!rp) {
        if (bp.in == "path") continue;
        emitOp(flag(b_, *bp.node, "required") ? "request-required-parameter-removed"
                                              : "request-parameter-removed",
               f);
        continue;
      }
      matched.insert(rp->node);
      if (!flag(b_, *bp.node, "required") && flag(r_, *rp->node, "required"))
        emitOp("request-parameter-became-required", f);
      const json& bschema = at(b_, *bp.node, "schema");
      const json& rschema = at(r_, *rp->node, "schema");
      // Only a default set on both sides can have changed; one that was added or dropped gives no
      // finding. has() is needed because at() would return an empty object for the missing one.
      if (has(b_, bschema, "default") || has(r_, rschema, "default")) {
        const json& bd = at(b_, bschema, "default");
        const json& rd = at(r_, rschema, "default");
        if (has(b_, bschema, "default") && has(r_, rschema, "default") && bd != rd)
          emitOp(
              "request-parameter-default-value-changed",
              {{"name", bp.name}, {"in", bp.in}, {"from", valueText(bd)}, {"to", valueText(rd)}});
      }
      Place place{Side::kRequest, Kind::kParameter,
                  fmt::format("request parameter \"{}\" ({})", bp.name, bp.in)};
      // A parameter may describe its value by `schema` or by `content`. Both calls are made, and
      // the form that is absent on a side simply compares nothing. With `false`, a media type
      // dropped from a parameter is not reported.
      compareRoot(place, bschema, rschema);
      // A parameter's content map holds its schema as a body does.
      compareContent(place, at(b_, *bp.node, "content"), at(r_, *rp->node, "content"), false);
    }
    // What is left are parameters new in the revision. Optional ones do not disturb existing
    // callers and are passed over in silence.
    for (const auto& rp : rparams) {
      if (matched.count(rp.node) || rp.in == "path") continue;
      if (flag(r_, *rp.node, "required"))
        emitOp("new-required-request-parameter", {{"name", rp.name}, {"in", rp.in}});
    }

    compareRequestBody(at(b_, bop, "requestBody"), at(r_, rop, "requestBody"));
    compareResponses(at(b_, bop, "responses"), at(r_, rop, "responses"));
    quiet_ = false;
  }

  // An absent body and an empty object are treated alike. Required in the revision gives
  // "added-required" if the base had no body and "became-required" if it had an optional one; a
  // new optional body gives nothing.
  void compareRequestBody(const json& bb, const json& rb) {
    bool baseHas = bb.is_object() && !bb.empty();
    bool revHas = rb.is_object() && !rb.empty();
    if (baseHas && !revHas) {
      emitOp("request-body-removed");
      return;
    }
    if (!revHas) return;
    if (flag(r_, rb, "required") && (!baseHas || !flag(b_, bb, "required")))
      emitOp(baseHas ? "request-body-became-required" : "request-body-added-required");
    if (!baseHas) return;
    Place place{Side::kRequest, Kind::kBody, "request body"};
    compareContent(place, at(b_, bb, "content"), at(r_, rb, "content"), true);
  }

  // Media types of a body: one removed breaks; those on both sides compare.
  void compareContent(const Place& place, const json& bc, const json& rc, bool report) {
    if (!bc.is_object() || !rc.is_object()) return;
    for (const auto& [type, bmedia] : bc.items()) {
      if (!rc.contains(type)) {
        if (!report) continue;
        if (place.side == Side::kRequest)
          emitOp("request-body-media-type-removed", {{"media", type}});
        else
          emitOp("response-media-type-removed", {{"media", type}, {"what", place.what}});
        continue;
      }
      Place p = place;
      // The media type is named only where the base offers several, so that two findings with the
      // same property path can be told apart. Types found only in the revision are not looked at.
      if (bc.size() > 1) p.what = fmt::format("{} ({})", place.what, type);
      compareRoot(p, at(b_, bmedia, "schema"), at(r_, rc[type], "schema"));
    }
  }

  // Three characters starting with 2: "200" and the range "2XX" pass, "default" and "404" do not.
  static bool success(const std::string& status) { return status.size() == 3 && status[0] == '2'; }

  void compareResponses(const json& bres, const json& rres) {
    if (!bres.is_object() || !rres.is_object()) return;
    // Goes by the statuses of the base, so one added by the revision gives no finding. Either side
    // may hold a reference, hence the Deref calls before their members are read.
    for (const auto& [status, raw] : bres.items()) {
      std::string what = fmt::format("response {}", status);
      if (!rres.contains(status)) {
        // A client is built for the success answers; the others it must
        // expect to change.
        emitOp(success(status) || status == "2XX" ? "response-success-status-removed"
                                                  : "response-non-success-status-removed",
               {{"status", status}});
        continue;
      }
      const json& bresp = b_.Deref(raw);
      const json& rresp = r_.Deref(rres[status]);
      Place place{Side::kResponse, Kind::kBody, what};
      compareContent(place, at(b_, bresp, "content"), at(r_, rresp, "content"), true);
      compareHeaders(what, at(b_, bresp, "headers"), at(r_, rresp, "headers"));
    }
  }

  void compareHeaders(const std::string& what, const json& bh, const json& rh) {
    if (!bh.is_object()) return;
    for (const auto& [name, raw] : bh.items()) {
      const json& h = b_.Deref(raw);
      bool required = flag(b_, h, "required");
      // A revision without a `headers` member arrives here as the empty object, so the base's
      // required headers count as removed. Losing an optional one is silent, as clients could not
      // count on it.
      if (!rh.is_object() || !rh.contains(name)) {
        if (required) emitOp("response-required-header-removed", {{"name", name}, {"what", what}});
        continue;
      }
      const json& r = r_.Deref(rh[name]);
      if (required && !flag(r_, r, "required"))
        emitOp("response-header-became-optional", {{"name", name}, {"what", what}});
      Place place{Side::kResponse, Kind::kHeader,
                  fmt::format("header \"{}\" of the {}", name, what)};
      compareRoot(place, at(b_, h, "schema"), at(r_, r, "schema"));
    }
  }

  // Checks by name whether a webhook is still there; the operations and schemas inside it are not
  // compared.
  void compareWebhooks() {
    const json& bw = at(b_, b_.Root(), "webhooks");
    const json& rw = at(r_, r_.Root(), "webhooks");
    if (!bw.is_object()) return;
    std::vector<std::string> names;
    for (const auto& [name, item] : bw.items()) names.push_back(name);
    std::sort(names.begin(), names.end());
    for (const auto& name : names)
      if (!rw.is_object() || !rw.contains(name)) {
        op_ = "webhook " + name;
        emitOp("webhook-removed");
        op_.clear();
      }
  }

  // ---- schemas ----

  using PairKey = std::tuple<const json*, const json*, Side>;

  // What comparing one pair of schemas finds at the pair itself, and the
  // pairs below it, both relative to the pair: the same wherever the pair
  // is met, so each is worked out once.
  struct Own {
    // Points at an id in the rule table and owns nothing. The place's prefix is added only in
    // render, as the same entry may be shown for a request and for a parameter.
    const char* suffix;
    Fields fields;
    std::string relName;  // a property name below the pair, joined to the path when shown
  };
  struct Child {
    // The side is part of the key because `not` reverses it: the same two nodes can be met as
    // request and as response, with different findings.
    PairKey key;
    std::string rel;  // the path step from the pair to the child
  };
  struct Info {
    std::vector<Own> own;
    std::vector<Child> children;
  };

  // The state of one analysis: the side that the rules are judged by, and the Info that add and
  // compareSchema write to. What is stored must not depend on the place's text or kind, since it
  // is reused elsewhere.
  struct Walk {
    Place place;
    Info* info;
  };

  // Every pair reachable from the root, each once (a cycle is compared
  // once), breadth first: a finding is shown at the shortest path to it.
  void compareRoot(const Place& place, const json& b, const json& r) {
    // A place without a schema has nothing to compare; `{}` is a schema.
    auto schema = [](const json& j) { return &j != &empty() && (j.is_boolean() || j.is_object()); };
    if (!schema(b) || !schema(r)) return;
    std::set<PairKey> visited;
    std::deque<std::pair<PairKey, std::string>> queue;
    // References are followed before the addresses are taken, so two references to one shared
    // schema give the same key and share their cached result.
    PairKey root{&b_.Deref(b), &r_.Deref(r), place.side};
    if (clean_.count(root)) return;
    // Entered before the loop so that a schema that refers to itself does not queue its root
    // again. For a Node whose `child` is a Node, the pair is met at "" and the step to "child" is
    // dropped.
    visited.insert(root);
    queue.push_back({root, ""});
    // The size of the list shows at the end whether this walk reported anything. Quiet findings
    // count too. If there were some, nothing is marked as clean, and the next operation that uses
    // the schema reports them again under its own name.
    size_t before = out_.size();
    while (!queue.empty()) {
      // The entry is moved into locals before pop_front destroys it. After that `key` and `path`
      // no longer depend on the queue, which grows further down.
      auto [key, path] = std::move(queue.front());
      queue.pop_front();
      const Info& in = info(key, place);
      // Rendered with the place the walk began at. Below a `not`, the reversed side has decided
      // which findings exist, but the id and text still name the outer place.
      for (const auto& o : in.own) render(place, path, o);
      for (const auto& c : in.children)
        if (!clean_.count(c.key) && visited.insert(c.key).second)
          queue.push_back({c.key, joinPath(path, c.rel)});
    }
    // A walk that found nothing found nothing below any pair it met: later
    // walks (other operations sharing the schemas) skip them.
    if (out_.size() == before) clean_.insert(visited.begin(), visited.end());
  }

  // Works a pair out on first use and keeps it for the whole run. analyse only records the
  // children and does not come back here, so deep schemas cost queue entries rather than stack.
  const Info& info(const PairKey& key, const Place& place) {
    auto& slot = infos_[key];
    if (!slot) {
      slot = std::make_unique<Info>();
      Walk w{place, slot.get()};
      // The place handed in carries the side of the walk's root; the key holds the one valid for
      // this pair, which may have been reversed on the way.
      w.place.side = std::get<2>(key);
      analyse(w, *std::get<0>(key), *std::get<1>(key));
    }
    return *slot;
  }

  void render(const Place& place, const std::string& path, const Own& o) {
    // A copy, as the cached entry serves other places too. With path "owner" and relName "age",
    // the place reads `property "owner" of the ...` and the name becomes "owner/age".
    Fields fields = o.fields;
    fields["what"] = place.what;
    fields["place"] =
        path.empty() ? place.what : fmt::format("property \"{}\" of the {}", path, place.what);
    if (!o.relName.empty()) fields["name"] = Quote(joinPath(path, o.relName));
    emit(o.suffix, ruleId(place, !path.empty(), o.suffix), fields);
  }

  // A schema with its nullability: `nullable`, "null" among the types, or
  // a oneOf/anyOf of "null" and one other schema (which stands for it).
  struct View {
    const json* node;
    bool nullable;
  };

  // Matches only `type: "null"` as a single word. A list such as ["string", "null"] is a nullable
  // string and is handled in view().
  static bool isNullType(const Spec& s, const json& node) {
    const json& t = at(s, node, "type");
    return t.is_string() && t.get_ref<const std::string&>() == "null";
  }

  static View view(const Spec& s, const json& raw) {
    const json* n = &s.Deref(raw);
    bool nullable = flag(s, *n, "nullable");
    const json& t = at(s, *n, "type");
    if (t.is_array())
      for (const auto& e : t)
        if (e.is_string() && e.get_ref<const std::string&>() == "null") nullable = true;
    for (const char* k : {"oneOf", "anyOf"}) {
      const json& list = at(s, *n, k);
      // Only a bare two-member wrapper may be replaced by its other member. With a type or
      // properties of its own beside the list, the wrapper says more than "or null", and dropping
      // it would lose that.
      if (!list.is_array() || list.size() != 2 || has(s, *n, "properties") || has(s, *n, "type"))
        continue;
      for (int i = 0; i < 2; ++i)
        if (isNullType(s, list[i])) {
          nullable = true;
          // The other member takes the wrapper's place, so `oneOf: [{type: null}, X]` compares
          // with a plain X as a change of nullability alone, not as a change of structure.
          n = &s.Deref(list[1 - i]);
          return {n, true};
        }
    }
    return {n, nullable};
  }

  // The type words of a schema without "null"; empty when it sets none.
  static std::set<std::string> types(const Spec& s, const json& node) {
    // "string" and ["string", "null"] both give {"string"}. Taking "null" out here keeps a change
    // in nullability, which View already carries, from being reported as a type change as well.
    std::set<std::string> out;
    const json& t = at(s, node, "type");
    if (t.is_string()) out.insert(t.get<std::string>());
    if (t.is_array())
      for (const auto& e : t)
        if (e.is_string()) out.insert(e.get<std::string>());
    out.erase("null");
    return out;
  }

  static std::string typeText(const std::set<std::string>& t) {
    std::string out;
    // The set is sorted, so the text does not depend on the order in the spec: string and integer
    // are shown as "integer|string".
    for (const auto& s : t) out += (out.empty() ? "" : "|") + s;
    return out;
  }

  // Whether every value of `from` is a value of `to`.
  static bool within(const std::set<std::string>& from, const std::set<std::string>& to) {
    // An integer is also a number, so {"integer"} lies within {"number"}, but not the reverse.
    for (const auto& t : from)
      if (!to.count(t) && !(t == "integer" && to.count("number"))) return false;
    return true;
  }

  // A finding at the pair being analysed; relName names a property below it.
  void add(Walk& w, const char* suffix, Fields fields = {}, const std::string& relName = "") {
    // The rule table decides whether a change matters on this side, so callers may add both
    // directions of a change without asking, and the one that does not apply is dropped here.
    const Rule& rule = RuleById(suffix);
    if (rule.side != Side::kBoth && rule.side != w.place.side) return;
    w.info->own.push_back({rule.id, std::move(fields), relName});
  }

  void compareSchema(Walk& w, const json& b, const json& r, const std::string& rel) {
    // Compares nothing yet: it records the pair as a child, and the loop in compareRoot picks it
    // up later. The side is read at this moment, so a caller that reverses it must do so before
    // the call.
    w.info->children.push_back({{&b_.Deref(b), &r_.Deref(r), w.place.side}, rel});
  }

  void analyse(Walk& w, const json& braw, const json& rraw) {
    View bv = view(b_, braw), rv = view(r_, rraw);
    const json& b = *bv.node;
    const json& r = *rv.node;
    bool req = w.place.side == Side::kRequest;

    // The schema `true` accepts anything and `false` nothing, and a schema object counts as open.
    // A request breaks when it closes; a response is flagged when it starts to allow values.
    // Booleans have no keywords, so nothing else is left to compare.
    if (b.is_boolean() || r.is_boolean()) {
      bool bOpen = !b.is_boolean() || b.get<bool>();
      bool rOpen = !r.is_boolean() || r.get<bool>();
      if (req && bOpen && !rOpen) add(w, "type-changed", {{"from", "any"}, {"to", "none"}});
      if (!req && !bOpen && rOpen) add(w, "type-changed", {{"from", "none"}, {"to", "any"}});
      return;
    }
    if (!b.is_object() || !r.is_object()) return;

    if (bv.nullable && !rv.nullable) add(w, "became-not-nullable");
    if (!bv.nullable && rv.nullable) add(w, "became-nullable");

    auto bt = types(b_, b), rt = types(r_, r);
    // A side without a type gives no type finding. In a request the old types must fit into the
    // new ones, in a response the new into the old: integer to number passes in a request, but is
    // "type-changed" in a response.
    if (!bt.empty() && !rt.empty() && bt != rt) {
      bool fits = req ? within(bt, rt) : within(rt, bt);
      if (!fits) {
        add(w, "type-changed", {{"from", typeText(bt)}, {"to", typeText(rt)}});
        return;  // the rest compares apples with pears
      }
    }
    const json& bf = at(b_, b, "format");
    const json& rf = at(r_, r, "format");
    if (bf.is_string() && rf.is_string() && bf != rf)
      add(w, "format-changed", {{"from", valueText(bf)}, {"to", valueText(rf)}});

    compareValues(w, b, r);
    compareLimits(w, b, r);
    compareProperties(w, b, r);
    compareComposition(w, b, r);
    compareSubSchemas(w, b, r);
  }

  void compareValues(Walk& w, const json& b, const json& r) {
    const json& be = at(b_, b, "enum");
    const json& re = at(r_, r, "enum");
    // Both directions are collected, and the rule's side in add settles which one counts. Where
    // only the revision has an enum, one finding stands for all its values; an enum that was
    // dropped gives none.
    if (be.is_array() && re.is_array()) {
      for (const auto& v : be)
        if (std::find(re.begin(), re.end(), v) == re.end())
          add(w, "enum-value-removed", {{"value", quoted(v)}});
      for (const auto& v : re)
        if (std::find(be.begin(), be.end(), v) == be.end())
          add(w, "enum-value-added", {{"value", quoted(v)}});
    } else if (!be.is_array() && re.is_array()) {
      add(w, "became-enum");
    }
    const json& bx = at(b_, b, "x-extensible-enum");
    const json& rx = at(r_, r, "x-extensible-enum");
    if (bx.is_array() && rx.is_array())
      for (const auto& v : bx)
        if (std::find(rx.begin(), rx.end(), v) == rx.end())
          add(w, "x-extensible-enum-value-removed", {{"value", quoted(v)}});
    // Both sides must set it. Without has(), a missing const would come back as an empty object
    // and look like a changed value.
    if (has(b_, b, "const") && has(r_, r, "const") && at(b_, b, "const") != at(r_, r, "const"))
      add(w, "const-changed",
          {{"from", valueText(at(b_, b, "const"))}, {"to", valueText(at(r_, r, "const"))}});
    // An empty pattern matches every text: no pattern at all.
    auto pattern = [](const json& p) {
      return p.is_string() && !p.get_ref<const std::string&>().empty();
    };
    const json& bp = at(b_, b, "pattern");
    const json& rp = at(r_, r, "pattern");
    // Starts from the revision, so a pattern that was dropped gives no finding.
    if (pattern(rp)) {
      if (!pattern(bp))
        add(w, "pattern-added", {{"to", valueText(rp)}});
      else if (bp != rp)
        add(w, "pattern-changed", {{"from", valueText(bp)}, {"to", valueText(rp)}});
    }
    for (const char* k : {"contentMediaType", "contentEncoding"}) {
      const json& bc = at(b_, b, k);
      const json& rc = at(r_, r, k);
      // One side is enough here: a keyword that appears or disappears is reported as a change,
      // with "none" for the missing value.
      if ((bc.is_string() || rc.is_string()) && bc != rc)
        add(w,
            std::string_view(k) == "contentMediaType" ? "content-media-type-changed"
                                                      : "content-encoding-changed",
            {{"from", bc.is_string() ? valueText(bc) : "none"},
             {"to", rc.is_string() ? valueText(rc) : "none"}});
    }
  }

  // A lower bound (`lower`) may not rise where the client sends, nor fall
  // where it receives; an upper bound the other way round.
  void bound(Walk& w, const json& b, const json& r, const char* key, bool lower,
             const std::string& name) {
    const json& bv = at(b_, b, key);
    const json& rv = at(r_, r, key);
    // Only numbers count as set, so the boolean form of `exclusiveMinimum` is passed over here and
    // left to the second loop of compareLimits.
    bool bs = bv.is_number(), rs = rv.is_number();
    if (!bs && !rs) return;
    Fields f{{"from", bs ? bv.dump() : ""}, {"to", rs ? rv.dump() : ""}};
    auto rule = [&](const char* change) { return name + "-" + change; };
    std::string id;
    if (bs && rs) {
      // Compared as doubles, so 1 and 1.0 are the same bound. A minLength going from 1 to 3 gives
      // "min-length-increased", a maximum from 10 to 5 "max-decreased".
      double x = bv.get<double>(), y = rv.get<double>();
      if (x == y) return;
      id =
          lower ? rule(y > x ? "increased" : "decreased") : rule(y < x ? "decreased" : "increased");
    } else {
      id = rule(rs ? "set" : "removed");
    }
    add(w, internId(id), f);
  }

  // Rule ids built from parts point into the table's own strings.
  static const char* internId(const std::string& id) { return RuleById(id).id; }

  void compareLimits(Walk& w, const json& b, const json& r) {
    struct Bound {
      const char* key;
      bool lower;
      const char* rule;
    };
    // The last column is the first part of a rule id, which bound() completes with -increased,
    // -decreased, -set or -removed. A new row therefore needs its ids in the rule table.
    static const Bound kBounds[] = {
        {"minimum", true, "min"},
        {"maximum", false, "max"},
        {"exclusiveMinimum", true, "exclusive-min"},
        {"exclusiveMaximum", false, "exclusive-max"},
        {"minLength", true, "min-length"},
        {"maxLength", false, "max-length"},
        {"minItems", true, "min-items"},
        {"maxItems", false, "max-items"},
        {"minProperties", true, "min-properties"},
        {"maxProperties", false, "max-properties"},
        {"minContains", true, "min-contains"},
        {"maxContains", false, "max-contains"},
    };
    for (const auto& k : kBounds) bound(w, b, r, k.key, k.lower, k.rule);
    // The 3.0 form: a flag on the bound beside it.
    for (auto [key, lower, name] : {std::tuple{"exclusiveMinimum", true, "exclusive-min"},
                                    std::tuple{"exclusiveMaximum", false, "exclusive-max"}}) {
      bool bx = flag(b_, b, key), rx = flag(r_, r, key);
      if (bx == rx) continue;
      // The flag has no value of its own, so the limit shown is the one beside it, on the side
      // that has the flag. Setting it next to `minimum: 5` gives "exclusive-min-set" with 5 as the
      // new value.
      const json& limit = at(rx ? r_ : b_, rx ? r : b, lower ? "minimum" : "maximum");
      Fields f{{"from", bx ? limit.dump() : ""}, {"to", rx ? limit.dump() : ""}};
      add(w, internId(std::string(name) + (rx ? "-set" : "-removed")), f);
    }
  }

  // As a set, so reordering or repeating names in a list such as `required` is no change. Anything
  // but a list gives an empty set.
  static std::set<std::string> names(const json& list) {
    std::set<std::string> out;
    if (list.is_array())
      for (const auto& e : list)
        if (e.is_string()) out.insert(e.get<std::string>());
    return out;
  }

  void compareProperties(Walk& w, const json& b, const json& r) {
    const json& bp = at(b_, b, "properties");
    const json& rp = at(r_, r, "properties");
    auto breq = names(at(b_, b, "required")), rreq = names(at(r_, r, "required"));
    if (w.place.side == Side::kRequest) {
      // Looks at what the revision demands on top of the base. A readOnly property is skipped,
      // because clients do not send it. One the base already described "became required";
      // otherwise it is new.
      for (const auto& n : rreq) {
        if (breq.count(n) || flag(r_, at(r_, rp, n), "readOnly")) continue;
        bool existed = bp.is_object() && bp.contains(n);
        add(w, existed ? "property-became-required" : "new-required-property", {}, n);
      }
    } else {
      // The reverse for responses: what the base promised and the revision no longer does. A
      // writeOnly property is skipped, as it does not appear in answers.
      for (const auto& n : breq) {
        if (rreq.count(n) || flag(b_, at(b_, bp, n), "writeOnly")) continue;
        bool exists = rp.is_object() && rp.contains(n);
        // A response schema that became a oneOf holds its properties in
        // its members; the wrapping is the finding.
        if (!exists && !has(r_, r, "properties") && has(r_, r, "oneOf")) continue;
        add(w, exists ? "property-became-optional" : "required-property-removed", {}, n);
      }
    }
    if (bp.is_object()) {
      for (const auto& [n, bs] : bp.items()) {
        if (rp.is_object() && rp.contains(n)) {
          // Properties on both sides become child pairs under their own name. One missing from the
          // revision is reported here only if the base did not require it; for responses, the loop
          // above has dealt with the required ones.
          compareSchema(w, bs, rp[n], n);
        } else if (!breq.count(n) && rp.is_object()) {
          add(w, w.place.side == Side::kRequest ? "property-removed" : "optional-property-removed",
              {}, n);
        }
      }
    }
    // dependentRequired: names a client must send together.
    const json& bd = at(b_, b, "dependentRequired");
    const json& rd = at(r_, r, "dependentRequired");
    if (rd.is_object())
      for (const auto& [n, list] : rd.items()) {
        if (!bd.is_object() || !bd.contains(n))
          add(w, "dependent-required-added", {{"name", Quote(n)}});
        else if (names(bd[n]) != names(list))
          add(w, "dependent-required-changed", {{"name", Quote(n)}});
      }
    // The first loop covers entries added or changed, this one those that are gone. Changes are
    // judged on sets, so {"card": ["a", "b"]} and {"card": ["b", "a"]} are equal.
    if (bd.is_object())
      for (const auto& [n, list] : bd.items())
        if (!rd.is_object() || !rd.contains(n))
          add(w, "dependent-required-removed", {{"name", Quote(n)}});
  }

  // allOf/anyOf/oneOf members matched by the name they refer to, else by
  // position among the members that refer to nothing.
  std::vector<std::pair<int, int>> matchMembers(const json& bl, const json& rl) {
    // Pairs of base and revision index, with -1 where there is no partner. For [A, inline, B]
    // against [B, inline, C] the result is (0,-1), (2,0), (1,1), (-1,2): A removed, B and the
    // inline ones compared, C added.
    std::vector<std::pair<int, int>> out;
    std::vector<int> bInline, rInline;
    std::set<int> rUsed;
    for (size_t i = 0; i < bl.size(); ++i) {
      std::string name = Spec::RefName(bl[i]);
      if (name.empty()) {
        bInline.push_back(static_cast<int>(i));
        continue;
      }
      int found = -1;
      // A member already used is passed over, so the same reference listed twice on both sides
      // pairs one to one.
      for (size_t j = 0; j < rl.size(); ++j)
        if (!rUsed.count(static_cast<int>(j)) && Spec::RefName(rl[j]) == name) {
          found = static_cast<int>(j);
          break;
        }
      if (found >= 0) rUsed.insert(found);
      out.push_back({static_cast<int>(i), found});
    }
    for (size_t j = 0; j < rl.size(); ++j)
      if (Spec::RefName(rl[j]).empty()) rInline.push_back(static_cast<int>(j));
    // Inline members have no name to go by, so the first goes with the first and so on. Base
    // members beyond the end of the shorter list get -1.
    for (size_t k = 0; k < bInline.size(); ++k) {
      int j = k < rInline.size() ? rInline[k] : -1;
      if (j >= 0) rUsed.insert(j);
      out.push_back({bInline[k], j});
    }
    for (size_t j = 0; j < rl.size(); ++j)
      if (!rUsed.count(static_cast<int>(j))) out.push_back({-1, static_cast<int>(j)});
    return out;
  }

  static std::string memberName(const json& list, int i) {
    std::string ref = Spec::RefName(list[i]);
    // A member without a reference is shown by its position counted from zero, so the first one is
    // "#0".
    return ref.empty() ? fmt::format("#{}", i) : Quote(ref);
  }

  void compareComposition(Walk& w, const json& b, const json& r) {
    struct Of {
      const char* key;
      const char* added;
      const char* removed;
    };
    for (Of of : {Of{"allOf", "all-of-added", "all-of-removed"},
                  Of{"anyOf", "any-of-added", "any-of-removed"},
                  Of{"oneOf", "one-of-added", "one-of-removed"}}) {
      const json& bl = at(b_, b, of.key);
      const json& rl = at(r_, r, of.key);
      std::string sub = of.key;
      // The keyword is new in the revision. For oneOf one finding covers the whole list, for allOf
      // each member that restricts something is reported, and a new anyOf gives none.
      if (!bl.is_array() && rl.is_array()) {
        if (std::string_view(of.key) == "oneOf") {
          add(w, "wrapped-in-one-of");
          continue;
        }
        if (std::string_view(of.key) == "allOf")
          for (size_t j = 0; j < rl.size(); ++j)
            if (!annotationOnly(r_.Deref(rl[j])))
              add(w, of.added, {{"name", memberName(rl, static_cast<int>(j))}});
        continue;
      }
      if (!bl.is_array()) continue;
      // The keyword is gone. The members of anyOf and oneOf are reported one by one; a dropped
      // allOf gives no finding here.
      if (!rl.is_array()) {
        if (std::string_view(of.key) != "allOf")
          for (size_t i = 0; i < bl.size(); ++i)
            add(w, of.removed, {{"name", memberName(bl, static_cast<int>(i))}});
        continue;
      }
      // The index in the child's path is that of the base, as in "oneOf[2]". An allOf member that
      // is only a description adds no condition and is passed over.
      for (auto [i, j] : matchMembers(bl, rl)) {
        if (i >= 0 && j >= 0) {
          compareSchema(w, bl[i], rl[j], fmt::format("{}[{}]", sub, i));
        } else if (i >= 0) {
          add(w, of.removed, {{"name", memberName(bl, i)}});
        } else if (std::string_view(of.key) != "allOf" || !annotationOnly(r_.Deref(rl[j]))) {
          add(w, of.added, {{"name", memberName(rl, j)}});
        }
      }
    }
  }

  // One sub-schema keyword: appearing narrows, disappearing widens; on
  // both sides the two compare.
  void single(Walk& w, const json& b, const json& r, const char* key, const char* added,
              const char* removed) {
    // Tested with has(), so `{}` and `false` count as present and a keyword is seen as added even
    // if its schema is empty.
    bool bh = has(b_, b, key), rh = has(r_, r, key);
    if (!bh && rh)
      add(w, added);
    else if (bh && !rh)
      add(w, removed);
    else if (bh && rh)
      compareSchema(w, at(b_, b, key), at(r_, r, key), key);
  }

  // A map of sub-schemas by key (dependentSchemas, patternProperties).
  void keyed(Walk& w, const json& b, const json& r, const char* key, const char* added,
             const char* removed) {
    const json& bm = at(b_, b, key);
    const json& rm = at(r_, r, key);
    // Additions first, then the base's keys in turn. A key on both sides becomes a child whose
    // path names keyword and key, such as "dependentSchemas/card".
    if (rm.is_object())
      for (const auto& [k, v] : rm.items())
        if (!bm.is_object() || !bm.contains(k)) add(w, added, {{"name", Quote(k)}});
    if (!bm.is_object()) return;
    for (const auto& [k, v] : bm.items()) {
      if (!rm.is_object() || !rm.contains(k))
        add(w, removed, {{"name", Quote(k)}});
      else
        compareSchema(w, v, rm[k], std::string(key) + "/" + k);
    }
  }

  void compareSubSchemas(Walk& w, const json& b, const json& r) {
    const json& bi = at(b_, b, "items");
    const json& ri = at(r_, r, "items");
    // A missing `items` arrives as the empty object, which passes this test, so it is compared
    // like a schema that allows anything. Adding `items` with an enum is thus found as
    // "became-enum" below "items".
    if ((bi.is_object() || bi.is_boolean()) && (ri.is_object() || ri.is_boolean()))
      compareSchema(w, bi, ri, "items");

    const json& ba = at(b_, b, "additionalProperties");
    const json& ra = at(r_, r, "additionalProperties");
    // Only a written `false` closes the schema; absent, `true` and a schema all count as open.
    // Going from `false` to no keyword at all is not reported as widened, since that finding asks
    // for the keyword in the revision.
    bool bOpen = !(ba.is_boolean() && !ba.get<bool>());
    bool rOpen = !(ra.is_boolean() && !ra.get<bool>());
    if (bOpen && !rOpen) add(w, "additional-properties-narrowed");
    if (!bOpen && rOpen && has(r_, r, "additionalProperties"))
      add(w, "additional-properties-widened");
    // An absent keyword and `{}` both look like an empty object, so the schemas are compared only
    // where both hold something.
    if (ba.is_object() && ra.is_object() && !ba.empty() && !ra.empty())
      compareSchema(w, ba, ra, "additionalProperties");

    // `not` turns the sides round: what its schema gains, the outer loses.
    if (!has(b_, b, "not") && has(r_, r, "not"))
      add(w, "not-added");
    else if (has(b_, b, "not") && !has(r_, r, "not"))
      add(w, "not-removed");
    else if (has(b_, b, "not")) {
      // In a request, a `not` going from integer to number makes the API refuse more. Judged as a
      // response, the inner change is "type-changed", as it should be. The side must be put back,
      // because the checks after this use the same Walk.
      Side side = w.place.side;
      w.place.side = side == Side::kRequest ? Side::kResponse : Side::kRequest;
      compareSchema(w, at(b_, b, "not"), at(r_, r, "not"), "not");
      w.place.side = side;
    }

    single(w, b, r, "if", "if-added", "if-removed");
    single(w, b, r, "then", "then-added", "then-removed");
    single(w, b, r, "else", "else-added", "else-removed");
    single(w, b, r, "contains", "contains-added", "contains-removed");
    single(w, b, r, "propertyNames", "property-names-added", "property-names-removed");
    single(w, b, r, "unevaluatedItems", "unevaluated-items-added", "unevaluated-items-removed");
    single(w, b, r, "unevaluatedProperties", "unevaluated-properties-added",
           "unevaluated-properties-removed");
    single(w, b, r, "contentSchema", "content-schema-added", "content-schema-removed");
    keyed(w, b, r, "dependentSchemas", "dependent-schema-added", "dependent-schema-removed");
    keyed(w, b, r, "patternProperties", "pattern-property-added", "pattern-property-removed");

    const json& bpi = at(b_, b, "prefixItems");
    const json& rpi = at(r_, r, "prefixItems");
    // Positions carry meaning here, so entries are compared index by index. With one entry in the
    // base and three in the revision, 0 is compared and 1 and 2 are reported as added.
    size_t bn = bpi.is_array() ? bpi.size() : 0, rn = rpi.is_array() ? rpi.size() : 0;
    for (size_t i = 0; i < std::max(bn, rn); ++i) {
      std::string idx = std::to_string(i);
      if (i >= bn)
        add(w, "prefix-items-added", {{"name", idx}});
      else if (i >= rn)
        add(w, "prefix-items-removed", {{"name", idx}});
      else
        compareSchema(w, bpi[i], rpi[i], "prefixItems/" + idx);
    }
  }

  // Both specs are held by reference, and the keys of infos_ and clean_ are addresses of nodes
  // inside them, so the specs must outlive the Checker and stay unchanged.
  const Spec& b_;
  const Spec& r_;
  // The prefix of the texts, such as "GET /pets"; when empty, the text stands alone.
  std::string op_;
  bool quiet_ = false;  // findings below the error level (an alpha operation)
  std::vector<Finding> out_;
  std::set<PairKey> clean_;  // pairs with nothing to report anywhere below them
  // Kept across operations, so a schema that many of them share is analysed once for each side it
  // is used on.
  std::map<PairKey, std::unique_ptr<Info>> infos_;
};

}  // namespace

// A new Checker for each call, so no caches or findings carry over between comparisons.
std::vector<Finding> Compare(const Spec& base, const Spec& revision) {
  return Checker(base, revision).Run();
}

std::vector<std::string> BreakingChanges(const Spec& base, const Spec& revision) {
  std::vector<std::string> out;
  // Keeps the order of Compare and drops the rule id. Findings lowered by quiet mode are not
  // errors and do not get through, so changes to an alpha operation do not count as breaking.
  for (auto& f : Compare(base, revision))
    if (f.Severity == Level::kError) out.push_back(std::move(f.Text));
  return out;
}

Result<std::unique_ptr<DiffResult>> Diff(const std::string& basePath,
                                         const std::string& revisionPath,
                                         const LoadOptions& baseOptions) {
  // The options apply to the base alone; the revision is loaded with the defaults. If the base
  // fails, the revision is not read, and the wrapped text tells which of the two could not be
  // loaded.
  auto base = LoadSpec(basePath, baseOptions);
  if (!base) return Wrap(base.error(), "sdk.Diff: failed to load base spec");
  auto rev = LoadSpec(revisionPath);
  if (!rev) return Wrap(rev.error(), "sdk.Diff: failed to load revision spec");
  auto r = std::make_unique<DiffResult>();
  r->Changes = BreakingChanges(**base, **rev);
  // Derived from the list, so flag, list and summary agree. Findings below the error level leave
  // it empty, and the summary then says "No breaking changes".
  r->Breaking = !r->Changes.empty();
  r->Summary = r->Breaking ? fmt::format("{} breaking change(s) detected", r->Changes.size())
                           : "No breaking changes";
  return r;
}

}  // namespace nolk::sdk
