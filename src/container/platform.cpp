#include "container/platform.h"

#include <fcntl.h>

#include "base/files.h"
#include "base/unique_fd.h"

namespace nolk::container::platform {

Host ThisHost() {
#if defined(__APPLE__)
  return Host::kMacOS;
#elif defined(__linux__)
  return Host::kLinux;
#else
  return Host::kOther;
#endif
}

std::string QemuAccelerator(Host host, const std::string& kvmDevice) {
  if (host == Host::kMacOS) return "hvf";
  if (host != Host::kLinux) return "tcg";
  // QEMU itself needs the device read-write; existing is not enough.
  base::UniqueFd fd(::open(kvmDevice.c_str(), O_RDWR | O_CLOEXEC));
  return fd ? "kvm" : "tcg";
}

std::optional<std::vector<std::string>> CommandLine(int64_t pid) {
#if defined(__linux__)
  auto text = base::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  if (!text) return std::vector<std::string>{};
  std::vector<std::string> words;
  std::string cur;
  for (char c : *text) {
    if (c == '\0') {
      words.push_back(std::move(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) words.push_back(std::move(cur));
  return words;
#else
  (void)pid;
  return std::nullopt;
#endif
}

}  // namespace nolk::container::platform
