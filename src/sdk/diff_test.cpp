#include "sdk/diff.h"

#include <gtest/gtest.h>

#include "sdk/openapi.h"
#include "testing/kit.h"

namespace nolk::sdk {
namespace {

using Strings = std::vector<std::string>;

std::string data(const std::string& name) { return std::string(NOLK_SDK_TESTDATA) + "/" + name; }

nlohmann::json parse(const std::string& text) {
  auto doc = ParseSpecText(text);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error().text());
  return doc ? *doc : nlohmann::json::object();
}

std::shared_ptr<const Spec> load(const nlohmann::json& doc) {
  std::string text = doc.dump();
  auto spec = LoadSpec(
      "mem.json", {.read = [text](const std::string&) -> Result<std::string> { return text; }});
  EXPECT_TRUE(spec.has_value()) << (spec ? "" : spec.error().text());
  return spec ? *spec : nullptr;
}

Strings breaking(const nlohmann::json& base, const nlohmann::json& rev) {
  auto b = load(base), r = load(rev);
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

struct Case {
  const char* desc;
  std::function<void(nlohmann::json&)> edit;
  Strings want;
};

TEST(BreakingChanges, EachRule) {
  const std::string op = "POST /items/{id}: ";
  auto at = [](nlohmann::json& d) -> nlohmann::json& { return d["paths"]["/items/{id}"]["post"]; };
  std::vector<Case> cases = {
      {"identical", [](nlohmann::json&) {}, {}},
      {"path parameter renamed with the path",
       [](nlohmann::json& d) {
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
         s["required"] = {"color", "name"};
       },
       {op + "new required request property \"color\" in the request body",
        op + "request property \"name\" of the request body became required"}},
      {"request property widened to number",
       [&](nlohmann::json& d) {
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
         s.erase("required");
         s["properties"].erase("id");
       },
       {op + "required response property \"id\" removed from the response 200"}},
      {"response property no longer required",
       [&](nlohmann::json& d) {
         at(d)["responses"]["200"]["content"]["application/json"]["schema"].erase("required");
       },
       {op + "response property \"id\" of the response 200 is no longer required"}},
      {"response type changed",
       [&](nlohmann::json& d) {
         at(d)["responses"]["200"]["content"]["application/json"]["schema"] = {{"type", "array"}};
       },
       {op + "type of response 200 changed from object to array"}},
  };
  for (const auto& c : cases) {
    auto base = parse(kBase);
    auto rev = base;
    c.edit(rev);
    if (std::string(c.desc) == "deprecated operation removed") {
      at(base)["deprecated"] = true;
      rev["paths"]["/items/{id}"].erase("post");
    }
    EXPECT_EQ(breaking(base, rev), c.want) << c.desc;
  }
}

// Real-world pairs: the rule each one exercises.
TEST(Diff, CorpusPairs) {
  struct Pair {
    const char* name;
    Strings want;
  };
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
    ASSERT_TRUE(r.has_value()) << p.name << ": " << r.error().text();
    EXPECT_EQ((*r)->Changes, p.want) << p.name;
    EXPECT_TRUE((*r)->Breaking);
    EXPECT_EQ((*r)->Summary, std::to_string(p.want.size()) + " breaking change(s) detected");
  }
  auto same = Diff(data("pets_base.yaml"), data("pets_base.yaml"));
  ASSERT_TRUE(same.has_value());
  EXPECT_FALSE((*same)->Breaking);
  EXPECT_EQ((*same)->Summary, "No breaking changes");
}

TEST(BreakingChanges, PathsMatchByShapeOnlyWhereTheExactPathIsAbsent) {
  auto op = [](const char* param) {
    return nlohmann::json{{"get",
                           {{"parameters", {{{"name", param}, {"in", "path"}, {"required", true}}}},
                            {"responses", {{"200", {{"description", "ok"}}}}}}}};
  };
  nlohmann::json both = {{"openapi", "3.0.0"},
                         {"paths", {{"/pets/{a}", op("a")}, {"/pets/{d}", op("d")}}}};
  EXPECT_EQ(breaking(both, both), Strings{});

  // One of two same-shaped paths gone: the other stands only for itself.
  nlohmann::json one = both;
  one["paths"].erase("/pets/{d}");
  EXPECT_EQ(breaking(both, one), Strings{"/pets/{d}: path removed"});

  // A renamed parameter takes its path along: the same operation.
  nlohmann::json renamed = {{"openapi", "3.0.0"}, {"paths", {{"/pets/{id}", op("id")}}}};
  EXPECT_EQ(breaking(one, renamed), Strings{});
}

TEST(Diff, LoadFailuresAreErrors) {
  testing::TempDir tmp;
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
