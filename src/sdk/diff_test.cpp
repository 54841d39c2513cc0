/*
 * Checks the comparison of two OpenAPI descriptions by the exact text and order of its findings.
 * Most cases build a base and a revision as JSON values, pass both through the helpers below,
 * which serialise and load them again, and compare the result of BreakingChanges with an expected
 * list. The Diff cases instead read pairs of files from the test data directory and also check the
 * flag, the summary and the error texts. An empty expected list is a claim of its own: the edit
 * must give no breaking finding.
 */
#include "sdk/diff.h"

#include <gtest/gtest.h>

#include "sdk/openapi.h"
#include "testing/kit.h"

namespace nolk::sdk {
namespace {

using Strings = std::vector<std::string>;

// NOLK_SDK_TESTDATA has to be defined as a string naming a directory; data("pets_base.yaml")
// yields that directory, a slash and the file name.
std::string data(const std::string& name) { return std::string(NOLK_SDK_TESTDATA) + "/" + name; }

// A parse error is recorded with EXPECT, which does not stop the test, so the function still has
// to return something: an empty object takes the place of the document.
nlohmann::json parse(const std::string& text) {
  auto doc = ParseSpecText(text);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().text());
  return doc ? *doc : nlohmann::json::object();
}

// Turns a JSON value into a Spec without touching the disk. The document is dumped to text and
// LoadSpec gets a reader that returns this text whatever name it is asked for, so "mem.json" need
// not exist. The lambda holds its own copy of the text. On failure the result is null, which
// callers must test before dereferencing.
std::shared_ptr<const Spec> load(const nlohmann::json& doc) {
  std::string text = doc.dump();
  auto spec = LoadSpec(
      "mem.json", {.read = [text](const std::string&) -> Result<std::string> { return text; }});
  EXPECT_TRUE(spec.has_value()) << (spec ? "" : spec.error().text());
  return spec ? *spec : nullptr;
}

// Every in-memory case goes through here. The order of arguments matters, because the rules are
// not symmetric: swapping base and revision turns a lowered limit into a raised one.
Strings breaking(const nlohmann::json& base, const nlohmann::json& rev) {
  auto b = load(base), r = load(rev);
  // The marker text keeps a failed load from passing as "no findings", since many cases expect an
  // empty list.
  if (!b || !r) return {"load failed"};
  return BreakingChanges(*b, *r);
}

// One operation with a query parameter, a JSON body and a JSON response;
// each case edits one piece of it.
const char* kBase = R"({"openapi":"3.0.0","paths":{"/items/{id}":{"post":{
  "parameters":[{"name":"id","in":"path","required":true,"schema":{"type":"string"}},
                {"name":"q","in":"query","schema":{"type":"string","enum":["a","b"]}}],
  "requestBody":{"content":{"application/json":{"schema":{"type":"object",
     "properties":{"name":{"type":"string"},"size":{"type":"integer"}}}}}},
  "responses":{"200":{"description":"OK","content":{"application/json":{"schema":{
     "type":"object","required":["id"],"properties":{"id":{"type":"integer"}}}}}},
               "404":{"description":"missing"}}}}}})";

// One row of the table: edit changes the revision in place, and want holds the full finding texts
// in order. The edits are held as std::function because lambdas with different captures have
// different types and could not share a vector otherwise.
struct Case {
  const char* desc;
  std::function<void(nlohmann::json&)> edit;
  Strings want;
};

