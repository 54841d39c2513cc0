/*
 * Fills the signing settings from environment variables and expands shell-like references in them.
 * ExpandEnv passes each text through expandIfReference, and expandEnvText then copies plain
 * stretches and asks shellName what follows each dollar. DefaultSignConfig leaves the values it
 * reads unexpanded, so references inside them are resolved only if ExpandEnv is called afterwards.
 */
#include "build/signing/config.h"

#include <cstdlib>
#include <string_view>

namespace nolk::build::signing {
namespace {

// getenv returns null for an unset variable, and a std::string must not be built from null. Unset
// and empty look the same to callers.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool isShellSpecialVar(char c) {
  switch (c) {
    case '*':
    case '#':
    case '$':
    case '@':
    case '!':
    case '?':
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      return true;
    default:
      return false;
  }
}

bool isAlphaNum(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The variable name after a "$" and how many bytes it takes; an empty name
// with a width means bad syntax whose bytes are dropped, as shells do.
std::pair<std::string_view, size_t> shellName(std::string_view s) {
  // Reads s[0] unchecked, so s must not be empty; expandEnvText calls this only when a byte
  // follows the dollar.
  if (s[0] == '{') {
    if (s.size() > 2 && isShellSpecialVar(s[1]) && s[2] == '}') return {s.substr(1, 1), 3};
    for (size_t i = 1; i < s.size(); i++) {
      if (s[i] == '}') {
        if (i == 1) return {{}, 2};
        return {s.substr(1, i - 1), i + 1};
      }
    }
    return {{}, 1};
  }
  if (isShellSpecialVar(s[0])) return {s.substr(0, 1), 1};
  size_t i = 0;
  while (i < s.size() && isAlphaNum(s[i])) i++;
  // A byte that cannot be in a name gives an empty name of width 0, so "$/x" keeps its dollar.
  return {s.substr(0, i), i};
}

std::string expandEnvText(std::string_view s) {
  std::string out;
  size_t i = 0;
  for (size_t j = 0; j < s.size(); j++) {
    if (s[j] != '$' || j + 1 >= s.size()) continue;
    out.append(s.substr(i, j - i));
    auto [name, width] = shellName(s.substr(j + 1));
    if (name.empty() && width > 0) {
      // bad syntax: the characters are dropped
    } else if (name.empty()) {
      out += '$';
    } else {
      out += env(std::string(name).c_str());
    }
    // For "$AB-c", j goes from 0 to 2, the last byte of the name, and the loop's own step moves on
    // to "-". The next plain stretch starts at i = 3. The inserted value is not scanned again.
    j += width;
    i = j + 1;
  }
  if (i < s.size()) out.append(s.substr(i));
  return out;
}

void expandIfReference(std::string& text) {
  if (!text.empty() && text[0] == '$') text = expandEnvText(text);
}

}  // namespace

void SignConfig::ExpandEnv() {
  expandIfReference(GPG.Key);
  expandIfReference(MacOS.Identity);
  expandIfReference(MacOS.AppleID);
  expandIfReference(MacOS.TeamID);
  expandIfReference(MacOS.AppPassword);
  expandIfReference(Windows.Certificate);
  expandIfReference(Windows.Password);
}

SignConfig DefaultSignConfig() {
  SignConfig c;
  c.Enabled = true;
  c.GPG.Key = env("GPG_KEY_ID");
  c.MacOS.Identity = env("CODESIGN_IDENTITY");
  c.MacOS.AppleID = env("APPLE_ID");
  c.MacOS.TeamID = env("APPLE_TEAM_ID");
  c.MacOS.AppPassword = env("APPLE_APP_PASSWORD");
  return c;
}

}  // namespace nolk::build::signing
