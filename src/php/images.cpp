/*
 * Puts together docker and linuxkit command lines for a PHP project and runs them through proc,
 * wrapping a failed build or start in an error that says which step broke. The two builds first
 * check the project folder, then write what the tool needs into it, run the tool there and remove
 * those files on return. Serving and the shell need no project: they start from an image name or
 * the beginning of a container id. The written files have fixed names, so of two builds that
 * generate the same file in one folder at the same time, the later one fails to create it.
 */
#include "php/images.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/services.h"
#include "base/strings.h"
#include "base/unique_fd.h"
#include "php/dockerfile.h"
#include "php/project.h"
#include "proc/proc.h"
#include "proc/signals.h"

namespace nolk::php {
namespace {

// SSH_KEY has an empty default, so without that variable the authorized_keys contents are a blank
// line. Only the first line of a value gets the six spaces of indent that the YAML block needs, so
// a key has to be a single line.
constexpr const char* kServerPHPTemplate =
    "# LinuxKit configuration for PHP/FrankenPHP server\n"
    "kernel:\n"
    "  image: linuxkit/kernel:6.6.13\n"
    "  cmdline: \"console=tty0 console=ttyS0\"\n"
    "init:\n"
    "  - linuxkit/init:v1.0.1\n"
    "  - linuxkit/runc:v1.0.1\n"
    "  - linuxkit/containerd:v1.0.1\n"
    "onboot:\n"
    "  - name: sysctl\n"
    "    image: linuxkit/sysctl:v1.0.1\n"
    "  - name: dhcpcd\n"
    "    image: linuxkit/dhcpcd:v1.0.1\n"
    "    command: [\"/sbin/dhcpcd\", \"--nobackground\", \"-f\", \"/dhcpcd.conf\"]\n"
    "services:\n"
    "  - name: getty\n"
    "    image: linuxkit/getty:v1.0.1\n"
    "    env:\n"
    "      - INSECURE=true\n"
    "  - name: sshd\n"
    "    image: linuxkit/sshd:v1.0.1\n"
    "files:\n"
    "  - path: etc/ssh/authorized_keys\n"
    "    contents: |\n"
    "      ${SSH_KEY:-}\n";

// A file the operation writes for docker or linuxkit and removes on every
// way out. Made with O_EXCL|O_NOFOLLOW, so it is never written through a
// link planted at its name, and only a file it made is ever removed.
class generatedFile {
 public:
  generatedFile() = default;
  // A copy would be a second owner of the same name, and its destructor could unlink a file made
  // there later.
  generatedFile(const generatedFile&) = delete;
  generatedFile& operator=(const generatedFile&) = delete;
  ~generatedFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  Status Create(const std::string& path, std::string_view content) {
    base::UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    // A file left by a nolk that was killed outright also counts as taken: the open fails with
    // EEXIST until someone deletes it.
    if (!fd) return base::SysError("open", path, errno);
    // Set after the open and before the write. A name that was already taken leaves path_ empty,
    // so the destructor spares that file, while a file cut short by a failed write is still
    // removed.
    path_ = path;
    if (auto w = base::WriteAll(fd.get(), content, path); !w) return w;
    // Some file systems report a failed write only on close, and the tool must not be started on a
    // truncated file.
    if (fd.Close() != 0) return base::SysError("close", path, errno);
    return Ok();
  }

