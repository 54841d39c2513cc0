/*
 * Loads an OpenAPI description from standard input, a web address or a file and returns it as one
 * JSON tree. LoadSpec reads the text, has ParseSpecText turn JSON or YAML into the same kind of
 * tree, and lets a Resolver replace the references below "paths" with copies of their targets.
 * Other documents are read when a reference first needs them and are kept for the length of that
 * one LoadSpec call.
 */
#include "sdk/openapi.h"

#include <yaml-cpp/yaml.h>

#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "net/http.h"

namespace nolk::sdk {
namespace {

using json = nlohmann::json;

bool isURL(const std::string& s) {
  return s.rfind("http://", 0) == 0 || s.rfind("https://", 0) == 0;
}

Result<std::string> download(const std::string& url) {
  auto r = net::Do({.url = url, .user_agent = "nolk-sdk/1.0"});
  if (!r.ok()) return Errorf("failed to fetch {}: {}", url, r.status.error().text());
  int code = r.response.status;
  // A completed exchange can still carry an error page, so a status outside 200 to 299 must not
  // reach the parser as a description.
  if (code < 200 || code > 299) return Errorf("failed to fetch {}: status {}", url, code);
  return std::move(r.response.body);
}

Result<std::string> readLocation(const std::string& location) {
  if (location == "-") {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (std::cin.bad()) return Errorf("read -: input error");
    return text;
  }
  if (isURL(location)) return download(location);
  return base::ReadFile(location);
}

// YAML scalars keep their JSON types: plain true/false/null/numbers are
// typed, quoted scalars stay texts.
json fromYaml(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
      return nullptr;
    case YAML::NodeType::Sequence: {
      json a = json::array();
      for (const auto& e : n) a.push_back(fromYaml(e));
      return a;
    }
    case YAML::NodeType::Map: {
      json o = json::object();
      // Keys are taken as text whatever their YAML type, so the statuses 200 and '200' both become
      // the key "200".
      for (const auto& kv : n) o[kv.first.Scalar()] = fromYaml(kv.second);
      return o;
    }
    case YAML::NodeType::Scalar:
      break;
  }
  const std::string& s = n.Scalar();
  // yaml-cpp tags quoted scalars with "!". This has to come before the word and number checks, or
  // 'true' and '1' would lose their text type.
  if (n.Tag() == "!") return s;  // quoted
  if (s == "true" || s == "True" || s == "TRUE") return true;
  if (s == "false" || s == "False" || s == "FALSE") return false;
  if (s == "null" || s == "~" || s == "Null" || s == "NULL") return nullptr;
  if (!s.empty() && (isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-' || s[0] == '+')) {
    // A lone "-" or an integer too large for long long makes stoll throw, and the scalar then
    // stays text.
    try {
      size_t used = 0;
      long long v = std::stoll(s, &used, 10);
      // The whole text must be used up. "200" becomes an integer; "1.5" stops stoll after one
      // character and becomes a double; "3.0.0" stops both conversions early and stays text.
      if (used == s.size()) return v;
      double d = std::stod(s, &used);
      if (used == s.size()) return d;
    } catch (...) {
    }
  }
  return s;
}

// "~1" and "~0" escapes of a JSON pointer part.
std::string unescapePointer(std::string part) {
  std::string out;
  for (size_t i = 0; i < part.size(); ++i) {
    // One pass from left to right, so "~01" gives "~1" and is not unescaped twice. A "~" at the
    // very end is kept.
    if (part[i] == '~' && i + 1 < part.size()) {
      out += part[i + 1] == '1' ? '/' : '~';
      ++i;
    } else {
      out += part[i];
    }
  }
  return out;
}

// The result points into root, so root must stay alive and unchanged while it is used.
Result<const json*> pointTo(const json& root, const std::string& fragment) {
  const json* cur = &root;
  if (fragment.empty() || fragment == "/") return cur;
  if (fragment[0] != '/') return Errorf("unsupported reference fragment: {}", fragment);
  for (const auto& raw : base::Split(fragment.substr(1), "/")) {
    // Unescaped after the split, so an escaped slash does not divide a part: "/paths/~1p" gives
    // "paths" and "/p".
    std::string part = unescapePointer(raw);
    if (cur->is_object() && cur->contains(part)) {
      cur = &(*cur)[part];
    } else if (cur->is_array() && !part.empty() &&
               part.find_first_not_of("0123456789") == std::string::npos &&
               std::stoul(part) < cur->size()) {
      cur = &(*cur)[std::stoul(part)];
    } else {
      return Errorf("reference #{} not found", fragment);
    }
  }
  return cur;
}

// Resolves references by copying their targets in place. A reference that
// is already being resolved further up (a recursive schema) stays a `$ref`.
class Resolver {
 public:
  // docKey names the document that node came from, against which its references are read; stack
  // holds the targets being expanded around it.
  Status Resolve(json& node, const std::string& docKey, std::vector<std::string>& stack) {
    if (node.is_array()) {
      for (auto& e : node)
        if (auto st = Resolve(e, docKey, stack); !st) return st;
      return Ok();
    }
    if (!node.is_object()) return Ok();
    auto it = node.find("$ref");
    if (it != node.end() && it->is_string()) {
      std::string ref = it->get<std::string>();
      auto hash = ref.find('#');
      std::string file = ref.substr(0, hash);
      std::string fragment = hash == std::string::npos ? "" : ref.substr(hash + 1);
      // With docKey "api/openapi.yaml", the reference "schemas/pet.yaml#/Pet" gives the key
      // "api/schemas/pet.yaml#/Pet". Without a file part the current document is meant. A relative
      // file inside a downloaded document ends in the error below.
      std::string targetDoc = docKey;
      if (!file.empty()) {
        if (isURL(file) || base::IsAbs(file) || isURL(docKey))
          targetDoc = isURL(file) || base::IsAbs(file) ? file : "";
        else
          targetDoc = base::Join({base::DirName(docKey), file});
        if (targetDoc.empty()) return Errorf("unsupported reference: {}", ref);
      }
      std::string key = targetDoc + "#" + fragment;
      for (const auto& s : stack)
        if (s == key) return Ok();  // a loop: leave the reference
      auto doc = document(targetDoc);
      if (!doc) return Wrapf(doc.error(), "failed to resolve reference {}", Quote(ref));
      auto target = pointTo(**doc, fragment);
      if (!target) return Wrapf(target.error(), "failed to resolve reference {}", Quote(ref));
      // Works on a copy so that the stored document keeps its references for later lookups. Its
      // own references are read against targetDoc, not docKey.
      json copy = **target;
      stack.push_back(key);
      auto st = Resolve(copy, targetDoc, stack);
      // Removed even after a failure. As only targets still open are on the stack, two neighbours
      // may both expand the same target.
      stack.pop_back();
      if (!st) return st;
      node = std::move(copy);
      return Ok();
    }
    for (auto& [k, v] : node.items())
      if (auto st = Resolve(v, docKey, stack); !st) return st;
    return Ok();
  }

