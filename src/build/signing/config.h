// The signing section of the build settings (`sign:` in .nolk/build.yaml)
// and its defaults from the environment.
//
//   auto sign = nolk::build::signing::DefaultSignConfig();  // GPG_KEY_ID, CODESIGN_IDENTITY, ...
//   sign.ExpandEnv();   // "$VAR" / "${VAR}" texts that begin with "$"
#pragma once

#include <string>

namespace nolk::build::signing {

struct GPGConfig {
  std::string Key;
};

struct MacOSConfig {
  std::string Identity;
  bool Notarize = false;
  std::string AppleID;
  std::string TeamID;
  std::string AppPassword;
};

struct WindowsConfig {
  std::string Certificate;
  std::string Password;
};

struct SignConfig {
  bool Enabled = false;
  GPGConfig GPG;
  MacOSConfig MacOS;
  WindowsConfig Windows;

  // Replaces each of the seven texts that begins with "$" by its expansion:
  // every $NAME and ${NAME} in it becomes that variable's value ("" when
  // unset). Texts beginning with anything else stay as written.
  void ExpandEnv();
};

// Enabled, with the key, identity and Apple credentials read from GPG_KEY_ID,
// CODESIGN_IDENTITY, APPLE_ID, APPLE_TEAM_ID and APPLE_APP_PASSWORD at each
// call (values taken as they are, not expanded).
SignConfig DefaultSignConfig();

}  // namespace nolk::build::signing