// Applies one edit at a time to the same small document, so that a wrong result points to one
// rule. Rows with an empty want mark the limits of a rule, such as an added enum value on a
// request parameter.
TEST(BreakingChanges, EachRule) {
  const std::string op = "POST /items/{id}: ";
  // The explicit reference return type is needed: with plain auto deduction the lambda would
  // return a copy and the edits would be lost. operator[] on a mutable JSON value inserts missing
  // keys, so a mistyped key in an edit creates a new member instead of failing.
  auto at = [](nlohmann::json& d) -> nlohmann::json& { return d["paths"]["/items/{id}"]["post"]; };
  std::vector<Case> cases = {
      {"identical", [](nlohmann::json&) {}, {}},
      {"path parameter renamed with the path",
       [](nlohmann::json& d) {
         // The path item is copied before its key is erased, since a reference into the map would
         // not survive the erase. The name changes both in the path and in the parameter list, so
         // the two stay consistent and the pair counts as the same operation.
         auto item = d["paths"]["/items/{id}"];
         item["post"]["parameters"][0]["name"] = "itemId";
         d["paths"].erase("/items/{id}");
         d["paths"]["/items/{itemId}"] = item;
       },
       {}},
      {"operation removed",
       [&](nlohmann::json& d) { d["paths"]["/items/{id}"].erase("post"); },
       {op + "operation removed"}},
      {"path removed",
       [](nlohmann::json& d) { d["paths"] = nlohmann::json::object(); },
       {"/items/{id}: path removed"}},
      {"deprecated operation removed",
       [](nlohmann::json&) {},
       {}},  // filled in below through the base
      {"optional query parameter removed",
       [&](nlohmann::json& d) { at(d)["parameters"].erase(1); },
       {}},
      {"new required parameter",
       [&](nlohmann::json& d) {
         // Here "required" is set, which is what makes the addition breaking; the next row adds
         // the same header parameter without it and expects nothing.
         at(d)["parameters"].push_back({{"name", "h"}, {"in", "header"}, {"required", true}});
       },
       {op + "new required request parameter \"h\" (header)"}},
      {"new optional parameter",
       [&](nlohmann::json& d) {
         at(d)["parameters"].push_back({{"name", "h"}, {"in", "header"}});
       },
       {}},
      {"parameter became required",
       [&](nlohmann::json& d) { at(d)["parameters"][1]["required"] = true; },
       {op + "request parameter \"q\" (query) became required"}},
      {"parameter type changed",
       [&](nlohmann::json& d) {
         // The assignment replaces the whole schema, so the enum of "q" disappears together with
         // the old type. Only the type change is expected as a finding.
         at(d)["parameters"][1]["schema"] = {{"type", "integer"}};
       },
       {op + "type of request parameter \"q\" (query) changed from string to integer"}},
      {"enum value removed",
       [&](nlohmann::json& d) { at(d)["parameters"][1]["schema"]["enum"] = {"a"}; },
       {op + "enum value \"b\" removed from request parameter \"q\" (query)"}},
      {"enum value added",
       [&](nlohmann::json& d) { at(d)["parameters"][1]["schema"]["enum"].push_back("c"); },
       {}},
      {"body became required",
       [&](nlohmann::json& d) { at(d)["requestBody"]["required"] = true; },
       {op + "request body became required"}},
      {"new required request property",
       [&](nlohmann::json& d) {
         auto& s = at(d)["requestBody"]["content"]["application/json"]["schema"];
         s["properties"]["color"] = {{"type", "string"}};
         // One list triggers two rules: "color" is new in the revision, while "name" was already
         // an optional property of the base. That gives "new required request property" for the
         // first and "became required" for the second, in this order.
         s["required"] = {"color", "name"};
       },
       {op + "new required request property \"color\" in the request body",
        op + "request property \"name\" of the request body became required"}},
      {"request property widened to number",
       [&](nlohmann::json& d) {
         // Every integer is also a number, so clients that send integers remain valid and no
         // finding is expected. The following row changes the same property to string, which
         // integers do not satisfy.
         at(d)["requestBody"]["content"]["application/json"]["schema"]["properties"]["size"]
              ["type"] = "number";
       },
       {}},
      {"request property narrowed to string",
       [&](nlohmann::json& d) {
         at(d)["requestBody"]["content"]["application/json"]["schema"]["properties"]["size"]
              ["type"] = "string";
       },
       {op + "type of property \"size\" of the request body changed from integer to string"}},
      {"non-success response status removed",
       [&](nlohmann::json& d) { at(d)["responses"].erase("404"); },
       {}},
      {"success response status removed",
       [&](nlohmann::json& d) { at(d)["responses"].erase("200"); },
       {op + "response status 200 removed"}},
      {"request media type removed",
       [&](nlohmann::json& d) {
         auto& c = at(d)["requestBody"]["content"];
         // The copy has to come before the erase, because reading "application/json" afterwards
         // would insert a null under that key. Adding the XML entry keeps the content map from
         // being empty, and the expected list shows that the added media type is not itself
         // breaking for a request.
         c["application/xml"] = c["application/json"];
         c.erase("application/json");
       },
       {op + "media type application/json removed from the request body"}},
      {"response media type removed",
       [&](nlohmann::json& d) { at(d)["responses"]["200"].erase("content"); },
       {op + "media type application/json removed from the response 200"}},
      {"response status added",
       [&](nlohmann::json& d) {
         at(d)["responses"]["409"] = {{"description", "conflict"}};
       },
       {}},
      {"required response property removed",
       [&](nlohmann::json& d) {
         auto& s = at(d)["responses"]["200"]["content"]["application/json"]["schema"];
         // The name is taken out of the required list as well as out of the properties, so the
         // revised schema does not require a property it no longer describes. The comparison must
         // report this once, as a removal, and not also as "no longer required".
         s.erase("required");
         s["properties"].erase("id");
       },
       {op + "required response property \"id\" removed from the response 200"}},
      {"response property no longer required",
       [&](nlohmann::json& d) {
         // Only the required list goes; the property "id" stays described, which is what separates
         // this row from the removal above.
         at(d)["responses"]["200"]["content"]["application/json"]["schema"].erase("required");
       },
       {op + "response property \"id\" of the response 200 is no longer required"}},
      {"response type changed",
       [&](nlohmann::json& d) {
         at(d)["responses"]["200"]["content"]["application/json"]["schema"] = {{"type", "array"}};
       },
       {op + "type of response 200 changed from object to array"}},
  };
  // Each round parses the base afresh, and rev is a deep copy, so an edit can reach neither the
  // base nor the next case.
  for (const auto& c : cases) {
    auto base = parse(kBase);
    auto rev = base;
    c.edit(rev);
    // This case needs a change in the base, which edit never sees, so it is made here. The text
    // must match the row's description exactly: if only one of them is renamed, both documents
    // stay identical and the empty want still passes without testing the rule.
    if (std::string(c.desc) == "deprecated operation removed") {
      at(base)["deprecated"] = true;
      rev["paths"]["/items/{id}"].erase("post");
    }
    EXPECT_EQ(breaking(base, rev), c.want) << c.desc;
  }
}