 private:
  std::string path_;
};

// What docker may not copy into an image when the project has no
// .dockerignore of its own: secrets, history, and what the build installs.
constexpr const char* kDockerIgnore = ".env\n.git\nvendor\nnode_modules\n";

// lstat looks at the name itself, so a dangling link counts as present where stat would report it
// missing.
bool lexists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Runs docker or linuxkit with both its streams going to out, in order.
Status runTo(std::vector<std::string> argv, const std::string& dir, std::stop_token stop,
             std::ostream* out) {
  proc::Options o;
  o.argv = std::move(argv);
  o.dir = dir;
  o.stop = std::move(stop);
  return proc::RunTo(std::move(o), out).status;
}

// Both builds call this before they write or run anything, so a wrong folder gives the same error
// from either and is left untouched.
Result<std::string> projectDir(const std::string& given) {
  auto wd = base::DirOrWorkingDir(given);
  if (!wd) return wd.error();
  const std::string& dir = *wd;
  if (!IsPHPProject(dir)) return Errorf("not a PHP project: {} (missing composer.json)", dir);
  return dir;
}

// Digits are refused only in first place, as in shell variable names. The ranges are plain ASCII,
// so the locale has no effect.
bool nameChar(char c, bool first) {
  return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
         (!first && c >= '0' && c <= '9');
}

// The placeholder at text[i] ("${"): its name, its default (when it has the
// ":-" form) and its length; false when no placeholder starts there.
bool placeholderAt(const std::string& text, size_t i, std::string* name, std::string* def,
                   bool* hasDefault, size_t* len) {
  // For "${A:-x}" with i = 0, the name ends at j = 3, the closing brace is at 6, the default is
  // the one character at 5, and len is 7.
  if (text.compare(i, 2, "${") != 0) return false;
  size_t j = i + 2;
  while (j < text.size() && nameChar(text[j], j == i + 2)) ++j;
  // An empty name, as in "${}", or text that ends inside the name is no placeholder.
  if (j == i + 2 || j >= text.size()) return false;
  *name = text.substr(i + 2, j - i - 2);
  if (text[j] == '}') {
    *hasDefault = false;
    *len = j + 1 - i;
    return true;
  }
  if (text.compare(j, 2, ":-") != 0) return false;
  // The default runs to the first closing brace, so it cannot contain one. It may be empty: in
  // "${C:-}" the brace is already at j + 2.
  size_t close = text.find('}', j + 2);
  if (close == std::string::npos) return false;
  *def = text.substr(j + 2, close - j - 2);
  *hasDefault = true;
  *len = close + 1 - i;
  return true;
}

// One pass: replaces the placeholders of one form.
std::string fillPass(const std::string& text, const std::map<std::string, std::string>& vars,
                     bool defaultForm) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    std::string name, def;
    bool hasDefault = false;
    size_t len = 0;
    // A placeholder of the other form is copied character by character, so in the first pass
    // "${A}" comes through unchanged for the second.
    if (placeholderAt(text, i, &name, &def, &hasDefault, &len) && hasDefault == defaultForm) {
      auto it = vars.find(name);
      if (defaultForm) {
        // Being in the map is what counts: a variable set to "" yields nothing rather than its
        // default.
        out += it != vars.end() ? it->second : def;
      } else {
        out += it != vars.end() ? it->second : text.substr(i, len);
      }
      i += len;
      continue;
    }
    out += text[i++];
  }
  return out;
}

}  // namespace

namespace internal {

std::string applyTemplateVariables(const std::string& text,
                                   const std::map<std::string, std::string>& vars) {
  // Text put in by the first pass is scanned again by the second. With A = "${B}" and B = "2",
  // "${A:-x}" ends as "2", but a plain "${A}" ends as "${B}".
  return fillPass(fillPass(text, vars, true), vars, false);
}

Result<std::string> lookupLinuxKit() {
  if (auto found = proc::LookPath("linuxkit")) return *found;
  for (const char* path : {"/usr/local/bin/linuxkit", "/opt/homebrew/bin/linuxkit"}) {
    struct stat st;
    // stat shows only that something has this name; whether it can be run comes out when it is
    // started.
    if (::stat(path, &st) == 0) return std::string(path);
  }
  return Errorf("linuxkit not found. Install with: brew install linuxkit (macOS) or see {}",
                services::kInstallLinuxKit);
}

Result<std::string> getLinuxKitTemplate(const std::string& name) {
  if (name == "server-php") return std::string(kServerPHPTemplate);
  return Errorf("template not found: {}", name);
}

Result<std::string> resolveDockerContainerID(std::stop_token stop, const std::string& start) {
  proc::Options o;
  // -a lists stopped containers too, and --no-trunc gives full ids, so a start longer than
  // docker's usual 12 characters can still match.
  o.argv = {"docker", "ps", "-a", "--no-trunc", "--format", "{{.ID}}"};
  o.stop = std::move(stop);
  auto c = proc::Run(o);
  if (!c.ok()) return Wrap(c.status.error(), "failed to list containers");
  std::vector<std::string> matches;
  for (const auto& id : base::Split(base::TrimSpace(c.out), "\n"))
    if (id.starts_with(start)) matches.push_back(id);
  if (matches.size() == 1) return matches[0];
  if (matches.size() > 1) return Errorf("multiple containers match '{}', be more specific", start);
  return Errorf("no container found matching: {}", start);
}

}  // namespace internal

