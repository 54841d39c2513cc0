#include "cmd/build_app.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "base/files.h"
#include "base/paths.h"
#include "base/template.h"
#include "cmd/tmpl/gui.h"
#include "proc/proc.h"
#include "webapp/app.h"
#include "webapp/pwa.h"

namespace nolk::cmd {
namespace {

constexpr std::string_view kPwaDirPrefix = "nolk-pwa-build-";

// The path with every existing part's links resolved, the rest kept as
// written, so that a folder that does not exist yet can still be compared.
std::string resolvedPath(const std::string& abs) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(abs, ec);
  if (ec) return base::Clean(abs);
  return base::Clean(p.string());
}

Status runGo(const std::string& dir, std::vector<std::string> argv) {
  std::cout.flush();
  proc::Options opts;
  opts.argv = std::move(argv);
  opts.dir = dir;
  opts.out = proc::Output::kInherit;
  opts.err = proc::Output::kInherit;
  auto c = proc::Run(opts);
  return c.status;
}

}  // namespace

Status runBuild(const std::string& fromPath) {
  std::ostream& out = std::cout;
  out << fmt::format("Starting build from path: {}\n", fromPath);

  struct stat st {};
  if (::stat(fromPath.c_str(), &st) != 0) {
    return Wrap(base::SysError("stat", fromPath, errno), "invalid path specified");
  }
  if (!S_ISDIR(st.st_mode)) return Errorf("path specified must be a directory");

  // Named from the absolute path, so "." names the folder itself.
  std::string source = base::Abs(fromPath);
  std::string appName = base::BaseName(source);
  if (appName.starts_with(kPwaDirPrefix)) appName = "pwa-app";

  auto wd = base::WorkingDir();
  if (!wd) return wd.error();
  const std::string& cwd = *wd;
  std::string appDir(kAppBuildDir);
  std::string appResolved = resolvedPath(base::Join({cwd, appDir}));
  // Cleaning the app folder would delete a source that lies inside it.
  if (base::IsWithin(resolvedPath(source), appResolved)) {
    return Errorf("path specified must not lie inside {}", appDir);
  }

  if (auto s = base::RemoveAll(appDir); !s) return Wrap(s.error(), "failed to clean build directory");

  out << "Generating application from template...\n";
  base::TemplateData data;
  data.Set("AppName", appName);
  if (auto s = webapp::extractTemplate(tmpl::GuiTemplate(), appDir, data); !s) {
    return Wrap(s.error(), "failed to extract template");
  }

  out << "Copying application files...\n";
  // The walk leaves out the app folder, which lies inside a source such as ".".
  if (auto s = webapp::copyTree(fromPath, base::Join({appDir, "html"}), appResolved); !s) {
    return Wrap(s.error(), "failed to copy application files");
  }

  out << "Compiling application...\n";
  if (auto s = runGo(appDir, {"go", "mod", "tidy"}); !s) return Wrap(s.error(), "go mod tidy failed");
  if (auto s = runGo(appDir, {"go", "build", "-o", appName}); !s) return Wrap(s.error(), "go build failed");

  out << fmt::format("\nBuild successful! Executable created at: {}/{}\n", appDir, appName);
  return Ok();
}

Status runPwaBuild(const std::string& url) {
  std::ostream& out = std::cout;
  out << fmt::format("Starting PWA build from URL: {}\n", url);
  auto tmp = base::ScopedTempDir::Make(std::string(kPwaDirPrefix));
  if (!tmp) return Wrap(tmp.error(), "failed to create temporary directory");
  // The download stays for the user to look at.
  std::string dir = tmp->Release();
  out << fmt::format("Downloading PWA to temporary directory: {}\n", dir);
  if (auto s = webapp::downloadPWA(url, dir, out); !s) return Wrap(s.error(), "failed to download PWA");
  return runBuild(dir);
}

}  // namespace nolk::cmd
