/*
 * Checks with tables of cases how MatchGlob matches names, what DecodeRepos takes from a JSON list
 * and what it rejects, and which organisation names Search refuses. The three tests share no
 * state. Error texts are compared in part, so the wording around the pinned words may change.
 */
#include "pkg/search.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nolk::pkg {
namespace {

// An empty pattern matches any name here. A star takes the earliest place where the next literal
// fits, and a final literal must also end the name: "*-b" on "a-b-b" takes the "-b" at index 1,
// leaves "-b" over and fails.
TEST(MatchGlob, GreedyLeftToRightWithoutBacktracking) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  } cases[] = {
      {"", "anything", true},
      {"*", "", true},
      {"nolk-*", "nolk-php", true},
      {"*-php", "nolk-php", true},
      {"*php*", "nolk-php-x", true},
      {"nolk-php", "nolk-php", true},
      {"nolk", "nolk-php", false},
      {"php*", "nolk-php", false},
      {"a*b", "ab-b", false},  // the first b is taken, and it does not end the name
      {"*-b", "a-b-b", false},
      {"a**b", "axb", true},
      {"n*k*p", "nolk-php", false},  // the first p after k, not the last
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchGlob(c.pattern, c.name), c.want) << c.pattern << " / " << c.name;
  }
}

TEST(DecodeRepos, GhAnswers) {
  auto list = DecodeRepos(R"([
    {"name": "nolk-php", "description": "Core", "visibility": "PUBLIC",
     "updatedAt": "2026-01-01T00:00:00Z", "primaryLanguage": {"name": "Go"}},
    {"Name": "x", "description": null, "visibility": "PRIVATE"}, null])");
  ASSERT_TRUE(list) << list.error().text();
  // The null element counts too: it becomes a third entry rather than being dropped.
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].Name, "nolk-php");
  EXPECT_EQ((*list)[0].Description, "Core");
  EXPECT_EQ((*list)[0].UpdatedAt, "") << "gh's updatedAt is no updated_at";
  EXPECT_EQ((*list)[1].Name, "x") << "keys in any case";
  EXPECT_EQ((*list)[1].Visibility, "PRIVATE");
  // A top-level null is an empty list, not an error.
  EXPECT_TRUE(DecodeRepos("null")->empty());

  struct Case {
    const char* desc;
    const char* text;
    const char* want;
  } bad[] = {
      {"a notice before the JSON", "A new release of gh is available\n[]", "parse error"},
      {"an object", "{\"name\": \"x\"}", "cannot unmarshal object into a list of repositories"},
      {"a name that is no text", "[{\"name\": 3}]",
       "cannot unmarshal number into the field name of type string"},
      {"nothing", "", "parse error"},
      {"a number out of range", "[{\"name\": \"x\", \"stargazerCount\": 4e444}]",
       "number overflow parsing '4e444'"},
  };
  for (const auto& c : bad) {
    auto r = DecodeRepos(c.text);
    ASSERT_FALSE(r) << c.desc;
    EXPECT_NE(r.error().text().find(c.want), std::string::npos) << c.desc << ": " << r.error().text();
  }
}

TEST(Search, RefusesOrganisationsThatAreNoName) {
  for (const char* org : {"", "-x", "..", "a/b", "a b", "a\\b", "a\x1b[2J"}) {
    std::ostringstream out;
    auto st = Search({.Org = org, .Limit = 50}, out);
    ASSERT_FALSE(st) << org;
    // rfind from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(st.error().text().rfind("invalid organization name ", 0), 0u) << st.error().text();
    EXPECT_EQ(out.str(), "") << org;
  }
}

}  // namespace
}  // namespace nolk::pkg
