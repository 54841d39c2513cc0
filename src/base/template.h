// A small text-template engine for the files nolk carries inside itself.
//
// It knows plain field actions only: "{{.Version}}", dotted paths such as
// "{{.Checksums.LinuxAmd64}}", "{{.}}", the trim markers "{{- " and " -}}"
// and comments "{{/* ... */}}". Values are inserted verbatim: nothing is
// escaped for the target format (JSON, XML, shell, Ruby ...). Every other
// character, CR and LF included, passes through unchanged.
//
//   base::TemplateData data;
//   data.Set("Version", "1.2.3").Set("Checksums.LinuxAmd64", sum);
//   auto text = base::RenderTemplate("formula.rb.tmpl", source, data);
//   if (!text) return Wrapf(text.error(), "failed to render {}", name);
//
// Errors read like the Go tool's: "template: NAME:LINE: unclosed action",
// `template: NAME:1:2: executing "NAME" at <.Foo>: can't evaluate field Foo`.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"

namespace nolk::base {

// The record a template is executed with: named text fields and named
// nested records, kept in the order they were first set.
class TemplateData {
 public:
  // Sets a text field; a dotted name ("Checksums.LinuxAmd64") sets it in the
  // nested record, which is created when missing.
  TemplateData& Set(std::string_view name, std::string value);
  // Sets a nested record (replacing a field of that name).
  TemplateData& Set(std::string_view name, TemplateData child);
  TemplateData& Set(std::string_view name, const char* value) { return Set(name, std::string(value)); }
  // "true" / "false", as the Go tool prints a flag.
  TemplateData& SetBool(std::string_view name, bool value);

  // The text of a field at a dotted path, or nullptr when there is none or
  // it names a nested record.
  const std::string* Text(std::string_view path) const;
  // The nested record at a dotted path, or nullptr.
  const TemplateData* Child(std::string_view path) const;
  bool empty() const { return fields_.empty(); }

  // A record printed whole: "{v1 v2 ...}" in field order, as Go prints a struct.
  std::string Format() const;

 private:
  struct Field {
    std::string name;
    std::string text;
    std::shared_ptr<TemplateData> child;  // set for a nested record
  };
  Field* find(std::string_view name);
  const Field* find(std::string_view name) const;
  // The nested data under name, made (replacing a text) when missing.
  TemplateData& nested(std::string_view name);
  std::vector<Field> fields_;
};

// A parsed template, reusable for several executions.
class Template {
 public:
  // Parses text; name appears in error messages.
  static Result<Template> Parse(std::string name, std::string_view text);
  // Fills the actions from data; a field that data lacks is an error.
  Result<std::string> Execute(const TemplateData& data) const;
  const std::string& name() const { return name_; }

  struct Node {
    std::string text;                 // literal text, when path is empty and !is_dot
    std::vector<std::string> path;    // field names of an action
    bool is_action = false;
    int line = 1, col = 0;            // position of the action's field, for errors
  };

 private:
  std::string name_;
  std::vector<Node> nodes_;
};

// Parse and execute in one step.
Result<std::string> RenderTemplate(const std::string& name, std::string_view text,
                                   const TemplateData& data);

}  // namespace nolk::base
