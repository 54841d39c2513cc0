// The values that go into the package files: escaping for JSON and XML, and
// the checks that keep a value from breaking a formula, PKGBUILD or
// PowerShell script or from running code on the installing machine.
//
//   if (auto st = CheckRepository("aur.Publish", repo); !st) return st;
//   if (auto st = CheckName("aur.Publish", "package", pkg); !st) return st;
//   data.Set("Description", JsonEscape(desc));
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/template.h"
#include "errors/error.h"

namespace nolk::release::publishers {

// The text as the inside of a JSON (and JavaScript) string literal
// (base::kScriptJsonString).
std::string JsonEscape(std::string_view s);
// The text as XML character data or attribute value.
std::string XmlEscape(std::string_view s);

// Replaces each named text field of data by escape(field).
void EscapeFields(base::TemplateData& data, std::initializer_list<std::string_view> names,
                  std::string (*escape)(std::string_view));

// owner/name, each part of ASCII letters, digits, ".", "_" and "-". Fails with
// `<op>: invalid repository "x": must be owner/name of letters, digits, ".", "_" and "-"`.
Status CheckRepository(std::string_view op, std::string_view repository);

// A name (project, package, formula) that stands unquoted or inside quotes
// of a formula, PKGBUILD or PowerShell script: ASCII letters, digits, "@",
// ".", "_", "+" and "-", not empty. Fails with
// `<op>: invalid <field> "x": use only letters, digits, "@", ".", "_", "+" and "-"`.
Status CheckName(std::string_view op, std::string_view field, std::string_view value);

// A version for those files: ASCII letters, digits, ".", "_", "+" and "-".
Status CheckVersion(std::string_view op, std::string_view version);

// Free text for a comment line (the maintainer): no quote, backslash, "$",
// backtick or control character. Fails with `<op>: invalid <field> "x":
// must not contain quotes, backslashes, "$", backticks or control characters`.
Status CheckText(std::string_view op, std::string_view field, std::string_view value);

// "v" when the tag is "v" + the package version, else "": the part of the
// download addresses before a version variable ("{{.TagPrefix}}${pkgver}").
std::string TagPrefix(std::string_view tag);

}  // namespace nolk::release::publishers
