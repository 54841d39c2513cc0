// Desktop apps from a folder of web files or from a live web app: the
// actions of `build from-path` and `build pwa`.
//
//   auto st = nolk::webapp::RunBuild({.FromPath = "site"}, std::cout);
//   // .nolk/build/app holds the generated app and its executable "site"
//
// Progress lines go to the given stream; the Go toolchain writes straight to
// the terminal.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "errors/error.h"

namespace nolk::webapp {

// The generated application folder, relative to the working folder.
inline constexpr std::string_view kAppBuildDir = ".nolk/build/app";

struct BuildOptions {
  std::string FromPath;  // the folder of web files, as the user wrote it
  std::string WorkDir;   // the folder that holds kAppBuildDir; empty: the working folder
};

// Generates kAppBuildDir from the template, copies the folder into its html
// folder and compiles it with `go mod tidy` and `go build -o <AppName>`.
// Fails on a missing path, a file, a source inside the app folder, and on
// the first failing step.
Status RunBuild(const BuildOptions& opts, std::ostream& out);

struct PwaBuildOptions {
  std::string URL;
  std::string WorkDir;  // as in BuildOptions
  std::string TempDir;  // where the download folder is made; empty: the system's
};

// Downloads the web app into a new nolk-pwa-build-* folder (which stays),
// then RunBuild on it; the app is named "pwa-app".
Status RunPwaBuild(const PwaBuildOptions& opts, std::ostream& out);

}  // namespace nolk::webapp
