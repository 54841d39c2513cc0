/*
 * Runs the development VM's life and the work done inside it. Boot, Stop and Status go through the
 * image and VM managers, while shells, servers, tests and Claude sessions are ssh commands to
 * root@localhost on kSSHPort. No handle to the VM is kept: each operation lists the VMs again and
 * picks the current one by name. Shell, Serve and Test refuse to go on when it isn't running,
 * whereas Claude boots it. Project commands are guessed from files in the host's folder and then
 * run under /app in the VM.
 */
#include "devops/devops.h"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <nlohmann/json.hpp>

#include "base/json.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/strings.h"
#include "git/program.h"
#include "proc/proc.h"

namespace nolk::devops {
namespace {

// Host-key checking off: the VM's key changes with every image.
constexpr const char* kSSHOptions[] = {
    "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR"};

// Puts the shared options first. Callers add their own options, then the host, then the remote
// command, because ssh takes the words after the host as the command.
std::vector<std::string> sshArgs(std::initializer_list<std::string> extra) {
  std::vector<std::string> argv = {"ssh"};
  argv.insert(argv.end(), std::begin(kSSHOptions), std::end(kSSHOptions));
  argv.insert(argv.end(), extra);
  return argv;
}

// A session on the terminal: its input, output and error are nolk's.
Status runOnTerminal(std::stop_token stop, std::ostream& out, std::vector<std::string> argv,
                     std::vector<std::pair<std::string, std::string>> env = {},
                     std::vector<std::string> unset = {}) {
  // The child writes straight to the terminal, so text still buffered here would otherwise appear
  // after the child's.
  out.flush();
  proc::Options o;
  o.argv = std::move(argv);
  o.env = std::move(env);
  o.env_unset = std::move(unset);
  o.in = proc::Input::kInherit;
  o.out = proc::Output::kInherit;
  o.err = proc::Output::kInherit;
  o.stop = stop;
  auto c = proc::Run(o);
  return c.status;
}

Error notRunning() { return Error("dev environment not running (run 'nolk dev boot' first)"); }

bool hasFile(const std::string& folder, const std::string& name) {
  return base::Exists(base::Join({folder, name}));
}

// The scripts member of a JSON manifest; null when the file is unreadable or
// the member is absent or not an object.
nlohmann::json scripts(const std::string& folder, const std::string& file) {
  auto text = base::ReadFile(base::Join({folder, file}));
  if (!text) return nullptr;
  auto doc = base::ParseJson(*text);
  if (!doc || !doc->is_object()) return nullptr;
  auto it = doc->find("scripts");
  if (it == doc->end() || !it->is_object()) return nullptr;
  // Returned as a copy, since the document it lies in ends with this function.
  return *it;
}

// package.json's scripts decode as text to text: one value of another kind
// spoils the whole mapping.
bool hasPackageScript(const std::string& folder, const std::string& name) {
  auto s = scripts(folder, "package.json");
  if (!s.is_object()) return false;
  for (const auto& [k, v] : s.items()) {
    // Null passes as an empty text would, so a script set to null still counts as present.
    if (!v.is_string() && !v.is_null()) return false;
  }
  return s.contains(name);
}

// Unlike package.json, the values are not checked: Composer allows a list of commands as well as a
// single text.
bool hasComposerScript(const std::string& folder, const std::string& name) {
  auto s = scripts(folder, "composer.json");
  return s.is_object() && s.contains(name);
}

// A plain model name goes into the remote line as it is; anything the VM's
// shell could read as more than one word is quoted.
std::string shellWord(const std::string& s);

}  // namespace

// The stream is only referred to, not owned, so it must outlive this object.
DevOps::DevOps(Config config, std::unique_ptr<ImageManager> images,
               std::unique_ptr<VMManager> container, std::ostream& out)
    : config_(std::move(config)),
      images_(std::move(images)),
      container_(std::move(container)),
      out_(out) {}

// The result has two layers: an error when the listing fails, and an empty optional when no VM has
// the name. Callers check both before using the VM.
Result<std::optional<VM>> DevOps::findContainer(std::stop_token stop, const std::string& name) {
  auto all = container_->List(stop);
  if (!all) return all.error();
  // Each boot adds a record under the same name: the environment's current
  // VM is a running one, else the one started last.
  std::optional<VM> best;
  for (const auto& vm : *all) {
    if (vm.Name != name) continue;
    if (!best) {
      best = vm;
      continue;
    }
    bool run = vm.Status == "running", bestRun = best->Status == "running";
    // A VM running since 09:00 beats one started at 10:00 that has stopped; between two stopped
    // ones the later start wins. On equal starts the first in the list stays.
    if ((run && !bestRun) || (run == bestRun && vm.StartedAt > best->StartedAt)) best = vm;
  }
  return best;
}

Result<bool> DevOps::IsRunning(std::stop_token stop) {
  auto vm = findContainer(stop, kVMName);
  if (!vm) return vm.error();
  return vm->has_value() && (*vm)->Status == "running";
}

nolk::Status DevOps::Boot(std::stop_token stop, const BootOptions& opts) {
  if (!images_->IsInstalled())
    return Error("dev image not installed (run 'nolk dev install' first)");
  // With Fresh the old VM is stopped first. The result is dropped because Stop also fails when
  // there is no VM at all, which is normal before a first boot.
  if (!opts.Fresh) {
    auto running = IsRunning(stop);
    if (running && *running)
      return Error("dev environment already running (use 'nolk dev stop' first or --fresh)");
  } else {
    (void)Stop(stop);
  }
  auto image = ImagePath();
  if (!image) return image.error();
  auto vm = container_->Run(stop, *image,
                            VMRunOptions{.Name = opts.Name,
                                         .Detach = true,
                                         .Memory = opts.Memory,
                                         .CPUs = opts.CPUs,
                                         .SSHPort = kSSHPort});
  if (!vm) return vm.error();
  return Ok();
}

nolk::Status DevOps::Stop(std::stop_token stop) {
  auto vm = findContainer(stop, kVMName);
  if (!vm) return vm.error();
  if (!vm->has_value()) return Error("dev environment not found");
  return container_->Stop(stop, (*vm)->ID);
}

// Never fails: when the lookup gives an error or no VM, the VM's fields keep their defaults and
// the image's fields are still filled in.
DevStatus DevOps::Status(std::stop_token stop) {
  DevStatus st;
  st.Installed = images_->IsInstalled();
  st.SSHPort = kSSHPort;
  const auto& imgs = images_->manifest().Images;
  if (auto it = imgs.find(ImageName()); it != imgs.end()) st.ImageVersion = it->second.Version;
  auto vm = findContainer(stop, kVMName);
  if (vm && vm->has_value()) {
    const VM& r = **vm;
    st.Running = r.Status == "running";
    st.ContainerID = r.ID;
    st.Memory = r.Memory;
    st.CPUs = r.CPUs;
    // A stopped VM still has its start time, so uptime is worked out only for a running one.
    if (st.Running) st.Uptime = std::chrono::system_clock::now() - r.StartedAt;
  }
  return st;
}

// The running check comes first for both ways in; the console is a choice of the caller, not a
// fallback when ssh fails.
nolk::Status DevOps::Shell(std::stop_token stop, const ShellOptions& opts) {
  auto running = IsRunning(stop);
  if (!running) return running.error();
  if (!*running) return notRunning();
  if (opts.Console) return serialConsole(stop);
  return sshShell(stop, opts.Command);
}

// With no words ssh opens a login shell; otherwise it joins them with spaces into one line for the
// VM's shell. That is why callers can pass "&&" as a word of its own. The -A option forwards the
// user's ssh agent.
nolk::Status DevOps::sshShell(std::stop_token stop, const std::vector<std::string>& words) {
  auto argv = sshArgs({"-A", "-p", std::to_string(kSSHPort), "root@localhost"});
  argv.insert(argv.end(), words.begin(), words.end());
  return runOnTerminal(stop, out_, std::move(argv));
}

Result<std::string> DevOps::ConsoleSocket(const std::string& id) {
  std::string home = base::HomeDir();
  if (home.empty()) return Error("$HOME is not defined");
  // Not /tmp: anyone there could put a socket of their own in its place.
  std::string dir = base::Join({home, ".nolk", "console"});
  if (auto st = base::MkdirAll(dir, 0700); !st) return st.error();
  // MkdirAll is given the mode too, but a folder that already existed may have another one, so it
  // is set again on each call.
  if (::chmod(dir.c_str(), 0700) != 0) return base::SysError("chmod", dir, errno);
  return base::Join({dir, fmt::format("nolk-{}-console.sock", id)});
}

nolk::Status DevOps::serialConsole(std::stop_token stop) {
  auto vm = findContainer(stop, kVMName);
  if (!vm) return vm.error();
  if (!vm->has_value()) return Error("console not available: container not found");
  auto socket = ConsoleSocket((*vm)->ID);
  if (!socket) return socket.error();
  // Raw mode without echo hands each key, Ctrl-C included, to the VM's console instead of the
  // local terminal handling it.
  return runOnTerminal(stop, out_, {"socat", "-,raw,echo=0", "unix-connect:" + *socket});
}

// Mounts a host folder at /app by way of a reverse tunnel: -R makes port 10000 in the VM lead to
// the host's own ssh port 22, and sshfs in the VM connects through it. The host must therefore run
// an ssh server that lets this user in. Both 10000s have to stay the same.
nolk::Status DevOps::mountProject(std::stop_token stop, const std::string& folder) {
  // The path is opened by the host's ssh server, which knows nothing of nolk's current folder, so
  // it must be absolute.
  std::string abs = base::Abs(folder);
  std::string remote =
      fmt::format("mkdir -p /app && sshfs -p 10000 {}@localhost:{} /app -o allow_other",
                  base::ShellQuote(base::Getenv("USER")), base::ShellQuote(abs));
  proc::Options o;
  o.argv = sshArgs(
      {"-R", "10000:localhost:22", "-p", std::to_string(kSSHPort), "root@localhost", remote});
  // The mount runs unseen: it gets no input and its output is thrown away, so a caller learns of
  // trouble from the status alone.
  o.in = proc::Input::kNull;
  o.out = proc::Output::kDiscard;
  o.err = proc::Output::kDiscard;
  o.stop = stop;
  return proc::Run(o).status;
}

nolk::Status DevOps::Serve(std::stop_token stop, const std::string& project,
                           const ServeOptions& opts) {
  auto running = IsRunning(stop);
  if (!running) return running.error();
  if (!*running) return notRunning();
  // The subfolder itself is mounted, so its files sit directly in /app, and the command is
  // detected from the same folder.
  std::string folder = opts.Path.empty() ? project : base::Join({project, opts.Path});
  if (auto st = mountProject(stop, folder); !st) return Wrap(st.error(), "failed to mount project");
  std::string cmd = DetectServeCommand(folder);
  out_ << "Starting server: " << cmd << "\n"
            << "Listening on http://localhost:" << (opts.Port == 0 ? 8000 : opts.Port) << "\n";
  // The command stays one word here, but ssh joins everything, so the VM's shell reads "cd /app &&
  // npm start" and starts the server only if cd worked.
  return sshShell(stop, {"cd", "/app", "&&", cmd});
}

// The command comes from the first of three sources that applies: the words given, the named entry
// of the project's test settings, or detection. A name that isn't found is an error and does not
// fall back to detection.
nolk::Status DevOps::Test(std::stop_token stop, const std::string& project,
                          const TestOptions& opts) {
  auto running = IsRunning(stop);
  if (!running) return running.error();
  if (!*running) return notRunning();
  std::string cmd;
  if (!opts.Command.empty()) {
    cmd = base::JoinStrings(opts.Command, " ");
  } else if (!opts.Name.empty()) {
    auto cfg = LoadTestConfig(project);
    if (!cfg) return cfg.error();
    for (const auto& c : cfg->Commands) {
      if (c.Name == opts.Name) {
        cmd = c.Run;
        break;
      }
    }
    if (cmd.empty())
      return Errorf("test command {} not found in .nolk/test.yaml", Quote(opts.Name));
  } else {
    cmd = DetectTestCommand(project);
    if (cmd.empty()) return Error("could not detect test command (create .nolk/test.yaml)");
  }
  return sshShell(stop, {"cd", "/app", "&&", cmd});
}

// Collects the variables for the given kinds; an empty list means all of them. Values that are
// missing or empty are left out. "ssh" adds no variable, as the agent is forwarded by an option of
// ssh.
std::vector<std::pair<std::string, std::string>> DevOps::AuthEnv(
    const std::vector<std::string>& kinds) {
  static const std::vector<std::string> kAll = {"gh", "anthropic", "ssh", "git"};
  std::vector<std::pair<std::string, std::string>> env;
  for (const auto& kind : kinds.empty() ? kAll : kinds) {
    if (kind == "git") {
      auto name = git::Output("", {"config", "user.name"});
      if (name && !name->empty()) {
        // Git reads author and committer from separate variables, so both are set.
        env.emplace_back("GIT_AUTHOR_NAME", *name);
        env.emplace_back("GIT_COMMITTER_NAME", *name);
      }
      auto email = git::Output("", {"config", "user.email"});
      if (email && !email->empty()) {
        env.emplace_back("GIT_AUTHOR_EMAIL", *email);
        env.emplace_back("GIT_COMMITTER_EMAIL", *email);
      }
    } else if (kind == "anthropic") {
      std::string key = base::Getenv("ANTHROPIC_API_KEY");
      if (!key.empty()) env.emplace_back("ANTHROPIC_API_KEY", key);
    }
  }
  return env;
}

// Boots the VM if needed, mounts the project, and only then works out the session's environment,
// so a failed boot or mount ends the call before a session starts.
nolk::Status DevOps::Claude(std::stop_token stop, const std::string& project,
                            const ClaudeOptions& opts) {
  auto running = IsRunning(stop);
  if (!running) return running.error();
  if (!*running) {
    out_ << "Dev environment not running, booting...\n";
    if (auto st = Boot(stop, {.Memory = 4096, .CPUs = 2, .Name = kVMName, .Fresh = false}); !st)
      return Wrap(st.error(), "failed to boot");
  }
  if (auto st = mountProject(stop, project); !st)
    return Wrap(st.error(), "failed to mount project");
  // Only what the chosen kinds name reaches the session: nolk's own
  // copies of the other kinds' variables are left out, and the agent is
  // forwarded only for "ssh".
  static const std::vector<std::string> kAllKinds = {"gh", "anthropic", "ssh", "git"};
  std::vector<std::string> kinds;
  if (!opts.NoAuth) kinds = opts.Auth.empty() ? kAllKinds : opts.Auth;
  auto chosen = [&](const char* kind) {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
  };
  std::vector<std::pair<std::string, std::string>> env;
  // AuthEnv takes an empty list as all kinds, so it must not be called when NoAuth has left the
  // list empty.
  if (!kinds.empty()) env = AuthEnv(kinds);
  std::vector<std::string> unset;
  // Leaving a variable out of env is not enough, as the child would still inherit nolk's own
  // value.
  if (!chosen("anthropic")) unset.push_back("ANTHROPIC_API_KEY");
  if (!chosen("git"))
    unset.insert(unset.end(), {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME",
                               "GIT_COMMITTER_EMAIL"});
  std::string remote = "cd /app && claude";
  if (!opts.Model.empty()) remote += " --model " + shellWord(opts.Model);
  std::vector<std::string> argv = sshArgs({});
  // Must come before the host: after it, -A would be part of the remote command.
  if (chosen("ssh")) argv.push_back("-A");
  argv.insert(argv.end(), {"-p", std::to_string(kSSHPort), "root@localhost", remote});

  std::string forwarded = "Auth forwarded: SSH agent";
  if (opts.NoAuth) {
    forwarded += " (none)";
  } else if (!opts.Auth.empty()) {
    forwarded += ", " + base::JoinStrings(opts.Auth, ", ");
  } else {
    forwarded += ", gh, anthropic, git";
  }
  out_ << "Starting Claude in sandboxed environment...\n"
            << "Project mounted at /app\n"
            << forwarded << "\n\n";
  return runOnTerminal(stop, out_, std::move(argv), std::move(env), std::move(unset));
}

namespace {
// The rule for the model name: "a-1.5" passes unchanged, while "a b" or "x;y" is quoted because of
// the space and the semicolon. An empty text is quoted as well, or it would vanish from the line.
std::string shellWord(const std::string& s) {
  bool plain = !s.empty();
  // Unsigned, because isalnum is undefined for the negative values a plain char can have.
  for (unsigned char c : s) {
    if (!(std::isalnum(c) ||
          std::string_view("-_.:/@=+,").find(static_cast<char>(c)) != std::string_view::npos))
      plain = false;
  }
  return plain ? s : base::ShellQuote(s);
}
}  // namespace


std::string DetectServeCommand(const std::string& folder) {
  if (hasFile(folder, "artisan")) return "php artisan octane:start --host=0.0.0.0 --port=8000";
  if (hasFile(folder, "package.json")) {
    if (hasPackageScript(folder, "dev")) return "npm run dev -- --host 0.0.0.0";
    if (hasPackageScript(folder, "start")) return "npm start";
  }
  if (hasFile(folder, "composer.json")) return "frankenphp php-server -l :8000";
  if (hasFile(folder, "go.mod") && hasFile(folder, "main.go")) return "go run .";
  if (hasFile(folder, "manage.py")) return "python manage.py runserver 0.0.0.0:8000";
  return "python3 -m http.server 8000";
}

// The project's own test settings come before any guess; when they can't be loaded or name no
// command, detection goes on. Empty means nothing matched, which Test turns into an error.
std::string DetectTestCommand(const std::string& folder) {
  if (auto cfg = LoadTestConfig(folder); cfg && !cfg->Command.empty()) return cfg->Command;
  if (hasFile(folder, "composer.json") && hasComposerScript(folder, "test")) return "composer test";
  if (hasFile(folder, "package.json") && hasPackageScript(folder, "test")) return "npm test";
  if (hasFile(folder, "go.mod")) return "go test ./...";
  if (hasFile(folder, "pytest.ini") || hasFile(folder, "pyproject.toml")) return "pytest";
  if (hasFile(folder, "Taskfile.yaml") || hasFile(folder, "Taskfile.yml")) return "task test";
  return "";
}

}  // namespace nolk::devops
