/*
 * Reads typed values out of YAML documents through yaml-cpp and turns its exceptions and type
 * mismatches into errors with line numbers. ParseYaml gives the root node; the getters then find a
 * dotted key with lookup(), treat a missing or null value as "not set", check the kind of node and
 * write the result. A getter that finds nothing or fails leaves *out as it was, so callers can put
 * defaults there beforehand. YamlScalar goes the other way and writes a text as YAML.
 */
#include "base/yaml.h"

#include <yaml-cpp/depthguard.h>

#include <set>

#include "base/strings.h"
#include "errors/utf8.h"

namespace nolk::base {

namespace {

std::string kindName(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Map: return "a mapping";
    case YAML::NodeType::Sequence: return "a list";
    case YAML::NodeType::Scalar: return "a scalar";
    // Null and undefined nodes both end up here.
    default: return "nothing";
  }
}

Error typeError(const YAML::Node& n, const std::string& key, std::string_view want) {
  return YamlTypeError(n, key, want);
}

// The node at a dotted key; undefined when any step is missing or null.
YAML::Node lookup(const YAML::Node& node, const std::string& key) {
  // yaml-cpp's Node assignment writes through to the node; rebind with reset().
  YAML::Node cur;
  cur.reset(node);
  for (const auto& part : Split(key, ".")) {
    // A scalar, list or null in the middle of the path counts as missing, not as a type error:
    // "a.b" over "a: 5" is undefined.
    if (!cur.IsMap()) return YAML::Node(YAML::NodeType::Undefined);
    // The const view selects the operator[] that only reads; the non-const one may add the key to
    // the document.
    const YAML::Node& view = cur;
    YAML::Node next = view[part];
    // Has to come before reset(), which throws when given the invalid node that a failed lookup
    // returns.
    if (!next.IsDefined()) return YAML::Node(YAML::NodeType::Undefined);
    cur.reset(next);
  }
  return cur;
}

// IsDefined() goes first because IsNull() throws on an invalid node.
bool absent(const YAML::Node& n) { return !n.IsDefined() || n.IsNull(); }

// Each byte that starts no UTF-8 character becomes U+FFFD.
std::string validUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    utf8::Rune r = utf8::Decode(s.substr(i));
    if (r.valid) {
      out.append(s.substr(i, r.width));
    } else {
      out += "\xEF\xBF\xBD";
    }
    // Moves on after a bad byte as well; without that the loop would not end.
    i += r.width;
  }
  return out;
}

}  // namespace

// Reads the first document of the text. The more specific DeepRecursion must be caught before its
// base class Exception. Marks count lines from zero, hence the + 1.
Result<YAML::Node> ParseYaml(const std::string& text) {
  try {
    return YAML::Load(text);
  } catch (const YAML::DeepRecursion& e) {
    // yaml-cpp itself says only "bad file" here.
    return Errorf("yaml: line {}: nested too deeply for the reader", e.mark.line + 1);
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) return Errorf("yaml: {}", e.msg);
    return Errorf("yaml: line {}: {}", e.mark.line + 1, e.msg);
  }
}

YAML::Node Child(const YAML::Node& node, const std::string& key) { return lookup(node, key); }

// Takes the scalar as written, so an unquoted 1.20 stays "1.20" and true becomes "true".
Status GetString(const YAML::Node& node, const std::string& key, std::string* out) {
  YAML::Node n = lookup(node, key);
  if (absent(n)) return Ok();
  if (!n.IsScalar()) return typeError(n, key, "a string");
  *out = n.Scalar();
  return Ok();
}

