/*
 * Parses text templates into a flat list of literal and action nodes and fills them from nested
 * named records. Parse scans once from left to right; literal text waits in a buffer, so a trim
 * marker can still shorten it before it becomes a node. Execute walks the nodes in order and
 * follows each dotted path down from the root record, stopping at the first step it cannot take. A
 * record is an ordered list of fields, each holding either a text or a child record.
 */
#include "base/template.h"

#include <fmt/format.h>

namespace nolk::base {

namespace {

// Empty parts are kept: "A..B" gives "A", "" and "B", and the "<=" below lets "A." end with an
// empty part. The views point into path, which must outlive them.
std::vector<std::string_view> splitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t dot = path.find('.', start);
    if (dot == std::string_view::npos) dot = path.size();
    parts.push_back(path.substr(start, dot - start));
    start = dot + 1;
  }
  return parts;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes from 0x80 up count as identifier characters, so UTF-8 names are taken whole.
bool isIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Line (1-based) and column (0-based byte offset in the line) of pos.
std::pair<int, int> position(std::string_view text, size_t pos) {
  int line = 1;
  size_t line_start = 0;
  for (size_t i = 0; i < pos && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return {line, static_cast<int>(pos - line_start)};
}

}  // namespace

// The pointer goes stale once fields_ grows, so callers must finish with it before they add a
// field.
TemplateData::Field* TemplateData::find(std::string_view name) {
  for (auto& f : fields_)
    if (f.name == name) return &f;
  return nullptr;
}

const TemplateData::Field* TemplateData::find(std::string_view name) const {
  for (const auto& f : fields_)
    if (f.name == name) return &f;
  return nullptr;
}

TemplateData& TemplateData::nested(std::string_view name) {
  Field* f = find(name);
  if (!f) {
    fields_.push_back({std::string(name), "", std::make_shared<TemplateData>()});
    f = &fields_.back();
  } else if (!f->child) {
    // A set child is what marks a field as a record, so the old text is dropped with the change.
    f->text.clear();
    f->child = std::make_shared<TemplateData>();
  }
  // The record lives behind its own pointer, so this reference stays good even if fields_ is moved
  // as it grows.
  return *f->child;
}

TemplateData& TemplateData::Set(std::string_view name, std::string value) {
  size_t dot = name.find('.');
  // Only the first dot is handled here and the recursion takes the rest: "A.B.C" becomes a Set of
  // "B.C" inside "A".
  if (dot != std::string_view::npos) {
    nested(name.substr(0, dot)).Set(name.substr(dot + 1), std::move(value));
    return *this;
  }
  if (Field* f = find(name)) {
    f->text = std::move(value);
    // Text returns nothing for a field that has a child, so without this reset the new text would
    // stay hidden.
    f->child.reset();
  } else {
    fields_.push_back({std::string(name), std::move(value), nullptr});
  }
  return *this;
}

TemplateData& TemplateData::Set(std::string_view name, TemplateData child) {
  size_t dot = name.find('.');
  if (dot != std::string_view::npos) {
    nested(name.substr(0, dot)).Set(name.substr(dot + 1), std::move(child));
    return *this;
  }
  auto shared = std::make_shared<TemplateData>(std::move(child));
  if (Field* f = find(name)) {
    f->text.clear();
    f->child = std::move(shared);
  } else {
    fields_.push_back({std::string(name), "", std::move(shared)});
  }
  return *this;
}

TemplateData& TemplateData::SetBool(std::string_view name, bool value) {
  return Set(name, std::string(value ? "true" : "false"));
}

const std::string* TemplateData::Text(std::string_view path) const {
  const TemplateData* cur = this;
  auto parts = splitPath(path);
  for (size_t i = 0; i < parts.size(); ++i) {
    const Field* f = cur->find(parts[i]);
    if (!f) return nullptr;
    // A field set to "" gives a pointer to an empty string, which keeps it distinct from a missing
    // one.
    if (i + 1 == parts.size()) return f->child ? nullptr : &f->text;
    if (!f->child) return nullptr;
    cur = f->child.get();
  }
  return nullptr;
}

// Every step, the last included, must be a record; a text on the way gives nullptr.
const TemplateData* TemplateData::Child(std::string_view path) const {
  const TemplateData* cur = this;
  for (auto part : splitPath(path)) {
    const Field* f = cur->find(part);
    if (!f || !f->child) return nullptr;
    cur = f->child.get();
  }
  return cur;
}

std::string TemplateData::Format() const {
  std::string out = "{";
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (i) out += ' ';
    // Field names are not printed, and a nested record brings its own braces.
    out += fields_[i].child ? fields_[i].child->Format() : fields_[i].text;
  }
  out += '}';
  return out;
}

