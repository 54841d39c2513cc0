// Local VM records, the hypervisor programs that run LinuxKit images, and
// the state file ~/.nolk/containers.json that remembers every VM.
//
//   auto st = container::LoadState(*container::DefaultStatePath());
//   for (const auto& c : st->All()) std::cout << c.ID << " " << c.Status << "\n";
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "errors/error.h"
#include "proc/proc.h"

namespace nolk::container {

// A VM's status is a text: one of these, or whatever the file held.
// (Named ContainerStatus so it does not hide nolk::Status.)
using ContainerStatus = std::string;
inline constexpr const char* StatusRunning = "running";
inline constexpr const char* StatusStopped = "stopped";
inline constexpr const char* StatusError = "error";
// Recorded before the hypervisor starts, so a nolk killed at that moment
// leaves a record rather than an unrecorded VM.
inline constexpr const char* StatusStarting = "starting";

inline constexpr int kDefaultSSHPort = 2222;

// One VM as stored in the state file.
struct Container {
  std::string ID;
  std::string Name;
  std::string Image;
  ContainerStatus Status;
  int64_t PID = 0;
  std::chrono::system_clock::time_point StartedAt;
  std::map<int, int> Ports;  // host port -> guest port
  int Memory = 0;
  int CPUs = 0;
  // The host port forwarded to the guest's port 22. Written to the file
  // only when it is not 2222; a record without it means 2222.
  int SSHPort = kDefaultSSHPort;
  // A folder under ~/.nolk/builds that holds the image (a detached VM run
  // from a template); removed once the VM has ended.
  std::string BuildDir;
  // How an attached run's hypervisor ended ("exit status 2"); not written.
  std::string Exit;
};

using ImageFormat = std::string;
inline constexpr const char* FormatISO = "iso";
inline constexpr const char* FormatRaw = "raw";
inline constexpr const char* FormatQCOW2 = "qcow2";
inline constexpr const char* FormatVMDK = "vmdk";
inline constexpr const char* FormatUnknown = "unknown";

struct HypervisorOptions {
  int Memory = 0;
  int CPUs = 0;
  std::string LogFile;
  int SSHPort = 0;
  std::map<int, int> Ports;
  std::map<std::string, std::string> Volumes;  // host folder -> guest path
  bool Detach = false;
};

class Hypervisor {
 public:
  virtual ~Hypervisor() = default;
  virtual bool Available() const = 0;
  // The program and its arguments for the image, bound to stop (stopping it
  // kills the process). Streams are left for the caller to set.
  virtual Result<proc::Options> BuildCommand(std::stop_token stop, const std::string& image,
                                             const HypervisorOptions& opts) const = 0;
  virtual std::string Name() const = 0;
};

class QemuHypervisor : public Hypervisor {
 public:
  std::string Binary = "qemu-system-x86_64";
  // "hvf", "kvm" or "tcg"; empty: the one this host offers.
  std::string Accel;
  bool Available() const override;
  Result<proc::Options> BuildCommand(std::stop_token stop, const std::string& image,
                                     const HypervisorOptions& opts) const override;
  std::string Name() const override { return "qemu"; }
};

class HyperkitHypervisor : public Hypervisor {
 public:
  std::string Binary = "hyperkit";
  bool Available() const override;
  Result<proc::Options> BuildCommand(std::stop_token stop, const std::string& image,
                                     const HypervisorOptions& opts) const override;
  std::string Name() const override { return "hyperkit"; }
};

std::unique_ptr<Hypervisor> NewQemuHypervisor();
std::unique_ptr<Hypervisor> NewHyperkitHypervisor();

// Whether a process's command line is a hypervisor's run of the image: one
// of its first two words (the program, or the script under an interpreter)
// is qemu-system-x86_64 or hyperkit, and a word names the image.
bool IsHypervisorCommandLine(const std::vector<std::string>& words, const std::string& image);

// 8 lower-case hexadecimal characters from the system's secure random source.
Result<std::string> GenerateID();
// The identifier as lists and hints show it: its first 8 characters.
std::string ShortID(const std::string& id);
// The identifier of the one record whose identifier or name begins with
// partial. Fails with "multiple containers match '<partial>', be more
// specific" or "no container found matching: <partial>"; every identifier
// begins with the empty text, so it names none.
Result<std::string> MatchID(const std::vector<Container>& all, const std::string& partial);
ImageFormat DetectImageFormat(const std::string& path);
// hyperkit when installed, else QEMU, else
// "no hypervisor available: install qemu or hyperkit (macOS)".
Result<std::unique_ptr<Hypervisor>> DetectHypervisor();

Result<std::string> DefaultStateDir();               // <home>/.nolk
Result<std::string> DefaultStatePath();              // <home>/.nolk/containers.json
Result<std::string> DefaultLogsDir();                // <home>/.nolk/logs
Result<std::string> LogPath(const std::string& id);  // <home>/.nolk/logs/<id>.log
Result<std::string> DefaultBuildsDir();              // <home>/.nolk/builds
// Removes a VM's build folder, but only one that is a build folder under
// DefaultBuildsDir (the state file may have been edited by hand).
void RemoveBuildDir(const std::string& dir);
Status EnsureLogsDir();

// The state file in memory. Readers get copies; the table changes only
// through Add/Update/Remove/SetStatus, under the lock.
class State {
 public:
  explicit State(std::string path);
  Status SaveState();
  Status Add(const Container& c);
  Status Update(const Container& c);  // same as Add
  Status Remove(const std::string& id);
  // Sets the status of the record when it is still there, and saves.
  Status SetStatus(const std::string& id, const ContainerStatus& status);
  std::optional<Container> Get(const std::string& id) const;
  std::vector<Container> All() const;
  const std::string& FilePath() const { return filePath_; }

  // The file's text for the current table (what SaveState writes).
  std::string Encode() const;
  // Replaces the table from the file's text.
  Status Decode(const std::string& text);

 private:
  std::map<std::string, Container> containers_;
  // What this process changed since its last save: a save lays these over
  // the file as it is then, so VMs recorded meanwhile by another nolk
  // process are kept.
  std::set<std::string> changed_, removed_;
  mutable std::shared_mutex mu_;
  std::mutex saveMu_;
  std::string filePath_;
};

std::unique_ptr<State> NewState(const std::string& path);
// An empty state when the file does not exist.
Result<std::unique_ptr<State>> LoadState(const std::string& path);

// RFC 3339 with the fraction of the second (trailing zeros dropped) in the
// local zone, and its parser.
std::string FormatTime(std::chrono::system_clock::time_point t);
Result<std::chrono::system_clock::time_point> ParseTime(const std::string& text);

}  // namespace nolk::container
