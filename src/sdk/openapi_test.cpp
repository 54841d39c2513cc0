/*
 * Loads small OpenAPI descriptions from temporary files, in-memory readers and a local HTTP
 * server, then checks the resolved nodes or the exact error text. A path-walking helper follows
 * references at each step, so the tests can cross documents without naming the file a node came
 * from. One test feeds loaded descriptions to the breaking-change comparison to show that
 * recursive schemas are handled once, and one calls the text parser directly.
 */
#include "sdk/openapi.h"

#include <gtest/gtest.h>

#include "sdk/diff.h"
#include "testing/kit.h"

namespace nolk::sdk {
namespace {

// Walks a dotted path from n, following references before the first step and after each one, so
// the result is a target and not a `$ref` node. Only dots separate keys, so "/p" and
// "application/json" work as keys, but a key holding a dot cannot be named. Each key must exist,
// since a const json lookup does not create it. The reference points into the Spec, which must
// outlive it.
const nlohmann::json& node(const Spec& s, const nlohmann::json& n, const std::string& path) {
  const nlohmann::json* cur = &s.Deref(n);
  size_t start = 0;
  while (start < path.size()) {
    auto end = path.find('.', start);
    // The last key has no dot after it. Left at npos, end + 1 would wrap to 0 and the walk would
    // start over without end. For "a.b" start goes 0, 2, 4, and 4 is past the size of 3.
    if (end == std::string::npos) end = path.size();
    cur = &s.Deref((*cur)[path.substr(start, end - start)]);
    start = end + 1;
  }
  return *cur;
}

TEST(LoadSpec, FollowsReferencesAcrossFilesSharingTheTarget) {
  testing::TempDir tmp;
  // '#/Pet' means this file and not openapi.yaml, and 'common.yaml' is looked for beside it in
  // schemas/, so both references test that the base is the document that holds them.
  tmp.Write("schemas/pet.yaml",
            "Pet:\n  type: object\n  properties:\n    self:\n      $ref: '#/Pet'\n    tag:\n"
            "      $ref: 'common.yaml#/Tag'\n");
  tmp.Write("schemas/common.yaml", "Tag: {type: string}\n");
  auto path = tmp.Write("openapi.yaml",
                        "openapi: 3.0.0\npaths:\n  /p:\n    get:\n      responses:\n"
                        "        '200':\n          content:\n            application/json:\n"
                        "              schema:\n                $ref: 'schemas/pet.yaml#/Pet'\n");
  auto spec = LoadSpec(path);
  ASSERT_TRUE(spec.has_value()) << spec.error().text();
  const Spec& s = **spec;
  // The schema here is a reference, so pet is already the target in pet.yaml. The address
  // comparison below depends on that.
  const auto& pet = node(s, s.Root(), "paths./p.get.responses.200.content.application/json.schema");
  EXPECT_EQ(node(s, pet, "properties.tag.type"), "string");
  // The recursive property is the very same node, not a copy.
  EXPECT_EQ(&node(s, pet, "properties.self"), &pet);
}

// In a schema, `default` and `example` hold plain data, but under `properties` they are property
// names, so a `$ref` below them is a real reference.
TEST(LoadSpec, PropertiesNamedLikeDataKeywordsAreFollowed) {
  auto spec = LoadSpec(
      "x", {.read = [](const std::string&) -> Result<std::string> {
        // The reader ignores the location it is asked for, so "x" need not exist.
        return std::string(
            "openapi: 3.1.0\npaths: {}\ncomponents:\n  schemas:\n"
            "    S:\n      properties:\n        default: {$ref: '#/components/schemas/T'}\n"
            "        example: {$ref: '#/components/schemas/T'}\n"
            "    T: {type: integer}\n");
      }});
  ASSERT_TRUE(spec.has_value()) << spec.error().text();
  const Spec& s = **spec;
  EXPECT_EQ(node(s, s.Root(), "components.schemas.S.properties.default.type"), "integer");
  EXPECT_EQ(node(s, s.Root(), "components.schemas.S.properties.example.type"), "integer");
}

TEST(LoadSpec, RefusesWhatCannotBeADescription) {
  // The text and the wanted error are strings, not literals, because some are built at run time
  // and the alias limit depends on the length of its text.
  struct Case {
    const char* desc;
    std::string text;
    std::string want;
  };
  // Starts with "{" and so takes the JSON path, while the next text takes the YAML one. A hundred
  // thousand levels would strain the stack of a parser that recursed to the end before checking
  // the limit.
  std::string deepJson =
      "{\"openapi\":\"3.0.0\",\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  std::string deepYaml =
      "openapi: 3.0.0\nx: " + std::string(100000, '[') + std::string(100000, ']') + "\n";
  std::string deepBlock = "openapi: 3.0.0\n";
  // Line i is indented by i blanks, which puts each key inside the one before: 1200 levels against
  // the limit of 1000. The indentation alone comes to 719400 characters, so far more levels would
  // make a huge text.
  for (int i = 0; i < 1200; ++i) deepBlock += std::string(i, ' ') + "k:\n";
  std::string laughs = "openapi: 3.0.0\na: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // Each letter lists the previous one ten times: a holds 10 values, b 100, and j would hold
  // 10^10. The text is only 475 characters long, which gives a limit of 2 * 475 + 10000 = 10950
  // values.
  for (char c = 'b'; c <= 'j'; ++c) {
    laughs += std::string(1, c) + ": &" + c + " [";
    for (int i = 0; i < 10; ++i) laughs += std::string(i ? ", " : "") + "*" + char(c - 1);
    laughs += "]\n";
  }
  std::vector<Case> cases = {
      {"nested JSON", deepJson, "description nests deeper than 1000 levels"},
      {"nested YAML flow", deepYaml, "description nests deeper than 1000 levels"},
      {"nested YAML block", deepBlock, "description nests deeper than 1000 levels"},
      {"alias expansion", laughs,
       "yaml: aliases expand the description beyond " + std::to_string(2 * laughs.size() + 10000) +
           " values"},
      {"swagger 2", "swagger: '2.0'\npaths: {}\n", "not an OpenAPI 3 description: swagger 2.0"},
      {"no version", "paths: {}\n", "not an OpenAPI 3 description: no openapi version"},
      {"a list", "- a\n- b\n", "not an OpenAPI 3 description: not a mapping"},
      {"reference loop",
       "openapi: 3.1.0\npaths: {}\ncomponents:\n  schemas:\n    A: {$ref: "
       "'#/components/schemas/B'}\n"
       "    B: {$ref: '#/components/schemas/A'}\n",
       "reference loop: \"#/components/schemas/B\" refers back to itself"},
      {"reference to itself",
       "openapi: 3.1.0\npaths: {}\ncomponents:\n  schemas:\n    C: {$ref: "
       "'#/components/schemas/C'}\n",
       "reference loop: \"#/components/schemas/C\" refers back to itself"},
      {"unresolved", "openapi: 3.0.0\npaths:\n  /p:\n    $ref: '#/nowhere'\n",
       "failed to resolve reference \"#/nowhere\": #/nowhere not found"},
      {"missing file", "openapi: 3.0.0\npaths:\n  /p:\n    $ref: 'gone.yaml#/P'\n",
       "failed to resolve reference \"gone.yaml#/P\": open gone.yaml: no such file or directory"},
  };
  for (const auto& c : cases) {
    auto spec =
        LoadSpec("openapi.yaml", {.read = [&](const std::string& loc) -> Result<std::string> {
                   // Only the description itself can be read. Other locations fail in the words of
                   // a missing file, which the "gone.yaml" case expects to find inside its own
                   // error.
                   if (loc == "openapi.yaml") return c.text;
                   return Errorf("open {}: no such file or directory", loc);
                 }});
    // A case that loads ends the whole test here, because the next line needs an error to read.
    ASSERT_FALSE(spec.has_value()) << c.desc;
    EXPECT_EQ(spec.error().text(), c.want) << c.desc;
  }
}

// With cycles through every schema, a comparison that walked each path separately would never
// finish.
TEST(LoadSpec, RecursiveSchemasCompareOnce) {
  // Twelve schemas that each refer to all the others.
  std::string text =
      "openapi: 3.0.0\npaths:\n  /n:\n    post:\n      requestBody:\n"
      "        content:\n          application/json:\n            schema: {$ref: "
      "'#/components/schemas/S0'}\n      responses:\n        '200':\n"
      "          description: ok\n          content:\n            application/json:\n"
      "              schema: {$ref: '#/components/schemas/S0'}\n"
      "components:\n  schemas:\n";
  for (int i = 0; i < 12; ++i) {
    text += "    S" + std::to_string(i) + ":\n      type: object\n      properties:\n";
    // j also takes the value of i, so each schema refers to itself too.
    for (int j = 0; j < 12; ++j)
      text += "        p" + std::to_string(j) + ": {$ref: '#/components/schemas/S" +
              std::to_string(j) + "'}\n";
    text += "        name: {type: string, maxLength: 10}\n";
  }
  auto load = [](const std::string& t) {
    return LoadSpec("x", {.read = [t](const std::string&) -> Result<std::string> { return t; }});
  };
  auto base = load(text);
  ASSERT_TRUE(base.has_value()) << base.error().text();
  EXPECT_EQ(BreakingChanges(**base, **base), std::vector<std::string>{});

  std::string tightened = text;
  // The last match is in S11, and 13 is the length of "maxLength: 10". Only S11 changes, and S0
  // reaches it directly through p11, hence "p11/name". The response uses S0 as well, but a lower
  // maximum length is a breaking change only in a request.
  tightened.replace(tightened.rfind("maxLength: 10"), 13, "maxLength: 5");
  auto rev = load(tightened);
  ASSERT_TRUE(rev.has_value());
  // Found once, at the shortest path, however many paths lead there.
  EXPECT_EQ(
      BreakingChanges(**base, **rev),
      (std::vector<std::string>{"POST /n: maxLength of property \"p11/name\" of the request body "
                                "decreased from 10 to 5"}));
}

TEST(LoadSpec, QuotedScalarsStayTexts) {
  auto doc = ParseSpecText("openapi: 3.0.0\nx: [1, '1', true, 'true', null]\n");
  ASSERT_TRUE(doc.has_value());
  // The comparison respects types: the number 1 and the text "1" are different JSON values.
  EXPECT_EQ((*doc)["x"], nlohmann::json::parse(R"([1, "1", true, "true", null])"));
}

TEST(LoadSpec, DownloadsWithRelativeReferencesFromTheSameServer) {
  testing::HttpServer srv;
  srv.On("GET", "/v2/api.yaml",
         {.body = "openapi: 3.0.0\npaths:\n  /p:\n    get:\n      responses:\n        '200':\n"
                  "          description: ok\n          content:\n            application/json:\n"
                  "              schema: {$ref: 'models/pet.yaml#/Pet'}\n"});
  // '../common/tag.yaml' starts from /v2/models/ and so leads to /v2/common/tag.yaml. It has no
  // fragment, so the whole document is the target.
  srv.On("GET", "/v2/models/pet.yaml",
         {.body = "Pet: {type: object, properties: {tag: {$ref: '../common/tag.yaml'}}}\n"});
  srv.On("GET", "/v2/common/tag.yaml", {.body = "type: string\n"});
  // The leading "/" is read as a local path and refused, not looked up on the server.
  srv.On("GET", "/local.yaml", {.body = "openapi: 3.0.0\npaths:\n  /p: {$ref: '/etc/passwd'}\n"});
  srv.On("GET", "/fileref.yaml",
         {.body = "openapi: 3.0.0\npaths:\n  /p: {$ref: 'file:///etc/passwd'}\n"});
  srv.On("GET", "/gone.yaml", {.status = 404, .body = "no"});
  // References are resolved as addresses are (RFC 3986): a blank is
  // escaped, and another scheme is that scheme's address.
  srv.On("GET", "/v2/spaced.yaml",
         {.body = "openapi: 3.0.0\npaths:\n  /p: {$ref: 'models/my pet.yaml#/P'}\n"});
  srv.On("GET", "/v2/models/my pet.yaml", {.body = "P: {get: {summary: spaced}}\n"});
  srv.On("GET", "/ftp.yaml",
         {.body = "openapi: 3.0.0\npaths:\n  /p: {$ref: 'ftp://127.0.0.1/x.yaml'}\n"});
  srv.Start();

  auto spec = LoadSpec(srv.Url() + "/v2/api.yaml");
  ASSERT_TRUE(spec.has_value()) << spec.error().text();
  const Spec& s = **spec;
  EXPECT_EQ(node(s, s.Root(),
                 "paths./p.get.responses.200.content.application/json.schema.properties.tag.type"),
            "string");

  auto local = LoadSpec(srv.Url() + "/local.yaml");
  ASSERT_FALSE(local.has_value());
  EXPECT_EQ(local.error().text(),
            "failed to resolve reference \"/etc/passwd\": a downloaded description may not refer "
            "to local files");
  auto file = LoadSpec(srv.Url() + "/fileref.yaml");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().text(),
            "failed to resolve reference \"file:///etc/passwd\": file addresses are not supported");
  auto spaced = LoadSpec(srv.Url() + "/v2/spaced.yaml");
  ASSERT_TRUE(spaced.has_value()) << spaced.error().text();
  EXPECT_EQ(node(**spaced, (*spaced)->Root(), "paths./p.get.summary"), "spaced");
  auto ftp = LoadSpec(srv.Url() + "/ftp.yaml");
  ASSERT_FALSE(ftp.has_value());
  EXPECT_EQ(ftp.error().text(),
            "failed to resolve reference \"ftp://127.0.0.1/x.yaml\": a downloaded description may "
            "refer only to http and https addresses");
  // The root document itself fails here, so the error lacks the "failed to resolve reference"
  // prefix of the cases above.
  auto gone = LoadSpec(srv.Url() + "/gone.yaml");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().text(), "failed to fetch " + srv.Url() + "/gone.yaml: status 404");
}

}  // namespace
}  // namespace nolk::sdk