Result<Template> Template::Parse(std::string name, std::string_view text) {
  Template t;
  t.name_ = std::move(name);
  // Parse errors name the line only; the column is kept in the nodes for Execute.
  auto fail = [&](size_t pos, std::string_view what) {
    return Errorf("template: {}:{}: {}", t.name_, position(text, pos).first, what);
  };
  size_t pos = 0;
  std::string pending;  // literal text not yet stored (a later "{{- " may trim it)
  auto flush = [&] {
    if (!pending.empty()) {
      Node n;
      n.text = std::move(pending);
      t.nodes_.push_back(std::move(n));
      // A moved-from string has no specified content, so it is cleared before more text is
      // appended.
      pending.clear();
    }
  };
  // Carries a closing trim marker, of an action or a comment, over to the literal text that
  // follows.
  bool trim_next = false;
  while (pos < text.size()) {
    size_t open = text.find("{{", pos);
    std::string_view lit = text.substr(pos, open == std::string_view::npos ? text.npos : open - pos);
    if (trim_next) {
      size_t k = 0;
      while (k < lit.size() && isSpace(lit[k])) ++k;
      lit.remove_prefix(k);
      trim_next = false;
    }
    pending.append(lit);
    // This comes after the append, so the text behind the last action is kept.
    if (open == std::string_view::npos) break;

    size_t inner = open + 2;
    // "{{- " trims the white space before the action.
    if (inner + 1 < text.size() && text[inner] == '-' && isSpace(text[inner + 1])) {
      while (!pending.empty() && isSpace(pending.back())) pending.pop_back();
      // Skips the dash and one blank; more blanks are removed with the body's own. Without a blank
      // the dash stays in the action, which is then refused.
      inner += 2;
    }
    // Comments: "{{/*" up to "*/}}" (or "*/ -}}").
    if (text.substr(inner, 2) == "/*") {
      size_t end = text.find("*/", inner + 2);
      if (end == std::string_view::npos) return fail(open, "unclosed comment");
      size_t after = end + 2;
      if (text.substr(after, 4) == " -}}") {
        trim_next = true;
        after += 4;
      } else if (text.substr(after, 2) == "}}") {
        after += 2;
      } else {
        return fail(open, "comment ends before closing delimiter");
      }
      pos = after;
      continue;
    }
    size_t close = text.find("}}", inner);
    if (close == std::string_view::npos) return fail(open, "unclosed action");
    size_t body_end = close;
    size_t after = close + 2;
    // The length test keeps both reads inside the action, behind any opening marker.
    if (body_end >= inner + 2 && text[body_end - 1] == '-' && isSpace(text[body_end - 2])) {
      body_end -= 2;
      trim_next = true;
    }
    std::string_view body = text.substr(inner, body_end - inner);
    size_t lead = 0;
    while (lead < body.size() && isSpace(body[lead])) ++lead;
    size_t tail = body.size();
    while (tail > lead && isSpace(body[tail - 1])) --tail;
    std::string_view action = body.substr(lead, tail - lead);
    size_t action_pos = inner + lead;

    if (action.empty()) return fail(open, "missing value for command");
    if (action[0] != '.') {
      size_t k = 0;
      while (k < action.size() && isIdentChar(action[k])) ++k;
      // One whole identifier is reported as an unknown function; anything else, such as "if .X",
      // as unsupported.
      if (k > 0 && k == action.size())
        return fail(open, fmt::format("function {} not defined", Quote(action)));
      return fail(open, fmt::format("unsupported action {}", Quote(action)));
    }
    Node n;
    n.is_action = true;
    auto [line, col] = position(text, action_pos);
    n.line = line;
    n.col = col;
    // A lone "." leaves the path empty, which tells Execute to print the whole record.
    if (action != ".") {
      // ".A.B": each element an identifier.
      size_t k = 0;
      while (k < action.size()) {
        if (action[k] != '.') return fail(open, fmt::format("unsupported action {}", Quote(action)));
        size_t start = ++k;
        while (k < action.size() && isIdentChar(action[k])) ++k;
        // Refuses an empty name, as in ".A..B" or ".A.". Stored names therefore hold no dots, and
        // Execute can look them up one at a time.
        if (k == start) return fail(open, fmt::format("unsupported action {}", Quote(action)));
        n.path.emplace_back(action.substr(start, k - start));
      }
    }
    // The literal text before the action must be stored first to keep the output in order.
    flush();
    t.nodes_.push_back(std::move(n));
    pos = after;
  }
  flush();
  return t;
}

Result<std::string> Template::Execute(const TemplateData& data) const {
  std::string out;
  for (const auto& n : nodes_) {
    if (!n.is_action) {
      out += n.text;
      continue;
    }
    if (n.path.empty()) {
      out += data.Format();
      continue;
    }
    const TemplateData* cur = &data;
    std::string shown;
    for (const auto& p : n.path) shown += "." + p;
    for (size_t i = 0; i < n.path.size(); ++i) {
      const std::string& field = n.path[i];
      const std::string* text = cur->Text(field);
      // Text gives nullptr both for a record and for a missing field; Child tells the two apart.
      const TemplateData* child = text ? nullptr : cur->Child(field);
      if (!text && !child)
        return Errorf("template: {}:{}:{}: executing {} at <{}>: can't evaluate field {}", name_,
                      n.line, n.col, Quote(name_), shown, field);
      bool last = i + 1 == n.path.size();
      if (text) {
        // A text has no fields: for ".Name.X" the lookup stops at Name and the message names X.
        if (!last)
          return Errorf(
              "template: {}:{}:{}: executing {} at <{}>: can't evaluate field {} in type string",
              name_, n.line, n.col, Quote(name_), shown, n.path[i + 1]);
        // The value goes straight to the output and is not parsed, so "{{" inside it stays text.
        out += *text;
      } else if (last) {
        out += child->Format();
      } else {
        cur = child;
      }
    }
  }
  return out;
}

Result<std::string> RenderTemplate(const std::string& name, std::string_view text,
                                   const TemplateData& data) {
  auto t = Template::Parse(name, text);
  if (!t) return t.error();
  return t->Execute(data);
}

}  // namespace nolk::base