Status GetBool(const YAML::Node& node, const std::string& key, bool* out) {
  YAML::Node n = lookup(node, key);
  if (absent(n)) return Ok();
  if (!n.IsScalar()) return typeError(n, key, "a boolean");
  const std::string& s = n.Scalar();
  // Only these spellings count: "y", "1" or "tRUE" are errors. Quotes make no difference, as only
  // the scalar's text is compared.
  static const std::set<std::string> yes = {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"};
  static const std::set<std::string> no = {"false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"};
  if (yes.count(s)) {
    *out = true;
  } else if (no.count(s)) {
    *out = false;
  } else {
    return Errorf("yaml: line {}: key {}: cannot read {} as a boolean", n.Mark().line + 1,
                  Quote(key), Quote(s));
  }
  return Ok();
}

Status GetInt(const YAML::Node& node, const std::string& key, int* out) {
  YAML::Node n = lookup(node, key);
  if (absent(n)) return Ok();
  if (!n.IsScalar()) return typeError(n, key, "a number");
  const std::string& s = n.Scalar();
  try {
    size_t used = 0;
    long long v = std::stoll(s, &used, 10);
    // stoll stops at the first character it can't use, so "12abc" and "1.5" are caught by used. A
    // number such as 2147483648 fits a long long but not the result. The throw joins the path of
    // stoll's own exceptions, so these cases share one message.
    if (used != s.size() || v < INT32_MIN || v > INT32_MAX) throw std::invalid_argument(s);
    *out = static_cast<int>(v);
  } catch (const std::exception&) {
    return Errorf("yaml: line {}: key {}: cannot read {} as a number", n.Mark().line + 1,
                  Quote(key), Quote(s));
  }
  return Ok();
}

Status GetStrings(const YAML::Node& node, const std::string& key, std::vector<std::string>* out) {
  YAML::Node n = lookup(node, key);
  if (absent(n)) return Ok();
  if (!n.IsSequence()) return typeError(n, key, "a list");
  // Collected apart and moved at the end: a bad item leaves *out untouched, and a good list
  // replaces the old contents instead of adding to them.
  std::vector<std::string> vals;
  for (const auto& item : n) {
    if (!item.IsScalar()) return typeError(item, key, "a list of strings");
    vals.push_back(item.Scalar());
  }
  *out = std::move(vals);
  return Ok();
}

Status GetStringMap(const YAML::Node& node, const std::string& key,
                    std::map<std::string, std::string>* out) {
  YAML::Node n = lookup(node, key);
  if (absent(n)) return Ok();
  if (!n.IsMap()) return typeError(n, key, "a mapping");
  std::map<std::string, std::string> vals;
  for (const auto& kv : n) {
    if (!kv.first.IsScalar()) return typeError(kv.first, key, "string keys");
    // "KEY:" without a value means an empty text here. This has to come before the scalar check,
    // which null would fail.
    if (kv.second.IsNull()) {
      vals[kv.first.Scalar()] = "";
      continue;
    }
    if (!kv.second.IsScalar()) return typeError(kv.second, key + "." + kv.first.Scalar(), "a string");
    // If a key occurs twice, the later value wins; MappingKeys is the function that refuses
    // duplicates.
    vals[kv.first.Scalar()] = kv.second.Scalar();
  }
  *out = std::move(vals);
  return Ok();
}

Result<std::vector<std::string>> MappingKeys(const YAML::Node& node, const std::string& key) {
  // An empty key means the node itself. lookup() can't serve for that, since Split turns "" into
  // one empty part and it would search for a key named "".
  YAML::Node n = key.empty() ? node : lookup(node, key);
  std::vector<std::string> keys;
  if (absent(n)) return keys;
  if (!n.IsMap()) return typeError(n, key, "a mapping");
  // Only detects duplicates; the vector keeps the keys in the order they were read.
  std::set<std::string> seen;
  for (const auto& kv : n) {
    if (!kv.first.IsScalar()) return typeError(kv.first, key, "string keys");
    const std::string& k = kv.first.Scalar();
    if (!seen.insert(k).second) {
      return Errorf("yaml: line {}: mapping key {} already defined", kv.first.Mark().line + 1,
                    Quote(k));
    }
    keys.push_back(k);
  }
  return keys;
}

Error YamlTypeError(const YAML::Node& n, const std::string& key, std::string_view want) {
  std::string where;
  // A node that doesn't come from parsed text has line -1, and the message then leaves the
  // position out.
  if (n.Mark().line >= 0) where = fmt::format("line {}: ", n.Mark().line + 1);
  if (key.empty()) return Errorf("yaml: {}document: expected {}, got {}", where, want, kindName(n));
  return Errorf("yaml: {}key {}: expected {}, got {}", where, Quote(key), want, kindName(n));
}

// The emitter decides whether the text needs quotes: "a: b" is quoted, as it would otherwise read
// as a mapping. c_str() points into the emitter, so the result is copied before that is destroyed.
std::string YamlScalar(std::string_view s) {
  YAML::Emitter e;
  e << validUTF8(s);
  return e.c_str();
}

}  // namespace nolk::base
