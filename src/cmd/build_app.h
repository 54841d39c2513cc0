// Desktop apps from a folder of web files or from a live web app: the
// actions of `build from-path` and `build pwa`.
#pragma once

#include <string>

#include "errors/error.h"

namespace nolk::cmd {

// The generated application folder, relative to the working folder.
inline constexpr std::string_view kAppBuildDir = ".nolk/build/app";

// Generates .nolk/build/app from the template, copies the folder into its
// html folder and compiles it with go.
Status runBuild(const std::string& fromPath);

// Downloads the web app into a new nolk-pwa-build-* folder (which stays),
// then runBuild on it.
Status runPwaBuild(const std::string& url);

}  // namespace nolk::cmd
