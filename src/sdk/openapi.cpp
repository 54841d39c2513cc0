#include "sdk/openapi.h"

#include <yaml-cpp/yaml.h>

#include <deque>
#include <iostream>
#include <iterator>
#include <set>

#include "base/json.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "base/yaml.h"
#include "net/http.h"
#include "net/url.h"

namespace nolk::sdk {

using json = nlohmann::json;

namespace {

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

// The deepest nesting of a JSON text: brackets outside strings.
int jsonDepth(const std::string& text) {
  int depth = 0, deepest = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"')
      inString = true;
    else if (c == '[' || c == '{')
      deepest = std::max(deepest, ++depth);
    else if ((c == ']' || c == '}') && depth > 0)
      --depth;
  }
  return deepest;
}

size_t indentOf(const std::string& line) {
  size_t n = line.find_first_not_of(' ');
  return n == std::string::npos ? line.size() : n;
}

// A close estimate of a YAML text's nesting: indentation levels, "- "
// entries on one line and flow brackets outside quoted scalars and block
// texts. yaml-cpp recurses once per level, so this runs before it does.
int yamlDepth(const std::string& text) {
  std::vector<size_t> indents;
  int flow = 0, deepest = 0;
  char quote = 0;
  long blockIndent = -1;  // the indent a block text ("|", ">") must exceed
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    size_t ind = indentOf(line);
    bool blank = ind == line.size() || line[ind] == '#';
    if (blockIndent >= 0) {
      if (blank || static_cast<long>(ind) > blockIndent) continue;
      blockIndent = -1;
    }
    size_t i = ind;
    int dashes = 0;
    if (flow == 0 && quote == 0) {
      if (blank) continue;
      while (!indents.empty() && indents.back() > ind) indents.pop_back();
      if (indents.empty() || indents.back() < ind) indents.push_back(ind);
      while (i + 1 < line.size() && line[i] == '-' && line[i + 1] == ' ') {
        ++dashes;
        i = line.find_first_not_of(' ', i + 1);
        if (i == std::string::npos) i = line.size();
      }
    }
    bool valueStart = true;  // at a place where a flow or quoted value may begin
    for (; i < line.size(); ++i) {
      char c = line[i];
      if (quote != 0) {
        if (quote == '"' && c == '\\')
          ++i;
        else if (c == quote) {
          if (quote == '\'' && i + 1 < line.size() && line[i + 1] == '\'')
            ++i;
          else
            quote = 0;
        }
        continue;
      }
      if (c == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) break;
      if (c == ' ' || c == '\t') continue;
      if ((c == '"' || c == '\'') && (flow > 0 || valueStart)) {
        quote = c;
        continue;
      }
      if (c == '[' || c == '{') {
        if (flow > 0 || valueStart) ++flow;
        deepest = std::max(deepest, static_cast<int>(indents.size()) + dashes + flow);
        valueStart = flow > 0;
        continue;
      }
      if ((c == ']' || c == '}') && flow > 0) {
        --flow;
        continue;
      }
      if (flow == 0 && (c == '|' || c == '>') && valueStart) {
        blockIndent = static_cast<long>(ind);
        break;
      }
      if (c == ',' && flow > 0) {
        valueStart = true;
        continue;
      }
      if (c == ':' && (i + 1 == line.size() || line[i + 1] == ' ')) {
        valueStart = true;
        continue;
      }
      valueStart = false;
    }
    deepest = std::max(deepest, static_cast<int>(indents.size()) + dashes + flow);
    if (end == text.size()) break;
  }
  return deepest;
}

Error tooDeep() { return Errorf("description nests deeper than {} levels", kMaxSpecDepth); }

// YAML scalars keep their JSON types: plain true/false/null/numbers are
// typed, quoted scalars stay texts. Aliases share one node in yaml-cpp but
// expand here, so the number of values built is capped.
class YamlConverter {
 public:
  explicit YamlConverter(size_t budget) : budget_(budget) {}

  Result<json> Convert(const YAML::Node& n, int depth) {
    if (depth > kMaxSpecDepth) return tooDeep();
    if (++built_ > budget_)
      return Errorf("yaml: aliases expand the description beyond {} values", budget_);
    switch (n.Type()) {
      case YAML::NodeType::Null:
      case YAML::NodeType::Undefined:
        return json(nullptr);
      case YAML::NodeType::Sequence: {
        json a = json::array();
        for (const auto& e : n) {
          auto v = Convert(e, depth + 1);
          if (!v) return v;
          a.push_back(std::move(*v));
        }
        return a;
      }
      case YAML::NodeType::Map: {
        json o = json::object();
        for (const auto& kv : n) {
          auto v = Convert(kv.second, depth + 1);
          if (!v) return v;
          o[kv.first.Scalar()] = std::move(*v);
        }
        return o;
      }
      case YAML::NodeType::Scalar:
        break;
    }
    return scalar(n);
  }

