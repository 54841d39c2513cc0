// The development environment: one VM named "nolk-dev" booted from the
// downloaded image and reached over SSH as root on host port 2222, with the
// project mounted at /app for a dev server, tests and an AI assistant.
//
//   auto d = devops::New();
//   if (!d) return d.error();
//   if (auto st = (*d)->Boot({}, {.Memory = 4096, .CPUs = 2, .Name = "nolk-dev"}); !st) ...
#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <stop_token>
#include <string>
#include <vector>

#include "devops/config.h"
#include "devops/images.h"
#include "devops/testconfig.h"
#include "errors/error.h"

namespace nolk::devops {

inline constexpr const char* kVMName = "nolk-dev";
inline constexpr int kSSHPort = 2222;

// What the environment needs of a VM record.
struct VM {
  std::string ID;
  std::string Name;
  std::string Status;  // "running", "stopped", "error"
  std::chrono::system_clock::time_point StartedAt;
  int Memory = 0;
  int CPUs = 0;
};

struct VMRunOptions {
  std::string Name;
  bool Detach = false;
  int Memory = 0;
  int CPUs = 0;
  int SSHPort = 0;
};

// The VM manager as the environment uses it; the real one is the LinuxKit
// manager, tests use a fake.
class VMManager {
 public:
  virtual ~VMManager() = default;
  virtual Result<std::vector<VM>> List(std::stop_token stop) = 0;
  virtual Result<VM> Run(std::stop_token stop, const std::string& image,
                         const VMRunOptions& opts) = 0;
  virtual Status Stop(std::stop_token stop, const std::string& id) = 0;
};

// The LinuxKit manager behind VMManager; fails as it does (no hypervisor...).
Result<std::unique_ptr<VMManager>> NewVMManager();

struct BootOptions {
  int Memory = 0;
  int CPUs = 0;
  std::string Name;
  bool Fresh = false;
};
struct ShellOptions {
  bool Console = false;
  std::vector<std::string> Command;
};
struct ServeOptions {
  int Port = 0;  // only the printed address; 0 means 8000
  std::string Path;
};
struct TestOptions {
  std::string Name;
  std::vector<std::string> Command;
};
struct ClaudeOptions {
  bool NoAuth = false;
  std::vector<std::string> Auth;  // empty: all kinds
  std::string Model;
};

struct DevStatus {
  bool Installed = false;
  bool Running = false;
  std::string ImageVersion;
  std::string ContainerID;
  int Memory = 0;
  int CPUs = 0;
  int SSHPort = kSSHPort;
  std::chrono::system_clock::duration Uptime{};
};

class DevOps {
 public:
  // Progress lines go to out.
  DevOps(Config config, std::unique_ptr<ImageManager> images, std::unique_ptr<VMManager> container,
         std::ostream& out);

  bool IsInstalled() const { return images_->IsInstalled(); }
  nolk::Status Install(std::stop_token stop, const sources::Progress& progress) {
    return images_->Install(stop, progress, out_);
  }
  Result<UpdateCheck> CheckUpdate(std::stop_token stop) { return images_->CheckUpdate(stop); }

  nolk::Status Boot(std::stop_token stop, const BootOptions& opts);
  nolk::Status Stop(std::stop_token stop);
  Result<bool> IsRunning(std::stop_token stop);
  DevStatus Status(std::stop_token stop);

  nolk::Status Shell(std::stop_token stop, const ShellOptions& opts);
  nolk::Status Serve(std::stop_token stop, const std::string& project, const ServeOptions& opts);
  nolk::Status Test(std::stop_token stop, const std::string& project, const TestOptions& opts);
  nolk::Status Claude(std::stop_token stop, const std::string& project, const ClaudeOptions& opts);

  // The variables handed to the assistant's ssh for the kinds (empty: all).
  static std::vector<std::pair<std::string, std::string>> AuthEnv(
      const std::vector<std::string>& kinds);
  // The serial console's socket for a VM, in an owner-only folder
  // <home>/.nolk/console (created so when missing).
  static Result<std::string> ConsoleSocket(const std::string& id);

 private:
  Result<std::optional<VM>> findContainer(std::stop_token stop, const std::string& name);
  nolk::Status sshShell(std::stop_token stop, const std::vector<std::string>& words);
  nolk::Status serialConsole(std::stop_token stop);
  nolk::Status mountProject(std::stop_token stop, const std::string& folder);

  Config config_;
  std::unique_ptr<ImageManager> images_;
  std::unique_ptr<VMManager> container_;
  std::ostream& out_;
};

// Settings, image manager and VM manager, in this order; progress to out.
Result<std::unique_ptr<DevOps>> New(std::ostream& out);

// The server and test commands a project folder calls for.
std::string DetectServeCommand(const std::string& folder);
std::string DetectTestCommand(const std::string& folder);  // "" when none

}  // namespace nolk::devops
