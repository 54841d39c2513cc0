#include "webapp/build.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <ostream>

#include "base/files.h"
#include "base/paths.h"
#include "base/template.h"
#include "proc/proc.h"
#include "webapp/app.h"
#include "webapp/pwa.h"
#include "webapp/tmpl/gui.h"

namespace nolk::webapp {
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

// The Go toolchain in the app folder, its output on the terminal.
Status runGo(const std::string& dir, std::vector<std::string> argv, std::ostream& out) {
  out.flush();
  proc::Options opts;
  opts.argv = std::move(argv);
  opts.dir = dir;
  opts.out = proc::Output::kInherit;
  opts.err = proc::Output::kInherit;
  return proc::Run(opts).status;
}

}  // namespace

Status RunBuild(const BuildOptions& opts, std::ostream& out) {
  const std::string& fromPath = opts.FromPath;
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

  auto wd = base::DirOrWorkingDir(opts.WorkDir);
  if (!wd) return wd.error();
  const std::string& workDir = *wd;
  // Relative to the working folder unless another one was given; the
  // messages name it as kAppBuildDir either way.
  std::string appDir = opts.WorkDir.empty() ? std::string(kAppBuildDir)
                                            : base::Join({workDir, std::string(kAppBuildDir)});
  std::string appResolved =
      resolvedPath(base::Join({base::Abs(workDir), std::string(kAppBuildDir)}));
  // Cleaning the app folder would delete a source that lies inside it.
  if (base::IsWithin(resolvedPath(source), appResolved)) {
    return Errorf("path specified must not lie inside {}", kAppBuildDir);
  }

  if (auto s = base::RemoveAll(appDir); !s)
    return Wrap(s.error(), "failed to clean build directory");

  out << "Generating application from template...\n";
  base::TemplateData data;
  data.Set("AppName", appName);
  if (auto s = extractTemplate(tmpl::GuiTemplate(), appDir, data); !s) {
    return Wrap(s.error(), "failed to extract template");
  }

  out << "Copying application files...\n";
  // The walk leaves out the app folder, which lies inside a source such as ".".
  if (auto s = copyTree(fromPath, base::Join({appDir, "html"}), appResolved); !s) {
    return Wrap(s.error(), "failed to copy application files");
  }

  out << "Compiling application...\n";
  if (auto s = runGo(appDir, {"go", "mod", "tidy"}, out); !s)
    return Wrap(s.error(), "go mod tidy failed");
  if (auto s = runGo(appDir, {"go", "build", "-o", appName}, out); !s) {
    return Wrap(s.error(), "go build failed");
  }

  out << fmt::format("\nBuild successful! Executable created at: {}/{}\n", kAppBuildDir, appName);
  return Ok();
}

Status RunPwaBuild(const PwaBuildOptions& opts, std::ostream& out) {
  out << fmt::format("Starting PWA build from URL: {}\n", opts.URL);
  auto tmp = opts.TempDir.empty()
                 ? base::ScopedTempDir::Make(std::string(kPwaDirPrefix))
                 : base::ScopedTempDir::MakeIn(opts.TempDir, std::string(kPwaDirPrefix));
  if (!tmp) return Wrap(tmp.error(), "failed to create temporary directory");
  // The download stays for the user to look at.
  std::string dir = tmp->Release();
  out << fmt::format("Downloading PWA to temporary directory: {}\n", dir);
  if (auto s = downloadPWA(opts.URL, dir, out); !s)
    return Wrap(s.error(), "failed to download PWA");
  return RunBuild({.FromPath = dir, .WorkDir = opts.WorkDir}, out);
}

}  // namespace nolk::webapp