  // LoadSpec stores the main document this way, so references back to it are served from memory
  // instead of reading its location again.
  void Add(const std::string& key, json doc) {
    docs_[key] = std::make_unique<json>(std::move(doc));
  }

 private:
  Result<const json*> document(const std::string& key) {
    auto it = docs_.find(key);
    if (it != docs_.end()) return it->second.get();
    auto text = readLocation(key);
    if (!text) return text.error();
    auto doc = ParseSpecText(*text);
    if (!doc) return doc.error();
    Add(key, std::move(*doc));
    return docs_[key].get();
  }
  // Each document has its own allocation, so pointers handed out by document() stay valid while
  // further ones are added.
  std::map<std::string, std::unique_ptr<json>> docs_;
};

}  // namespace

Result<nlohmann::json> ParseSpecText(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (text[first] == '{' || text[first] == '[')) {
    // A YAML flow mapping also begins with "{"; JSON first, YAML second.
    try {
      // When this fails, the YAML reader decides, and an error in broken JSON is therefore worded
      // as a YAML error.
      return json::parse(text);
    } catch (const std::exception&) {
    }
  }
  try {
    YAML::Node n = YAML::Load(text);
    return fromYaml(n);
  } catch (const YAML::Exception& e) {
    // yaml-cpp counts lines from zero.
    return Errorf("yaml: line {}: {}", e.mark.line + 1, e.msg);
  }
}

Result<nlohmann::json> LoadSpec(const std::string& location) {
  auto text = readLocation(location);
  if (!text) return text.error();
  auto doc = ParseSpecText(*text);
  if (!doc) return doc.error();
  // Comes before the key checks and also catches empty input, which parses to null.
  if (!doc->is_object()) return Errorf("invalid OpenAPI description: not a mapping");
  if (!doc->contains("openapi") && !doc->contains("swagger"))
    return Errorf("invalid OpenAPI description: no openapi version");
  // Relative references of a description read from standard input are
  // taken from the working folder.
  std::string key = location == "-" ? "./-" : location;
  Resolver r;
  // root is the tree that gets changed, while the resolver holds the untouched original to look
  // targets up in.
  json root = *doc;
  r.Add(key, std::move(*doc));
  std::vector<std::string> stack;
  // Only the operations are compared, so only they are resolved.
  if (root.contains("paths"))
    if (auto st = r.Resolve(root["paths"], key, stack); !st) return st.error();
  return root;
}

}  // namespace nolk::sdk
