/*
 * The tests feed short YAML texts to ParseYaml, then read the document through the getters and
 * MappingKeys. They pin the exact error wording where a line number or key matters, and otherwise
 * only that the read failed or left the caller's default alone.
 */
#include "base/yaml.h"

#include <gtest/gtest.h>

namespace nolk::base {
namespace {

TEST(Yaml, StrictTypesNameTheKey) {
  auto doc = ParseYaml("project:\n  name: [a, b]\n  count: ten\n  ok: maybe\n  list: x\n");
  ASSERT_TRUE(doc.has_value());
  std::string s;
  auto st = GetString(*doc, "project.name", &s);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().text(), "yaml: line 2: key \"project.name\": expected a string, got a list");
  int n = 0;
  EXPECT_NE(GetInt(*doc, "project.count", &n).error().text().find("\"project.count\""), std::string::npos);
  bool b = false;
  EXPECT_FALSE(GetBool(*doc, "project.ok", &b).has_value());
  std::vector<std::string> l;
  EXPECT_FALSE(GetStrings(*doc, "project.list", &l).has_value());
}

TEST(Yaml, AbsentAndNullLeaveDefaults) {
  auto doc = ParseYaml("a: ~\nb: 3\nc: true\nd: [x, y]\n");
  ASSERT_TRUE(doc.has_value());
  std::string s = "default";
  ASSERT_TRUE(GetString(*doc, "a", &s).has_value());
  // Neither the parent nor the child exists here; a dotted path that breaks off early counts as
  // absent, not as an error.
  ASSERT_TRUE(GetString(*doc, "missing.deep", &s).has_value());
  EXPECT_EQ(s, "default");
  int n = 0;
  ASSERT_TRUE(GetInt(*doc, "b", &n).has_value());
  EXPECT_EQ(n, 3);
  bool c = false;
  ASSERT_TRUE(GetBool(*doc, "c", &c).has_value());
  EXPECT_TRUE(c);
  std::vector<std::string> d;
  ASSERT_TRUE(GetStrings(*doc, "d", &d).has_value());
  EXPECT_EQ(d, (std::vector<std::string>{"x", "y"}));
}

// Nesting beyond the reader's limit says so, in flow and in block style.
TEST(Yaml, TooDeepSaysSo) {
  std::string block;
  for (int i = 0; i < 1200; ++i) block += std::string(i, ' ') + "a:\n";
  // None of the flow texts is ever closed, so they are syntax errors as well; the depth must be
  // what is reported.
  for (const std::string& text : {std::string(5000, '['), "k: " + std::string(600, '{'), block}) {
    auto doc = ParseYaml(text);
    ASSERT_FALSE(doc);
    EXPECT_NE(doc.error().text().find("nested too deeply"), std::string::npos)
        << doc.error().text();
    EXPECT_EQ(doc.error().text().find("bad file"), std::string::npos);
  }
}

TEST(Yaml, SyntaxErrorAndDuplicateKeys) {
  auto bad = ParseYaml("a: [1, 2\n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text().rfind("yaml: line ", 0), 0u);
  auto doc = ParseYaml("repos:\n  core: {}\n  api: {}\n  core: {}\n");
  ASSERT_TRUE(doc.has_value());
  auto keys = MappingKeys(*doc, "repos");
  ASSERT_FALSE(keys.has_value());
  EXPECT_EQ(keys.error().text(), "yaml: line 4: mapping key \"core\" already defined");
}

}  // namespace
}  // namespace nolk::base
