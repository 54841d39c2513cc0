/*
 * Fixes the exact message texts and the behaviour of error chains that callers rely on. It covers
 * operation errors with and without a cause, nested wrapping, the conversion of an Error to a
 * failed Result, and quoting.
 */
#include "errors/error.h"

#include <gtest/gtest.h>

namespace nolk {
namespace {

TEST(OperationError, TextWithoutCause) {
  Error e = E("agentic.ListTasks", "failed to create request");
  EXPECT_EQ(e.text(), "agentic.ListTasks: failed to create request");
  EXPECT_EQ(e.op(), "agentic.ListTasks");
  EXPECT_EQ(e.msg(), "failed to create request");
  EXPECT_EQ(e.cause(), nullptr);
}

TEST(OperationError, TextWithCauseAndUnwrap) {
  Error cause("connection refused", ErrorKind::kGeneric);
  Error e = E("agentic.GetTask", "request failed", cause);
  EXPECT_EQ(e.text(), "agentic.GetTask: request failed: connection refused");
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->text(), "connection refused");
}

TEST(Wrap, KeepsCauseKindAndCode) {
  Error exit("exit status 3", ErrorKind::kExit, 3);
  // Two layers of wrapping put the newest prefix first. Each layer copies kind and code, so Find
  // already matches the outermost error and still gives 3.
  Error e = Wrap(Wrap(exit, "git push failed"), "failed to push core");
  EXPECT_EQ(e.text(), "failed to push core: git push failed: exit status 3");
  EXPECT_TRUE(e.Is(ErrorKind::kExit));
  EXPECT_EQ(e.Find(ErrorKind::kExit)->code(), 3);
  EXPECT_FALSE(e.Is(ErrorKind::kNotFound));
}

TEST(Result, ErrorConvertsToFailure) {
  // One lambda returns both an Error and a plain int, which compiles only while Result converts
  // from each.
  auto f = [](bool ok) -> Result<int> {
    if (!ok) return Errorf("bad {}", 1);
    return 7;
  };
  EXPECT_EQ(*f(true), 7);
  EXPECT_EQ(f(false).error().text(), "bad 1");
  Status s = Ok();
  EXPECT_TRUE(s.has_value());
}

TEST(Quote, EscapesLikeGo) {
  struct Case { const char* in; const char* want; } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\nend\t", "\"line\\nend\\t\""},
      {"\x01", "\"\\x01\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace nolk