// Real-world pairs: the rule each one exercises.
TEST(Diff, CorpusPairs) {
  // The name is the common stem of two files: "request_property_added" stands for
  // request_property_added_base.yaml and request_property_added_revision.yaml.
  struct Pair {
    const char* name;
    Strings want;
  };
  // Nested properties are named by their path, as in "data/name" for the property name inside
  // data. The pair with two texts also fixes their order, since the vectors are compared element
  // by element.
  std::vector<Pair> pairs = {
      {"request_property_type_changed",
       {"POST /pets: type of property \"age\" of the request body changed from integer to string"}},
      {"request_property_added",
       {"POST /products: new required request property \"description\" in the request body"}},
      {"request_parameter_enum_value_updated",
       {"GET /test: enum value \"available\" removed from request parameter \"status\" (query)"}},
      {"response_property_became_optional",
       {"POST /api/v1.0/groups: required response property \"location\" removed from the response "
        "200",
        "POST /api/v1.0/groups: response property \"data/name\" of the response 200 is no longer "
        "required"}},
      {"response_schema_type_changed",
       {"POST /api/v1.0/groups: type of response 200 changed from string to object"}},
  };
  for (const auto& p : pairs) {
    auto r = Diff(data(std::string(p.name) + "_base.yaml"),
                  data(std::string(p.name) + "_revision.yaml"));
    // ASSERT leaves the whole test at the first pair that fails to load, because the lines below
    // dereference the result. The message after it is evaluated only on failure, so error() is not
    // called on a successful result.
    ASSERT_TRUE(r.has_value()) << p.name << ": " << r.error().text();
    EXPECT_EQ((*r)->Changes, p.want) << p.name;
    EXPECT_TRUE((*r)->Breaking);
    // The number in the summary must equal the length of the list: the pair with two findings
    // gives "2 breaking change(s) detected".
    EXPECT_EQ((*r)->Summary, std::to_string(p.want.size()) + " breaking change(s) detected");
  }
  // Comparing a file with itself covers the other outcome, where the flag is false and the summary
  // has its fixed wording without a number.
  auto same = Diff(data("pets_base.yaml"), data("pets_base.yaml"));
  ASSERT_TRUE(same.has_value());
  EXPECT_FALSE((*same)->Breaking);
  EXPECT_EQ((*same)->Summary, "No breaking changes");
}

