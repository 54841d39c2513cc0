/*
 * Pins the exact message texts, the cause chain and the quoting rules that callers see. The E and
 * Wrap tests build chains and then check both the joined text and what can still be reached
 * through cause and Find. The Result test covers the implicit conversions, and the Quote table
 * sets escaped input beside input that must pass unchanged.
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
  // Each Wrap copies kind and code outward, so Find already stops at the outermost error and still
  // reports 3.
  Error e = Wrap(Wrap(exit, "git push failed"), "failed to push core");
  EXPECT_EQ(e.text(), "failed to push core: git push failed: exit status 3");
  EXPECT_TRUE(e.Is(ErrorKind::kExit));
  EXPECT_EQ(e.Find(ErrorKind::kExit)->code(), 3);
  EXPECT_FALSE(e.Is(ErrorKind::kNotFound));
}

TEST(Result, ErrorConvertsToFailure) {
  // Both returns rely on implicit conversion: the Error becomes a failed Result and the 7 a value.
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
  // A hex escape in a literal takes as many hex digits as follow, so "a\xff" and "b" are written
  // apart to keep the b out of the escape. Inputs are C strings and end at the first zero byte, so
  // a NUL cannot be a case here.
  struct Case { const char* in; const char* want; } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b", "\"a\\\"b\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"line\nend\t", "\"line\\nend\\t\""},
      {"\x01", "\"\\x01\""},
      {"", "\"\""},
      {"a\xff" "b", "\"a\\xffb\""},                // a byte that is not UTF-8
      {"\xe2\x82", "\"\\xe2\\x82\""},            // a cut-off sequence, byte by byte
      {"\xc0\xaf", "\"\\xc0\\xaf\""},            // an overlong form
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},  // a surrogate
      {"x\u200b", "\"x\\u200b\""},                 // zero-width space: does not print
      {"ex/c\u00a0d", "\"ex/c\\u00a0d\""},         // no-break space: does not print
      {"\x7f", "\"\\x7f\""},
      {"\u0085", "\"\\u0085\""},
      {"\U000e0001", "\"\\U000e0001\""},          // a tag character above the BMP
      {"caf\u00e9 \u65e5\u672c \U0001f600", "\"caf\u00e9 \u65e5\u672c \U0001f600\""},  // printing ones stay
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},       // U+FFFD written out prints
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace nolk
