#include "repos/names.h"

namespace nolk::repos {
namespace {

// Why the name can't be used, or nullptr when it can.
const char* flaw(std::string_view name) {
  if (name.empty()) return "is empty";
  if (name == "." || name == "..") return "names a folder of its own";
  if (name.front() == '-') return "begins with \"-\"";
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '/') return "holds \"/\"";
    if (c == '\\') return "holds \"\\\"";
    if (c == ' ') return "holds a blank";
    if (c < 0x20 || c == 0x7f) return "holds a control character";
    // U+0080..U+009F, the C1 controls, as UTF-8.
    if (c == 0xc2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9f &&
        static_cast<unsigned char>(name[i + 1]) >= 0x80) {
      return "holds a control character";
    }
  }
  // What the hosting service allows in its names, so nothing else slips through.
  for (char ch : name) {
    bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                 ch == '.' || ch == '_' || ch == '-';
    if (!plain) return "use letters, digits, \".\", \"_\" and \"-\" only";
  }
  return nullptr;
}

}  // namespace

Status CheckName(std::string_view what, std::string_view name) {
  if (const char* why = flaw(name)) return Errorf("invalid {} name {}: {}", what, Quote(name), why);
  return Ok();
}

}  // namespace nolk::repos