// One schema change seen where the client sends it (request body) and
// where it receives it (response body): each rule holds on its own side.
TEST(BreakingChanges, SchemaRulesByDirection) {
  // A pair of schemas that is compared twice, once in each direction of the exchange. Lowering
  // maxLength from 10 to 5 rejects strings of 6 to 10 characters that clients could send before,
  // so request has a finding; a response under the lower limit still fits the old one, so response
  // is empty.
  struct SchemaCase {
    const char* desc;
    const char* base;
    const char* rev;
    Strings request;   // findings when the schemas are the request body
    Strings response;  // findings when they are the 200 response body
  };
  // Both prefixes have the same text, as request and response belong to one operation; the two
  // names only show which side a finding is expected on.
  const std::string rq = "POST /x: ", rs = "POST /x: ";
  // Members of allOf, anyOf and oneOf are counted from zero, so "#1" is the second one. Under
  // "not" the sides swap: with the limit at 3, strings of 4 to 9 characters are accepted, and
  // raising it to 9 excludes them, so the raised limit breaks the request. Changes of type or
  // const where neither version contains the other have findings on both sides.
  std::vector<SchemaCase> cases = {
      {"maxLength lowered",
       R"({"type":"string","maxLength":10})",
       R"({"type":"string","maxLength":5})",
       {rq + "maxLength of request body decreased from 10 to 5"},
       {}},
      {"maxLength raised",
       R"({"type":"string","maxLength":5})",
       R"({"type":"string","maxLength":10})",
       {},
       {rs + "maxLength of response 200 increased from 5 to 10"}},
      {"minimum set",
       R"({"type":"integer"})",
       R"({"type":"integer","minimum":1})",
       {rq + "minimum 1 set on request body"},
       {}},
      {"maxItems dropped",
       R"({"type":"array","maxItems":3})",
       R"({"type":"array"})",
       {},
       {rs + "maxItems 3 removed from response 200"}},
      {"3.0 exclusive flag set",
       R"({"type":"number","minimum":0})",
       R"({"type":"number","minimum":0,"exclusiveMinimum":true})",
       {rq + "exclusive minimum 0 set on request body"},
       {}},
      {"3.0 nullable dropped",
       R"({"type":"string","nullable":true})",
       R"({"type":"string"})",
       {rq + "request body became not nullable"},
       {}},
      {"3.1 null type added",
       R"({"type":"string"})",
       R"({"type":["string","null"]})",
       {},
       {rs + "response 200 became nullable"}},
      {"wrapped in oneOf with null",
       R"({"type":"string","enum":["a","b"]})",
       R"({"oneOf":[{"type":"null"},{"type":"string","enum":["a","b"]}]})",
       {},
       {rs + "response 200 became nullable"}},
      {"contains added",
       R"({"type":"array"})",
       R"({"type":"array","contains":{"type":"string"}})",
       {rq + "contains schema added to request body"},
       {}},
      {"maxContains raised",
       R"({"type":"array","contains":{},"maxContains":2})",
       R"({"type":"array","contains":{},"maxContains":4})",
       {},
       {rs + "maxContains of response 200 increased from 2 to 4"}},
      {"allOf member added",
       R"({"allOf":[{"type":"object"}]})",
       R"({"allOf":[{"type":"object"},{"required":["a"]}]})",
       {rq + "allOf member #1 added to request body"},
       {}},
      {"annotation-only allOf member",
       R"({"type":"object"})",
       R"({"type":"object","allOf":[{"description":"just words"}]})",
       {},
       {}},
      {"anyOf member removed",
       R"({"anyOf":[{"type":"string"},{"type":"integer"}]})",
       R"({"anyOf":[{"type":"string"}]})",
       {rq + "anyOf member #1 removed from request body"},
       {}},
      {"oneOf member added",
       R"({"oneOf":[{"type":"string"}]})",
       R"({"oneOf":[{"type":"string"},{"type":"integer"}]})",
       {},
       {rs + "oneOf member #1 added to response 200"}},
      {"body wrapped in oneOf",
       R"({"type":"object","properties":{"a":{"type":"string"}}})",
       R"({"oneOf":[{"type":"object"},{"type":"string"}]})",
       {},
       {rs + "response 200 wrapped in oneOf"}},
      {"rule inside additionalProperties",
       R"({"type":"object","additionalProperties":{"type":"string","maxLength":9}})",
       R"({"type":"object","additionalProperties":{"type":"string","maxLength":3}})",
       {rq + "maxLength of property \"additionalProperties\" of the request body decreased from 9 "
             "to 3"},
       {}},
      {"rule inside prefixItems",
       R"({"prefixItems":[{"type":"string"}]})",
       R"({"prefixItems":[{"type":"integer"}]})",
       {rq +
        "type of property \"prefixItems/0\" of the request body changed from string to integer"},
       {rs +
        "type of property \"prefixItems/0\" of the response 200 changed from string to integer"}},
      {"dependentRequired added",
       R"({"type":"object"})",
       R"({"type":"object","dependentRequired":{"a":["b"]}})",
       {rq + "dependentRequired \"a\" added to request body"},
       {}},
      {"if removed",
       R"({"if":{"required":["a"]},"then":{"required":["b"]}})",
       R"({})",
       {},
       {rs + "if schema removed from response 200", rs + "then schema removed from response 200"}},
      {"contentMediaType changed",
       R"({"type":"string","contentMediaType":"image/png"})",
       R"({"type":"string","contentMediaType":"image/jpeg"})",
       {rq + "contentMediaType of request body changed from image/png to image/jpeg"},
       {rs + "contentMediaType of response 200 changed from image/png to image/jpeg"}},
      {"pattern added",
       R"({"type":"string"})",
       R"({"type":"string","pattern":"^a"})",
       {rq + "pattern ^a added to request body"},
       {}},
      {"empty pattern is none",
       R"({"type":"string","pattern":"^a"})",
       R"({"type":"string","pattern":""})",
       {},
       {}},
      {"x-extensible-enum value removed",
       R"({"type":"string","x-extensible-enum":["a","b"]})",
       R"({"type":"string","x-extensible-enum":["a"]})",
       {rq + "extensible enum value \"b\" removed from request body"},
       {}},
      {"const changed",
       R"({"const":"a"})",
       R"({"const":"b"})",
       {rq + "const of request body changed from a to b"},
       {rs + "const of response 200 changed from a to b"}},
      {"became enum",
       R"({"type":"string"})",
       R"({"type":"string","enum":["a"]})",
       {rq + "request body became an enum"},
       {}},
      {"not turns the sides round",
       R"({"not":{"type":"string","maxLength":3}})",
       R"({"not":{"type":"string","maxLength":9}})",
       {rq + "maxLength of property \"not\" of the request body increased from 3 to 9"},
       {}},
  };
  for (const auto& c : cases) {
    // Splices the two schema texts into one description and parses the result; a row with
    // malformed JSON makes parse throw, which fails the test. The version is 3.1.0 for all rows,
    // so the boolean exclusiveMinimum and nullable of the rows labelled 3.0 must also be
    // understood in such a document.
    auto doc = [](const char* req, const char* res) {
      return nlohmann::json::parse(
          std::string(R"({"openapi":"3.1.0","paths":{"/x":{"post":{"requestBody":{"content":{)"
                      R"("application/json":{"schema":)") +
          req + R"(}}},"responses":{"200":{"description":"ok","content":{"application/json":)" +
          R"({"schema":)" + res + "}}}}}}}}");
    };
    // Fills the side that is not under test, identically in base and revision, so that each
    // comparison sees a change in one direction only.
    const char* plain = R"({"description":"unchanged"})";
    EXPECT_EQ(breaking(doc(c.base, plain), doc(c.rev, plain)), c.request) << c.desc << " (request)";
    EXPECT_EQ(breaking(doc(plain, c.base), doc(plain, c.rev)), c.response)
        << c.desc << " (response)";
    // With the same schema on both sides and no change at all, no row may yield a finding,
    // whatever keywords it uses.
    EXPECT_EQ(breaking(doc(c.base, c.base), doc(c.base, c.base)), Strings{}) << c.desc;
  }
}