 private:
  static json scalar(const YAML::Node& n) {
    const std::string& s = n.Scalar();
    if (n.Tag() == "!") return s;  // quoted
    if (s == "true" || s == "True" || s == "TRUE") return true;
    if (s == "false" || s == "False" || s == "FALSE") return false;
    if (s == "null" || s == "~" || s == "Null" || s == "NULL") return nullptr;
    if (!s.empty() && (isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-' || s[0] == '+')) {
      try {
        size_t used = 0;
        long long v = std::stoll(s, &used, 10);
        if (used == s.size()) return v;
        double d = std::stod(s, &used);
        if (used == s.size()) return d;
      } catch (...) {
      }
    }
    return s;
  }

  size_t budget_;
  size_t built_ = 0;
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One part of a JSON pointer: "%XX" of the address, then "~1" and "~0".
std::string unescapePointer(const std::string& part) {
  std::string decoded;
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] == '%' && i + 2 < part.size() && hexValue(part[i + 1]) >= 0 &&
        hexValue(part[i + 2]) >= 0) {
      decoded += static_cast<char>(hexValue(part[i + 1]) * 16 + hexValue(part[i + 2]));
      i += 2;
    } else {
      decoded += part[i];
    }
  }
  std::string out;
  for (size_t i = 0; i < decoded.size(); ++i) {
    if (decoded[i] == '~' && i + 1 < decoded.size()) {
      out += decoded[i + 1] == '1' ? '/' : '~';
      ++i;
    } else {
      out += decoded[i];
    }
  }
  return out;
}

Result<const json*> pointTo(const json& root, const std::string& fragment) {
  const json* cur = &root;
  if (fragment.empty() || fragment == "/") return cur;
  if (fragment[0] != '/') return Errorf("unsupported reference fragment: {}", fragment);
  for (const auto& raw : base::Split(fragment.substr(1), "/")) {
    std::string part = unescapePointer(raw);
    if (cur->is_object() && cur->contains(part)) {
      cur = &(*cur)[part];
    } else if (cur->is_array() && !part.empty() && part.size() < 10 &&
               part.find_first_not_of("0123456789") == std::string::npos &&
               std::stoul(part) < cur->size()) {
      cur = &(*cur)[std::stoul(part)];
    } else {
      return Errorf("#{} not found", fragment);
    }
  }
  return cur;
}

// A reference's document relative to the document that holds it. A
// downloaded description reaches only addresses, never local files.
Result<std::string> documentOf(const std::string& holder, const std::string& file) {
  if (isURL(file)) return file;
  if (file.rfind("file:", 0) == 0) return Errorf("file addresses are not supported");
  if (isURL(holder)) {
    if (base::IsAbs(file)) return Errorf("a downloaded description may not refer to local files");
    auto url = net::ResolveURL(holder, file);
    if (!url) return url.error();
    // "ftp://x" resolves to itself: only an address is ever fetched.
    if (!isURL(*url))
      return Errorf("a downloaded description may refer only to http and https addresses");
    return url;
  }
  if (base::IsAbs(file)) return file;
  return base::Join({base::DirName(holder), file});
}

}  // namespace

Result<nlohmann::json> ParseSpecText(const std::string& text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (text[first] == '{' || text[first] == '[')) {
    if (jsonDepth(text) > kMaxSpecDepth) return tooDeep();
    // A YAML flow mapping also begins with "{"; JSON first, YAML second.
    if (auto doc = base::ParseJson(text)) return std::move(*doc);
  }
  if (yamlDepth(text) > kMaxSpecDepth) return tooDeep();
  auto node = base::ParseYaml(text);
  if (!node) return node.error();
  return YamlConverter(2 * text.size() + 10000).Convert(*node, 0);
}

const json& Spec::Deref(const json& node) const {
  const json* cur = &node;
  // Loops were refused at load time, so the chain ends.
  for (auto it = targets_.find(cur); it != targets_.end(); it = targets_.find(cur))
    cur = it->second;
  return *cur;
}

std::string Spec::RefName(const json& node) {
  if (!node.is_object()) return "";
  auto it = node.find("$ref");
  if (it == node.end() || !it->is_string()) return "";
  const auto& ref = it->get_ref<const std::string&>();
  return ref.substr(ref.find_last_of("/#") + 1);
}

class Loader {
 public:
  Loader(const LoadOptions& opts) : opts_(opts) {}

  Result<std::shared_ptr<const Spec>> Load(const std::string& location) {
    auto spec = std::make_shared<Spec>();
    spec_ = spec.get();
    auto root = document(location);
    if (!root) return root.error();
    if (auto st = checkVersion(**root); !st) return st.error();
    spec->root_ = *root;
    while (!pending_.empty()) {
      Ref ref = pending_.front();
      pending_.pop_front();
      if (auto st = resolve(ref); !st) return st.error();
    }
    if (auto st = checkLoops(); !st) return st.error();
    return std::shared_ptr<const Spec>(std::move(spec));
  }