Status BuildDocker(std::stop_token stop, const DockerBuildOptions& opts) {
  auto dir = projectDir(opts.ProjectDir);
  if (!dir) return dir.error();
  std::string name = opts.ImageName.empty() ? base::BaseName(*dir) : opts.ImageName;
  std::string tag = opts.Tag.empty() ? "latest" : opts.Tag;

  // Declared before the files, so an interrupt stops docker and the files
  // are removed before nolk's own handling of the signals comes back.
  proc::StopOnSignals interrupts(stop);
  std::string dockerfile = opts.Dockerfile;
  // Both stay empty, and so remove nothing, when the caller names a Dockerfile.
  generatedFile generated, ignore;
  if (dockerfile.empty()) {
    // The text is made before any file is opened, so a composer.json that cannot be parsed leaves
    // nothing behind.
    auto text = GenerateDockerfile(*dir);
    if (!text) return Wrap(text.error(), "failed to generate Dockerfile");
    dockerfile = base::Join({*dir, "Dockerfile.nolk-generated"});
    if (auto st = generated.Create(dockerfile, *text); !st)
      return Wrap(st.error(), "failed to write Dockerfile");
    // docker reads <Dockerfile>.dockerignore beside the Dockerfile in place
    // of the project's; the project's own .dockerignore is used as it is.
    if (!lexists(base::Join({*dir, ".dockerignore"}))) {
      if (auto st = ignore.Create(dockerfile + ".dockerignore", kDockerIgnore); !st)
        return Wrap(st.error(), "failed to write Dockerfile");
    }
  }

  std::vector<std::string> argv = {"docker", "build", "-t", name + ":" + tag, "-f", dockerfile};
  if (!opts.Platform.empty()) {
    argv.push_back("--platform");
    argv.push_back(opts.Platform);
  }
  if (opts.NoBuildCache) argv.push_back("--no-cache");
  // The map is walked in key order, so equal options give an equal command line.
  for (const auto& [k, v] : opts.BuildArgs) {
    argv.push_back("--build-arg");
    argv.push_back(k + "=" + v);
  }
  argv.push_back(*dir);
  // The token is the one from interrupts, not stop itself, so that a signal ends docker as well as
  // a cancel by the caller.
  if (auto st = runTo(std::move(argv), *dir, interrupts.token(), opts.Output); !st)
    return Wrap(st.error(), "docker build failed");
  return Ok();
}