// Operation-level rules: parameters, bodies, headers and lifecycle.
TEST(BreakingChanges, OperationRules) {
  // Builds a description with a single GET /x and merges extra into the operation. The merge
  // replaces whole top-level keys, so a "responses" in extra takes the place of the default one.
  auto op = [](nlohmann::json extra) {
    nlohmann::json o = {{"responses", {{"200", {{"description", "ok"}}}}}};
    // op({}) passes a null value, not an empty object, and update throws on anything that is not
    // an object; the test for an object lets such calls keep the defaults.
    if (extra.is_object()) o.update(extra);
    return nlohmann::json{{"openapi", "3.1.0"}, {"paths", {{"/x", {{"get", o}}}}}};
  };
  // Yields a fragment for op: a 200 response with one header, whose required flag decides whether
  // dropping the header is breaking.
  auto header = [](bool required) {
    return nlohmann::json{
        {"responses",
         {{"200",
           {{"description", "ok"},
            {"headers",
             {{"X-Rate", {{"required", required}, {"schema", {{"type", "integer"}}}}}}}}}}}};
  };
  struct OpCase {
    const char* desc;
    nlohmann::json base, rev;
    Strings want;
  };
  // The stability rows show that a missing level counts as stable: going from no level to draft is
  // reported as lowered from stable.
  std::vector<OpCase> cases = {
      {"required header removed",
       op(header(true)),
       op({}),
       {"GET /x: required header \"X-Rate\" removed from the response 200"}},
      {"header made optional",
       op(header(true)),
       op(header(false)),
       {"GET /x: header \"X-Rate\" of the response 200 became optional"}},
      {"optional header removed", op(header(false)), op({}), {}},
      {"parameter default changed",
       op({{"parameters", {{{"name", "n"}, {"in", "query"}, {"schema", {{"default", 1}}}}}}}),
       op({{"parameters", {{{"name", "n"}, {"in", "query"}, {"schema", {{"default", 2}}}}}}}),
       {"GET /x: default of request parameter \"n\" (query) changed from 1 to 2"}},
      {"required parameter removed",
       op({{"parameters", {{{"name", "n"}, {"in", "query"}, {"required", true}}}}}),
       op({}),
       {"GET /x: required request parameter \"n\" (query) removed"}},
      {"request body removed",
       op({{"requestBody", {{"content", {{"text/plain", {{"schema", {{"type", "string"}}}}}}}}}}),
       op({}),
       {"GET /x: request body removed"}},
      {"stability lowered",
       op({{"x-stability-level", "stable"}}),
       op({{"x-stability-level", "beta"}}),
       {"GET /x: stability level lowered from stable to beta"}},
      {"stability set below the stable default",
       op({}),
       op({{"x-stability-level", "draft"}}),
       {"GET /x: stability level lowered from stable to draft"}},
  };
  // The base has a required header that the revision drops, which the first row of the table
  // reports as breaking. The alpha level on both sides must suppress that finding.
  auto alpha = header(true);
  alpha["x-stability-level"] = "alpha";
  cases.push_back(
      {"alpha operation: nothing breaks", op(alpha), op({{"x-stability-level", "alpha"}}), {}});
  // Gives base and revision for a removed POST. GET is kept in both, so the path /x itself
  // survives and the result is about the operation rather than the path.
  auto removed = [&](nlohmann::json extra) {
    auto b = op(extra);
    b["paths"]["/x"]["post"] = b["paths"]["/x"]["get"];
    auto r = b;
    r["paths"]["/x"].erase("post");
    return std::pair{b, r};
  };
  // The two dated cases depend on the current date: 2999 lies ahead, so the removal comes too
  // early, while 2001 has passed and the removal is allowed.
  auto [b1, r1] = removed({{"deprecated", true}, {"x-sunset", "2999-01-01"}});
  cases.push_back({"removed before its sunset",
                   b1,
                   r1,
                   {"POST /x: operation removed before its sunset date 2999-01-01"}});
  auto [b2, r2] = removed({{"deprecated", true}, {"x-sunset", "2001-01-01"}});
  cases.push_back({"removed after its sunset", b2, r2, {}});
  // A sunset that cannot be read as a date is reported with its text; it is not treated like a
  // missing one, which the next case shows to be allowed.
  auto [b3, r3] = removed({{"deprecated", true}, {"x-sunset", "soon"}});
  cases.push_back({"sunset that does not parse",
                   b3,
                   r3,
                   {"POST /x: operation removed with a sunset date that does not parse: soon"}});
  auto [b4, r4] = removed({{"deprecated", true}});
  cases.push_back({"deprecated without a sunset", b4, r4, {}});
  // Both documents have the same GET /x, so the webhook is the only difference. In the expected
  // text "created" is the key of the webhook, not a verb.
  auto hooks = op({});
  hooks["webhooks"] = {
      {"created", {{"post", {{"responses", {{"200", {{"description", "ok"}}}}}}}}}};
  cases.push_back({"webhook removed", hooks, op({}), {"webhook created: webhook removed"}});
  for (const auto& c : cases) EXPECT_EQ(breaking(c.base, c.rev), c.want) << c.desc;
}