 private:
  struct Ref {
    const json* node;
    std::string holder;  // the document's location
  };

  static Status checkVersion(const json& doc) {
    if (!doc.is_object()) return Errorf("not an OpenAPI 3 description: not a mapping");
    auto it = doc.find("openapi");
    if (it == doc.end()) {
      if (doc.contains("swagger"))
        return Errorf("not an OpenAPI 3 description: swagger {}", versionText(doc["swagger"]));
      return Errorf("not an OpenAPI 3 description: no openapi version");
    }
    std::string v = versionText(*it);
    if (v.rfind("3.", 0) != 0 && v != "3")
      return Errorf("not an OpenAPI 3 description: openapi {}", v);
    return Ok();
  }

  static std::string versionText(const json& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    return "?";
  }

  Result<std::string> read(const std::string& location) {
    if (isURL(location)) return download(location);
    if (opts_.read) return opts_.read(location);
    if (location == "-") {
      std::string text((std::istreambuf_iterator<char>(std::cin)),
                       std::istreambuf_iterator<char>());
      if (std::cin.bad()) return Errorf("read -: input error");
      return text;
    }
    return base::ReadFile(location);
  }

  Result<const json*> document(const std::string& location) {
    auto it = spec_->docs_.find(location);
    if (it != spec_->docs_.end()) return it->second.get();
    auto text = read(location);
    if (!text) return text.error();
    auto doc = ParseSpecText(*text);
    if (!doc) return doc.error();
    auto& slot = spec_->docs_[location];
    slot = std::make_unique<json>(std::move(*doc));
    walk(*slot, location);
    return slot.get();
  }

  // Queues every reference of a document. Values that are data, not
  // description (examples, defaults, enums, extensions), are not searched;
  // in a map of names (properties, schemas, ...) every key is a name.
  void walk(const json& node, const std::string& location, bool names = false) {
    if (node.is_array()) {
      for (const auto& e : node) walk(e, location);
      return;
    }
    if (!node.is_object()) return;
    for (auto it = node.begin(); it != node.end(); ++it) {
      const std::string& key = it.key();
      if (names) {
        walk(*it, location);
        continue;
      }
      if (key == "$ref") {
        if (it->is_string()) pending_.push_back({&node, location});
        continue;
      }
      if (key == "example" || key == "examples" || key == "default" || key == "enum" ||
          key == "const" || key.rfind("x-", 0) == 0)
        continue;
      walk(*it, location, nameMap(key));
    }
  }

  static bool nameMap(const std::string& key) {
    static const std::set<std::string> kMaps = {
        "properties", "patternProperties", "dependentSchemas", "$defs",         "definitions",
        "schemas",    "responses",         "parameters",       "headers",       "content",
        "paths",      "webhooks",          "callbacks",        "requestBodies", "pathItems",
        "links",      "encoding",          "securitySchemes",  "variables"};
    return kMaps.count(key) > 0;
  }

  Status resolve(const Ref& r) {
    const std::string& ref = (*r.node)["$ref"].get_ref<const std::string&>();
    auto fail = [&](const Error& why) {
      return Wrapf(why, "failed to resolve reference {}", Quote(ref));
    };
    auto hash = ref.find('#');
    std::string file = ref.substr(0, hash);
    std::string fragment = hash == std::string::npos ? "" : ref.substr(hash + 1);
    std::string target = r.holder;
    if (!file.empty()) {
      auto loc = documentOf(r.holder, file);
      if (!loc) return fail(loc.error());
      target = *loc;
    }
    auto doc = document(target);
    if (!doc) return fail(doc.error());
    auto node = pointTo(**doc, fragment);
    if (!node) return fail(node.error());
    spec_->targets_[r.node] = *node;
    return Ok();
  }

  // A reference whose chain of references comes back to itself stands for
  // nothing (A -> B -> A, C -> C).
  Status checkLoops() {
    std::map<const json*, int> state;  // 1: on the chain being followed, 2: ends
    for (const auto& [start, first] : spec_->targets_) {
      std::vector<const json*> chain;
      const json* cur = start;
      while (true) {
        auto t = spec_->targets_.find(cur);
        if (t == spec_->targets_.end() || state[cur] == 2) break;
        if (state[cur] == 1)
          return Errorf("reference loop: {} refers back to itself",
                        Quote((*cur)["$ref"].get<std::string>()));
        state[cur] = 1;
        chain.push_back(cur);
        cur = t->second;
      }
      for (const json* c : chain) state[c] = 2;
    }
    return Ok();
  }

  LoadOptions opts_;
  Spec* spec_ = nullptr;
  std::deque<Ref> pending_;
};

Result<std::shared_ptr<const Spec>> LoadSpec(const std::string& location, const LoadOptions& opts) {
  return Loader(opts).Load(location);
}

}  // namespace nolk::sdk