Status BuildLinuxKit(std::stop_token stop, const LinuxKitBuildOptions& opts) {
  auto dir = projectDir(opts.ProjectDir);
  if (!dir) return dir.error();
  std::string templateName = opts.Template.empty() ? "server-php" : opts.Template;
  std::string output =
      opts.OutputPath.empty() ? base::Join({*dir, "dist", base::BaseName(*dir)}) : opts.OutputPath;
  // This comes before the lookups of the tool and the template, so the output folder is there even
  // when one of them fails.
  if (auto st = base::MkdirAll(base::DirName(output), 0755); !st)
    return Wrap(st.error(), "failed to create output directory");

  auto tool = internal::lookupLinuxKit();
  if (!tool) return tool.error();
  auto tmpl = internal::getLinuxKitTemplate(templateName);
  if (!tmpl) return Wrap(tmpl.error(), "failed to get template");

  auto vars = opts.Variables;
  // Set after the caller's variables are copied, so these two replace any values given under the
  // same names.
  vars["PROJECT_DIR"] = *dir;
  vars["PROJECT_NAME"] = base::BaseName(*dir);
  std::string text = internal::applyTemplateVariables(*tmpl, vars);

  // It must stay above the generated file: locals are destroyed in reverse order, and the file has
  // to go while signals are still being caught.
  proc::StopOnSignals interrupts(stop);
  std::string path = base::Join({*dir, ".nolk-linuxkit.yml"});
  generatedFile written;
  if (auto st = written.Create(path, text); !st) return Wrap(st.error(), "failed to write template");

  std::string format = opts.Format.empty() ? "qcow2" : opts.Format;
  std::vector<std::string> argv = {*tool, "build", "-format", format, "-name", output, path};
  if (auto st = runTo(std::move(argv), *dir, interrupts.token(), opts.Output); !st)
    return Wrap(st.error(), "linuxkit build failed");
  return Ok();
}

Status ServeProduction(std::stop_token stop, const ServeOptions& opts) {
  if (opts.ImageName.empty()) return Error("image name is required");
  std::vector<std::string> argv = {"docker", "run"};
  // docker deletes an attached container once it exits; a detached one stays in its list after it
  // stops.
  argv.push_back(opts.Detach ? "-d" : "--rm");
  if (!opts.ContainerName.empty()) {
    argv.push_back("--name");
    argv.push_back(opts.ContainerName);
  }
  argv.push_back("-p");
  // Zero and negative host ports both fall back to the default.
  argv.push_back(fmt::format("{}:80", opts.Port > 0 ? opts.Port : 80));
  argv.push_back("-p");
  argv.push_back(fmt::format("{}:443", opts.HTTPSPort > 0 ? opts.HTTPSPort : 443));
  if (!opts.EnvFile.empty()) {
    argv.push_back("--env-file");
    argv.push_back(opts.EnvFile);
  }
  for (const auto& [host, container] : opts.Volumes) {
    argv.push_back("-v");
    argv.push_back(host + ":" + container);
  }
  // docker takes the words after the image as the command to run inside it, so each option has to
  // be added before this.
  argv.push_back(opts.ImageName + ":" + (opts.Tag.empty() ? "latest" : opts.Tag));

  if (!opts.Detach) return runTo(std::move(argv), "", stop, opts.Output);

  // The new container's id is the captured stdout; docker's messages (an
  // image pull) go to Output before the id line.
  proc::Options o;
  o.argv = std::move(argv);
  o.stop = std::move(stop);
  o.out = proc::Output::kCapture;
  // In this case docker's messages go straight to standard output, so buffered text has to leave
  // first to keep the order.
  if (opts.Output == nullptr) std::cout.flush();
  o.err = opts.Output == nullptr ? proc::Output::kStdout : proc::Output::kCapture;
  auto c = proc::Run(o);
  std::ostream& out = opts.Output != nullptr ? *opts.Output : std::cout;
  // Written before the check, so docker's own explanation is also shown when the start fails.
  out << c.err;
  if (!c.ok()) return Wrap(c.status.error(), "failed to start container");
  std::string id = base::TrimSpace(c.out);
  out << "Container started: " << id.substr(0, 12) << "\n";
  return Ok();
}

Status Shell(std::stop_token stop, const std::string& container) {
  // An empty string is the beginning of every id, so it is turned away before the lookup.
  if (container.empty()) return Error("container ID is required");
  auto id = internal::resolveDockerContainerID(stop, container);
  if (!id) return id.error();
  std::cout.flush();
  proc::Options o;
  o.argv = {"docker", "exec", "-it", *id, "/bin/sh"};
  o.stop = std::move(stop);
  // -it needs the terminal itself, so none of the three streams is captured.
  o.in = proc::Input::kInherit;
  o.out = proc::Output::kInherit;
  o.err = proc::Output::kInherit;
  return proc::Run(o).status;
}

}  // namespace nolk::php
