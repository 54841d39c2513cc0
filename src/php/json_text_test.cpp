/*
 * Checks how strings are written: raw tokens through IndentJSON and decoded text through
 * EncodeJSONString.
 */
#include "php/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace nolk::php {
namespace {

// A string token keeps its own escapes as written; what stands unescaped in
// it gets Go's HTML-safe escapes.
TEST(IndentJSON, StringTokens) {
  // The "line separators" input is split into two literals because b is a hex digit and would be
  // read as part of \xA8.
  struct Case {
    const char* name;
    std::string raw, want;
  } cases[] = {
      {"plain", R"("abc")", R"("abc")"},
      {"empty", R"("")", R"("")"},
      {"html", R"("<a&b>")", R"("\u003ca\u0026b\u003e")"},
      {"escapes kept as written", R"("\/\u00e9\"\\\n")", R"("\/\u00e9\"\\\n")"},
      {"escape then html", R"("\\<\"&")", R"("\\\u003c\"\u0026")"},
      {"html at both ends", R"("<x>")", R"("\u003cx\u003e")"},
      {"line separators", "\"a\xE2\x80\xA8" "b\xE2\x80\xA9\"", R"("a\u2028b\u2029")"},
      {"other UTF-8 and DEL kept", "\"\xC3\xA9\xE2\x80\xA7\x7F\"", "\"\xC3\xA9\xE2\x80\xA7\x7F\""},
      {"inside a member", R"({"k<":"v>"})", "{\n  \"k\\u003c\": \"v\\u003e\"\n}"},
  };
  for (const auto& c : cases) EXPECT_EQ(IndentJSON(c.raw, 2), c.want) << c.name;
}

TEST(EncodeJSONString, QuotedInGoStyle) {
  EXPECT_EQ(EncodeJSONString(""), R"("")");
  EXPECT_EQ(EncodeJSONString("a<b\n\b\xff"), R"("a\u003cb\n\u0008\ufffd")");
}

}  // namespace
}  // namespace nolk::php
