/*
 * Runs small templates through parsing and execution and compares the output or the full error
 * text. The success and missing-field cases use one shared sample record, made anew for each call.
 * Other tests cover values that must stay verbatim, the order of fields in a record, and the use
 * of one parsed template with two records.
 */
#include "base/template.h"

#include <gtest/gtest.h>

namespace nolk::base {
namespace {

// The dotted name creates the nested record Checksums, so the sample holds a text, a flag and a
// record to look up.
TemplateData sample() {
  TemplateData d;
  d.Set("Version", "1.2.3").Set("Name", "tool").Set("Checksums.LinuxAmd64", "abc");
  d.SetBool("Push", true);
  return d;
}

TEST(Template, Renders) {
  // Besides plain fields, the cases check what must not be touched: CR LF pairs, single braces,
  // shell variables and a dash outside the delimiters. The whole record prints as "{abc}" because
  // names are left out.
  struct Case {
    const char* desc;
    const char* text;
    const char* want;
  } cases[] = {
      {"plain text", "no actions\r\n", "no actions\r\n"},
      {"fields", "{{.Name}} v{{.Version}}", "tool v1.2.3"},
      {"blanks inside", "{{ .Name }}", "tool"},
      {"nested", "sha256 \"{{.Checksums.LinuxAmd64}}\"", "sha256 \"abc\""},
      {"flag", "{{.Push}}", "true"},
      {"CRLF kept", "a\r\n{{.Name}}\r\n", "a\r\ntool\r\n"},
      {"trim left", "a \r\n {{- .Name}}", "atool"},
      {"trim right", "{{.Name -}} \n b", "toolb"},
      {"comment", "x{{/* note */}}y", "xy"},
      {"comment trimmed", "x {{- /* note */ -}} y", "xy"},
      {"dash without blank is no trim", "a {{.Name}}-b", "a tool-b"},
      {"single braces", "function f() { return {a: 1}; }", "function f() { return {a: 1}; }"},
      {"shell text", "${pkgname}-${pkgver} $version", "${pkgname}-${pkgver} $version"},
      {"record printed whole", "{{.Checksums}}", "{abc}"},
  };
  for (const auto& c : cases) {
    auto got = RenderTemplate("t.tmpl", c.text, sample());
    // ASSERT ends the test here, because the next line reads the value, which a failed result does
    // not have.
    ASSERT_TRUE(got) << c.desc << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.desc;
  }
}

TEST(Template, ValuesAreNotEscaped) {
  TemplateData d;
  d.Set("V", "<a href=\"x\">&'$(id)`\\");
  auto got = RenderTemplate("t", "{{.V}}", d);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "<a href=\"x\">&'$(id)`\\");
  // A value that looks like an action stays text.
  d.Set("V", "{{.Other}}");
  // Filling is a single pass, so a value is never taken for a template.
  EXPECT_EQ(*RenderTemplate("t", "{{.V}}", d), "{{.Other}}");
}

TEST(Template, ParseErrors) {
  // The line is that of the opening "{{": in the first case it follows one line break, hence 2. An
  // unclosed action is found before its content is looked at.
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"a\n{{.Name", "template: t.tmpl:2: unclosed action"},
      {"{{/* x", "template: t.tmpl:1: unclosed comment"},
      {"{{}}", "template: t.tmpl:1: missing value for command"},
      {"{{Version}}", "template: t.tmpl:1: function \"Version\" not defined"},
      {"{{if .X}}y{{end}}", "template: t.tmpl:1: unsupported action \"if .X\""},
      {"{{.A | printf}}", "template: t.tmpl:1: unsupported action \".A | printf\""},
      {"{{.A..B}}", "template: t.tmpl:1: unsupported action \".A..B\""},
  };
  for (const auto& c : cases) {
    auto got = Template::Parse("t.tmpl", c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error().text(), c.want);
  }
}

TEST(Template, MissingFieldsFailAtExecution) {
  // Parsing succeeds because names are looked up only when the template runs. The column is 4: two
  // blanks and two braces stand before the dot, counted from 0.
  auto t = Template::Parse("formula.rb.tmpl", "line\n  {{.Nope}}");
  ASSERT_TRUE(t);
  auto got = t->Execute(sample());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(),
            "template: formula.rb.tmpl:2:4: executing \"formula.rb.tmpl\" at <.Nope>: can't "
            "evaluate field Nope");
  // The brackets show the whole path, while the end of the message names only the step that
  // failed.
  auto deeper = RenderTemplate("t", "{{.Checksums.Nope}}", sample());
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().text(),
            "template: t:1:2: executing \"t\" at <.Checksums.Nope>: can't evaluate field Nope");
  // Name exists but is a text, so this takes a different branch and message from a missing field.
  auto intoText = RenderTemplate("t", "{{.Name.X}}", sample());
  ASSERT_FALSE(intoText);
  EXPECT_EQ(intoText.error().text(),
            "template: t:1:2: executing \"t\" at <.Name.X>: can't evaluate field X in type string");
}

TEST(TemplateData, SetReplacesAndKeepsOrder) {
  TemplateData d;
  d.Set("A", "1").Set("B.C", "2").Set("A", "3");
  // A keeps its first place although it was set again after B.
  EXPECT_EQ(d.Format(), "{3 {2}}");
  EXPECT_EQ(*d.Text("B.C"), "2");
  // B exists, but as a record, so only Child finds it.
  EXPECT_EQ(d.Text("B"), nullptr);
  ASSERT_NE(d.Child("B"), nullptr);
  TemplateData child;
  child.Set("X", "x");
  d.Set("A", child);  // a text field becomes a record
  EXPECT_EQ(d.Format(), "{{x} {2}}");
}

TEST(Template, ParsedOnceExecutedTwice) {
  // Execute is const and leaves the nodes as they are, so the second run shows nothing of the
  // first.
  auto t = Template::Parse("t", "{{.Name}}-{{.Version}}");
  ASSERT_TRUE(t);
  TemplateData other;
  other.Set("Name", "x").Set("Version", "9");
  EXPECT_EQ(*t->Execute(sample()), "tool-1.2.3");
  EXPECT_EQ(*t->Execute(other), "x-9");
}

}  // namespace
}  // namespace nolk::base
