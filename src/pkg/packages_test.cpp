/*
 * Checks that Install turns down malformed words and names with the exact error text and without
 * printing a line.
 */
#include "pkg/packages.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nolk::pkg {
namespace {

// The cases follow Install's order: the org/repo form, then names that CheckName refuses. In the
// last one the single backslash is expected doubled inside the quoted name but single in the
// reason.
TEST(Install, RefusesWordsAndNamesBeforeAnythingRuns) {
  struct Case {
    const char* word;
    const char* want;
  } cases[] = {
      {"shop", "invalid repo format: use org/repo (e.g., brennik/nolk-php)"},
      {"acme/shop/x", "invalid repo format: use org/repo (e.g., brennik/nolk-php)"},
      {"acme/", "invalid repo format: use org/repo (e.g., brennik/nolk-php)"},
      {"/", "invalid repo format: use org/repo (e.g., brennik/nolk-php)"},
      {"/shop", "invalid repo format: use org/repo (e.g., brennik/nolk-php)"},
      {"acme/-x", "invalid repository name \"-x\": begins with \"-\""},
      {"acme/..", "invalid repository name \"..\": names a folder of its own"},
      {"acme/a b", "invalid repository name \"a b\": holds a blank"},
      {"-oProxyCommand=x/shop", "invalid organization name \"-oProxyCommand=x\": begins with \"-\""},
      {"ac\\me/shop", "invalid organization name \"ac\\\\me\": holds \"\\\""},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    // The target is a folder not expected to exist, and no registry is given, so the result
    // depends on the word alone.
    auto st = Install({.Repo = c.word, .TargetDir = "/nonexistent/never"}, out);
    ASSERT_FALSE(st) << c.word;
    EXPECT_EQ(st.error().text(), c.want) << c.word;
    EXPECT_EQ(out.str(), "") << c.word;
  }
}

}  // namespace
}  // namespace nolk::pkg
