#include "container/templates.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/kit.h"

namespace nolk::container {
namespace {

// Missing names are listed once per occurrence, not once per name, and this template uses SSH_KEY
// in two places.
TEST(ApplyTemplateTest, NolkDevNeedsSSHKeyTwice) {
  auto r = ApplyTemplate("nolk-dev", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text(), "missing required variables: SSH_KEY, SSH_KEY");
}

TEST(ApplyTemplateTest, NolkDevFilledEverywhereIncludingComments) {
  auto r = ApplyTemplate("nolk-dev", {{"SSH_KEY", "k"}});
  ASSERT_TRUE(r.has_value()) << r.error().text();
  // The \r\n in the expected text also shows that filling keeps the template's line ends.
  EXPECT_NE(r->find("    contents: \"nolk-dev\"\r\n"), std::string::npos);
  EXPECT_NE(r->find("    contents: \"k\"\r\n"), std::string::npos);
  EXPECT_NE(r->find("#   k "), std::string::npos);  // header comment filled too
  EXPECT_NE(r->find("#   2048 "), std::string::npos);
  EXPECT_EQ(r->find("${"), std::string::npos);
  EXPECT_NE(r->find("$PATH"), std::string::npos);  // shell references stay
}

// An empty value counts as given. Text that only resembles a variable stays: ${1A} begins with a
// digit and ${A-b} lacks the colon. The value a\1$0 would be changed if it were treated as a regex
// replacement, where \1 or $0 can refer to a match.
TEST(ApplyVariablesTest, Cases) {
  struct Case {
    const char* text;
    std::map<std::string, std::string> vars;
    const char* want;  // nullptr: error
  } cases[] = {
      {"h=${H:-dflt}", {{"H", ""}}, "h="},  // empty value replaces the default
      {"${A:-x}${B}", {{"B", "b"}}, "xb"},
      {"${A:-${B}}",
       {{"B", "b"}},
       "b"},  // the default stops at the first }, "${B" then meets pass 2
      {"${A:-x}", {{"A", "${B}"}, {"B", "2"}}, "2"},  // pass 2 sees what pass 1 put in
      {"${B}", {{"B", "${A:-x}"}}, "${A:-x}"},        // but pass 1 never sees pass 2's
      {"$x ${1A} ${A-b} $$", {}, "$x ${1A} ${A-b} $$"},
      {"${V}", {{"V", "a\\1$0"}}, "a\\1$0"},  // values go in unchanged
      {"${X} ${Y} ${X}", {}, nullptr},
  };
  for (const auto& c : cases) {
    auto r = ApplyVariables(c.text, c.vars);
    if (c.want == nullptr) {
      ASSERT_FALSE(r.has_value()) << c.text;
      // Names come in the order of the text, repeats included: X, Y, X.
      EXPECT_EQ(r.error().text(), "missing required variables: X, Y, X");
    } else {
      ASSERT_TRUE(r.has_value()) << c.text;
      EXPECT_EQ(*r, c.want) << c.text;
    }
  }
}

// One default anywhere makes a variable optional, even if it also appears without one. Unlike the
// error message above, each name is listed once.
TEST(ExtractVariablesTest, DefaultsWinAndNamesOnce) {
  auto v = ExtractVariables("${X} ${X:-1}");
  EXPECT_TRUE(v.Required.empty());
  EXPECT_EQ(v.Defaults, (std::map<std::string, std::string>{{"X", "1"}}));
  v = ExtractVariables("${A} ${A} ${B:-1} ${B:-2} ${C}");
  // Sorted so that the test does not depend on the order in which names are returned.
  std::sort(v.Required.begin(), v.Required.end());
  EXPECT_EQ(v.Required, (std::vector<std::string>{"A", "C"}));
  // Of two defaults for the same name, the later one is kept.
  EXPECT_EQ(v.Defaults.at("B"), "2");
}

TEST(ExtractVariablesTest, BuiltinTemplates) {
  auto dev = ExtractVariables(*GetTemplate("nolk-dev"));
  EXPECT_EQ(dev.Required, std::vector<std::string>{"SSH_KEY"});
  EXPECT_EQ(
      dev.Defaults,
      (std::map<std::string, std::string>{
          {"MEMORY", "2048"}, {"CPUS", "2"}, {"HOSTNAME", "nolk-dev"}, {"DATA_SIZE", "10G"}}));
  auto php = ExtractVariables(*GetTemplate("server-php"));
  EXPECT_EQ(php.Required, std::vector<std::string>{"SSH_KEY"});
  EXPECT_EQ(php.Defaults, (std::map<std::string, std::string>{{"MEMORY", "512"},
                                                              {"CPUS", "1"},
                                                              {"HOSTNAME", "php-server"},
                                                              {"APP_NAME", "app"},
                                                              {"DOMAIN", "localhost"},
                                                              {"PHP_MEMORY", "128M"}}));
}

TEST(GetTemplateTest, CarriedFilesAreCRLFWithTheirLineCounts) {
  for (auto [name, lines] : {std::pair{"nolk-dev", 121}, std::pair{"server-php", 142}}) {
    auto text = GetTemplate(name);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(std::count(text->begin(), text->end(), '\n'), lines) << name;
    size_t bare = 0;
    // Counts line feeds without a carriage return before them; "a\r\nb\n" would give 1. The check
    // for i == 0 avoids looking before the first character.
    for (size_t i = 0; i < text->size(); ++i)
      if ((*text)[i] == '\n' && (i == 0 || (*text)[i - 1] != '\r')) ++bare;
    EXPECT_EQ(bare, 0u) << name;
    EXPECT_TRUE(text->ends_with("\r\n")) << name;
  }
  // Names are matched with their letter case.
  EXPECT_EQ(GetTemplate("Nolk-Dev").error().text(), "template not found: Nolk-Dev");
}

TEST(ListTemplatesTest, HomeTemplatesAfterTheBuiltinOnes) {
  testing::TempDir tmp;
  testing::ScopedEnv home("HOME", tmp.path());
  tmp.Write(".nolk/linuxkit/web.yaml", "#\n\n# My server\nkernel: {}\n");
  tmp.Write(".nolk/linuxkit/nolk-dev.yml", "# mine\n");
  tmp.Write(".nolk/linuxkit/a.yml", "kernel:\n# late comment\n");
  tmp.Write(".nolk/linuxkit/b.yml", "  \r\n  #   spaced  \r\n");
  tmp.Write(".nolk/linuxkit/readme.md", "# no\n");
  auto all = ListTemplates();
  std::vector<std::string> names, descs;
  for (const auto& t : all) {
    names.push_back(t.Name);
    descs.push_back(t.Description);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"nolk-dev", "server-php", "a", "b", "web"}));
  EXPECT_EQ(descs[2], "User-defined template");
  EXPECT_EQ(descs[3], "spaced");
  EXPECT_EQ(descs[4], "My server");
  EXPECT_EQ(all[4].Path, tmp.path() + "/.nolk/linuxkit/web.yaml");
  EXPECT_EQ(*GetTemplate("web"), "#\n\n# My server\nkernel: {}\n");
  EXPECT_NE(GetTemplate("nolk-dev")->find("Nolk Development Environment Template"),
            std::string::npos);
}

}  // namespace
}  // namespace nolk::container
