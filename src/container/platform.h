// The VM manager's platform seam: the QEMU accelerator of the host and what
// the system can tell about a process that a record names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nolk::container::platform {

enum class Host { kMacOS, kLinux, kOther };

// The host this program was built for.
Host ThisHost();

// "hvf" on macOS; on Linux "kvm" when kvmDevice opens for reading and
// writing, else "tcg" (software emulation); "tcg" elsewhere.
std::string QemuAccelerator(Host host, const std::string& kvmDevice = "/dev/kvm");

// The words of a process's command line, or nothing where the system does
// not show them (then a caller cannot tell one program from another).
// Empty when the process is gone.
std::optional<std::vector<std::string>> CommandLine(int64_t pid);

}  // namespace nolk::container::platform
