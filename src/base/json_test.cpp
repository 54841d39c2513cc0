/*
 * Checks the JSON reader and the string escaper through tables of inputs and expected results.
 * Parser failures are compared by prefix, a fragment of the message and the reported position; the
 * getters are tried on one document with a value for each situation; each escaping row is run
 * through both styles.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace nolk::base {
namespace {

// No input makes the reader throw: each failure is an error value.
TEST(Json, EveryFailureIsAnError) {
  // part is only a fragment, so the rest of the library's message may vary. byte is the expected
  // code(), counted from 1: in "[1, x]" the x is byte 5. The overflowing number expects 0, because
  // that failure carries no position.
  struct Case {
    const char* desc;
    std::string text;
    std::string part;
    int byte;
  } cases[] = {
      {"empty", "", "unexpected end of input", 1},
      {"bad token", "[1, x]", "invalid literal", 5},
      {"number out of range", "[4e444]", "number overflow parsing '4e444'", 0},
      {"bad UTF-8", "\"\xff\"", "invalid string", 2},
      {"trailing text", "{} {}", "unexpected '{'", 4},
  };
  for (const auto& c : cases) {
    auto j = ParseJson(c.text);
    ASSERT_FALSE(j) << c.desc;
    EXPECT_EQ(j.error().text().rfind("json: ", 0), 0u) << c.desc;
    EXPECT_NE(j.error().text().find(c.part), std::string::npos) << c.desc << ": " << j.error().text();
    EXPECT_EQ(j.error().code(), c.byte) << c.desc;
    EXPECT_FALSE(ParseOrderedJson(c.text)) << c.desc;
  }
  // A reader that called itself once per bracket could run out of stack at this depth.
  auto deep = ParseJson(std::string(100000, '[') + std::string(100000, ']'));
  EXPECT_TRUE(deep);
}

TEST(Json, TypedGetters) {
  auto j = ParseOrderedJson(
      R"({"s":"x","n":null,"i":12,"big":18446744073709551615,"f":1.5,"b":true,"l":["a","b"],"bad":[1]})");
  ASSERT_TRUE(j);
  // A recognizable value, to show that an absent key and a null both succeed without writing to
  // the output.
  std::string s = "keep";
  EXPECT_TRUE(GetJsonString(*j, "missing", &s));
  EXPECT_TRUE(GetJsonString(*j, "n", &s));
  EXPECT_EQ(s, "keep");
  EXPECT_TRUE(GetJsonString(*j, "s", &s));
  EXPECT_EQ(s, "x");
  EXPECT_EQ(GetJsonString(*j, "i", &s).error().text(),
            "json: cannot unmarshal number into field \"i\" of type string");
  int64_t i = 0;
  EXPECT_TRUE(GetJsonInt(*j, "i", &i));
  EXPECT_EQ(i, 12);
  // 18446744073709551615 is held as an unsigned integer, so it passes the integer check and is
  // refused only for exceeding INT64_MAX.
  EXPECT_FALSE(GetJsonInt(*j, "big", &i));
  // 1.5 is refused, not rounded; the message says "number" because integers and fractions share
  // that kind name.
  EXPECT_EQ(GetJsonInt(*j, "f", &i).error().text(),
            "json: cannot unmarshal number into field \"f\" of type int64");
  bool b = false;
  EXPECT_TRUE(GetJsonBool(*j, "b", &b));
  EXPECT_TRUE(b);
  std::vector<std::string> l;
  EXPECT_TRUE(GetJsonStrings(*j, "l", &l));
  EXPECT_EQ(l, (std::vector<std::string>{"a", "b"}));
  // The array itself has the right kind, so the error describes the item: its kind, and "string"
  // where a non-array would be told "[]string".
  EXPECT_EQ(GetJsonStrings(*j, "bad", &l).error().text(),
            "json: cannot unmarshal number into field \"bad\" of type string");
  // Not an object: nothing to read.
  auto arr = ParseJson("[1]");
  EXPECT_TRUE(GetJsonString(*arr, "s", &s));
}

// The two styles share every rule but the four the style names.
TEST(Json, StringStyles) {
  // go and script are the exact bytes expected from each style. The row of other controls passes
  // its length, 4, since its embedded NUL would otherwise end the text after "n".
  struct Case {
    const char* name;
    std::string in, go, script;
  } cases[] = {
      {"plain", "plain", "plain", "plain"},
      {"quote and backslash", "a\"b\\c", "a\\\"b\\\\c", "a\\\"b\\\\c"},
      {"line ends and tab", "l\nb\tt\r", "l\\nb\\tt\\r", "l\\nb\\tt\\r"},
      {"other controls", std::string("n\0\x01\x1f", 4), "n\\u0000\\u0001\\u001f",
       "n\\u0000\\u0001\\u001f"},
      {"backspace and form feed", "\b\f", "\\u0008\\u000c", "\\b\\f"},
      {"delete", "\x7f", "\x7f", "\\u007f"},
      {"html", "<a&b>", "\\u003ca\\u0026b\\u003e", "<a&b>"},
      {"line and paragraph separators", "\xe2\x80\xa8 \xe2\x80\xa9", "\\u2028 \\u2029",
       "\\u2028 \\u2029"},
      {"other UTF-8 kept", "caf\xc3\xa9 \xe2\x80\xa7 \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x80\xa7 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x80\xa7 \xf0\x9f\x98\x80"},
      {"invalid bytes", "a\xff" "b\xe2\x80", "a\\ufffdb\\ufffd\\ufffd", "a\xff" "b\xe2\x80"},
      {"surrogate in UTF-8 form", "\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd", "\xed\xa0\x80"},
  };
  for (const auto& c : cases) {
    // Starting from "[" shows that the escaper adds to what the string already holds and writes no
    // quotes of its own.
    std::string go = "[", script = "[";
    AppendJsonString(go, c.in, kGoJsonString);
    AppendJsonString(script, c.in, kScriptJsonString);
    EXPECT_EQ(go, "[" + c.go) << c.name;
    EXPECT_EQ(script, "[" + c.script) << c.name;
  }
}

}  // namespace
}  // namespace nolk::base
