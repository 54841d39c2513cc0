// The VM manager: runs LinuxKit images through the machine's hypervisor,
// records them in the state file, stops them, hands out their logs and runs
// commands in them over SSH.
//
//   auto m = container::NewLinuxKitManager();
//   if (!m) return m.error();
//   auto vm = (*m)->Run({}, "dev.qcow2", {.Name = "dev", .Detach = true});
//   ...
//   (*m)->Stop({}, vm->ID);
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "container/container.h"
#include "errors/error.h"

namespace nolk::container {

struct RunOptions {
  std::string Name;     // empty: the identifier
  bool Detach = false;  // run in the background, return at once
  int Memory = 0;       // MB; <= 0 means 1024
  int CPUs = 0;         // <= 0 means 1
  std::map<int, int> Ports;
  std::map<std::string, std::string> Volumes;
  int SSHPort = 0;     // <= 0 means 2222
  std::string SSHKey;  // carried along; the manager does not read it
  // A folder that holds the image and goes once the VM has ended.
  std::string BuildDir;
};

// A closable byte reader over a VM's log.
class LogReader {
 public:
  virtual ~LogReader() = default;
  // Up to n bytes; 0 at the end.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
  virtual void Close() = 0;
};

// Copies the reader to the descriptor until its end, then closes it. The
// first failure ends the copy: the reader's own, or "write NAME: <system
// text>" for the descriptor named NAME.
nolk::Status CopyLog(LogReader& reader, int fd, const std::string& name);

class LinuxKitManager {
 public:
  LinuxKitManager(std::shared_ptr<State> state, std::unique_ptr<Hypervisor> hypervisor);
  ~LinuxKitManager();

  // The hypervisor DetectHypervisor chose (vm run prints its Name).
  const nolk::container::Hypervisor& Hypervisor() const { return *hypervisor_; }

  // Detached: starts the VM, and returns its record once it has run for a
  // moment (a hypervisor that ends at once fails the run, with the end of
  // its log). Attached: shows its output while it runs, writing it into the
  // log as it comes, and returns the record after it ended ("error" when
  // the hypervisor failed, with Exit saying how).
  Result<Container> Run(std::stop_token stop, const std::string& image, const RunOptions& opts);
  // id is an exact identifier.
  nolk::Status Stop(std::stop_token stop, const std::string& id);
  // Every record; running ones whose process is gone become "stopped".
  Result<std::vector<Container>> List(std::stop_token stop);
  // The log from its start, or (follow) only what is written from now on.
  Result<std::unique_ptr<LogReader>> Logs(std::stop_token stop, const std::string& id, bool follow);
  // ssh -p <port> ... root@localhost <words...> on the terminal.
  nolk::Status Exec(std::stop_token stop, const std::string& id,
                    const std::vector<std::string>& command);

  State& state() { return *state_; }
  // Where new identifiers come from (GenerateID; tests draw their own).
  void SetIDSource(std::function<Result<std::string>()> source) { newID_ = std::move(source); }

 private:
  Result<std::string> freshID();

  std::shared_ptr<State> state_;
  std::unique_ptr<nolk::container::Hypervisor> hypervisor_;
  std::function<Result<std::string>()> newID_ = GenerateID;
};

// How long a detached VM must keep running before Run counts it started.
inline constexpr std::chrono::milliseconds kStartCheck{1000};

// Loads ~/.nolk/containers.json and detects the hypervisor.
Result<std::unique_ptr<LinuxKitManager>> NewLinuxKitManager();

}  // namespace nolk::container
