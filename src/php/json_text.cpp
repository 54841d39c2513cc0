/*
 * Cuts and re-indents JSON as raw text, so that the spelling of a value survives a rewrite. Small
 * scanners find where a string or value ends; the splitters and the indenter use them to step from
 * token to token and copy what lies between. The scanners do not validate, so the text has to be
 * parsed first where it may be malformed, as readComposerJSON does.
 */
#include "php/json_text.h"

#include "base/json.h"

namespace nolk::php {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

// The end (one past) of the string token starting at s[i] == '"'.
size_t stringEnd(std::string_view s, size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      // The character after a backslash is passed over, so the inner quote of "a\"b" does not end
      // the token.
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  // An unclosed string ends with the text, which keeps the callers' index in range.
  return s.size();
}

// The end of the value starting at s[i] (valid JSON assumed).
size_t valueEnd(std::string_view s, size_t i) {
  if (i >= s.size()) return i;
  char c = s[i];
  if (c == '"') return stringEnd(s, i);
  if (c == '{' || c == '[') {
    // One counter serves both kinds of bracket, since valid JSON closes them in order: [{"a":1}]
    // counts 1, 2, 1, 0.
    int depth = 0;
    for (; i < s.size(); ++i) {
      char d = s[i];
      if (d == '"') {
        // Brackets inside a string must not count. The loop's own ++i then lands just past the
        // closing quote.
        i = stringEnd(s, i) - 1;
      } else if (d == '{' || d == '[') {
        ++depth;
      } else if (d == '}' || d == ']') {
        if (--depth == 0) return i + 1;
      }
    }
    return s.size();
  }
  while (i < s.size() && !isSpace(s[i]) && s[i] != ',' && s[i] != ']' && s[i] != '}') ++i;
  return i;
}

// Copies a string token, its own escapes as written and what stands unescaped
// between them with Go's escapes (base::kGoJsonString: "<", ">", "&", U+2028
// and U+2029; valid JSON holds nothing else that style changes).
void copyString(std::string_view tok, std::string& out) {
  if (tok.size() < 2 || tok.back() != '"') {
    out += tok;  // not a whole token: valid JSON never gets here
    return;
  }
  std::string_view body = tok.substr(1, tok.size() - 2);
  out += '"';
  size_t start = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') continue;
    base::AppendJsonString(out, body.substr(start, i - start), base::kGoJsonString);
    out += body.substr(i, 2);
    start = ++i + 1;
  }
  if (start < body.size()) base::AppendJsonString(out, body.substr(start), base::kGoJsonString);
  out += '"';
}

}  // namespace

Result<nlohmann::ordered_json> ParseJSON(std::string_view text) {
  // The reader's words without its "json: ".
  auto doc = base::ParseOrderedJson(text);
  // Six is the length of "json: ". substr throws on a shorter text, so the reader's errors have to
  // carry that prefix.
  if (!doc) return Error(doc.error().text().substr(6));
  return doc;
}

std::string EncodeJSONString(std::string_view s) {
  std::string out = "\"";
  base::AppendJsonString(out, s, base::kGoJsonString);
  out += '"';
  return out;
}

Result<std::vector<RawMember>> SplitObject(std::string_view raw, bool* null_out) {
  if (null_out) *null_out = false;
  size_t i = skipSpace(raw, 0);
  // The first letters are enough, as no other valid JSON value starts with n.
  if (raw.substr(i).starts_with("null")) {
    if (null_out) *null_out = true;
    return std::vector<RawMember>{};
  }
  if (i >= raw.size() || raw[i] != '{') return Error("expected an object");
  std::vector<RawMember> members;
  i = skipSpace(raw, i + 1);
  while (i < raw.size() && raw[i] != '}') {
    size_t keyEnd = stringEnd(raw, i);
    RawMember m;
    auto key = ParseJSON(raw.substr(i, keyEnd - i));
    if (!key) return key.error();
    if (!key->is_string())
      return Errorf("type must be string, but is {}", key->type_name());
    m.key = key->get<std::string>();
    i = skipSpace(raw, keyEnd);
    i = skipSpace(raw, i + 1);  // the colon
    size_t end = valueEnd(raw, i);
    m.value = std::string(raw.substr(i, end - i));
    members.push_back(std::move(m));
    i = skipSpace(raw, end);
    if (i < raw.size() && raw[i] == ',') i = skipSpace(raw, i + 1);
  }
  return members;
}

Result<std::vector<std::string>> SplitArray(std::string_view raw, bool* null_out) {
  if (null_out) *null_out = false;
  size_t i = skipSpace(raw, 0);
  if (raw.substr(i).starts_with("null")) {
    if (null_out) *null_out = true;
    return std::vector<std::string>{};
  }
  if (i >= raw.size() || raw[i] != '[') return Error("expected an array");
  std::vector<std::string> items;
  i = skipSpace(raw, i + 1);
  while (i < raw.size() && raw[i] != ']') {
    size_t end = valueEnd(raw, i);
    items.emplace_back(raw.substr(i, end - i));
    i = skipSpace(raw, end);
    if (i < raw.size() && raw[i] == ',') i = skipSpace(raw, i + 1);
  }
  return items;
}

bool NestingDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"') {
      i = stringEnd(text, i) - 1;
    } else if (c == '{' || c == '[') {
      // With a limit of 2, "[[[" returns at its third bracket.
      if (++depth > limit) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

std::string IndentJSON(std::string_view raw, int indent, int level) {
  std::string out;
  out.reserve(raw.size() + raw.size() / 4);
  // The first line gets no indentation because the value follows its key. With indent 4 and level
  // 1, [1,2] has its elements after 8 blanks and its closing bracket after 4.
  int depth = level;
  auto newline = [&] {
    out += '\n';
    out.append(static_cast<size_t>(depth * indent), ' ');
  };
  for (size_t i = 0; i < raw.size();) {
    char c = raw[i];
    if (isSpace(c)) {
      ++i;
    } else if (c == '"') {
      size_t end = stringEnd(raw, i);
      copyString(raw.substr(i, end - i), out);
      i = end;
    } else if (c == '{' || c == '[') {
      size_t next = skipSpace(raw, i + 1);
      char close = c == '{' ? '}' : ']';
      // Looking past white space first lets "[ ]" come out as "[]".
      if (next < raw.size() && raw[next] == close) {
        out += c;
        out += close;
        i = next + 1;
      } else {
        out += c;
        ++depth;
        newline();
        i = next;
      }
    } else if (c == '}' || c == ']') {
      // Lowered before the line break, so the bracket lines up with the line that opened it.
      --depth;
      newline();
      out += c;
      ++i;
    } else if (c == ',') {
      out += ',';
      newline();
      i = skipSpace(raw, i + 1);
    } else if (c == ':') {
      out += ": ";
      i = skipSpace(raw, i + 1);
    } else {
      // Numbers and literals are copied character by character, so 1.50 does not turn into 1.5.
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace nolk::php
