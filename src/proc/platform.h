// The runner's one platform seam: waiting for a child with a descriptor
// (Linux pidfd) where the system has one, polling where it does not.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace nolk::proc::platform {

// A descriptor that becomes readable when the child ends, or -1 when the
// system has none (the caller then polls waitpid).
int OpenProcessFd(pid_t pid);

// Whether the process group still has a member that is not a zombie (where
// orphans are not reaped, a zombie keeps a group non-empty forever).
bool GroupHasLiveMembers(pid_t pgid);

// The program file a process runs and its working folder, or none where the
// system can't tell (no /proc) or the process is gone or not ours to see.
std::optional<std::string> ProcessExe(pid_t pid);
std::optional<std::string> ProcessCwd(pid_t pid);

}  // namespace nolk::proc::platform