// Paths that differ only in parameter names have the same shape. These cases fix the order of
// matching: an identical path first, the shape only for a path without an identical partner.
TEST(BreakingChanges, PathsMatchByShapeOnlyWhereTheExactPathIsAbsent) {
  auto op = [](const char* param) {
    return nlohmann::json{{"get",
                           {{"parameters", {{{"name", param}, {"in", "path"}, {"required", true}}}},
                            {"responses", {{"200", {{"description", "ok"}}}}}}}};
  };
  nlohmann::json both = {{"openapi", "3.0.0"},
                         {"paths", {{"/pets/{a}", op("a")}, {"/pets/{d}", op("d")}}}};
  // Each path must pair with itself; crossing {a} with {d} would show up as changed parameters.
  EXPECT_EQ(breaking(both, both), Strings{});

  // One of two same-shaped paths gone: the other stands only for itself.
  nlohmann::json one = both;
  one["paths"].erase("/pets/{d}");
  // If /pets/{d} could fall back on /pets/{a}, which is already matched exactly, its removal would
  // go unnoticed.
  EXPECT_EQ(breaking(both, one), Strings{"/pets/{d}: path removed"});

  // A renamed parameter takes its path along: the same operation.
  nlohmann::json renamed = {{"openapi", "3.0.0"}, {"paths", {{"/pets/{id}", op("id")}}}};
  // Here /pets/{a} has no identical partner, so the shape links it to /pets/{id}. The required
  // parameter changes its name from a to id without being reported as one removed and one added.
  EXPECT_EQ(breaking(one, renamed), Strings{});
}

// Each call has one bad input and one good one, so the prefix of the error shows which side
// failed, followed by the cause.
TEST(Diff, LoadFailuresAreErrors) {
  testing::TempDir tmp;
  // The text is valid YAML, but its top level is a list, so the failure comes from the check for a
  // mapping and not from the YAML parser.
  auto bad = tmp.Write("bad.yaml", "- just\n- a list\n");
  auto r = Diff(tmp.path() + "/none.yaml", data("pets_base.yaml"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "sdk.Diff: failed to load base spec: open " + tmp.path() +
                                  "/none.yaml: no such file or directory");
  r = Diff(data("pets_base.yaml"), bad);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(),
            "sdk.Diff: failed to load revision spec: not an OpenAPI 3 description: not a mapping");
}

}  // namespace
}  // namespace nolk::sdk
