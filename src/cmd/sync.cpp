// nolk dev sync (also dev api sync): regenerates the public alias package of
// every service under pkg/ from its main source file.
#include <iostream>

#include "apisync/apisync.h"
#include "cmd/families.h"

namespace nolk::cmd {

void AddSyncCommand(cli::Command& parent) {
  auto& cmd = parent.AddCommand(
      "sync", "Synchronizes the public service APIs with their internal implementations.");
  cmd.LongDescription(
      "This command scans the 'pkg' directory for services and ensures that the\n"
      "top-level public API for each service is in sync with its internal implementation.\n"
      "It automatically generates the necessary Go files with type aliases.");
  cmd.Action([]() -> Status {
    if (auto st = apisync::runSync(""); !st) return Wrap(st.error(), "Error");
    std::cout << "Public APIs synchronized successfully.\n";
    return Ok();
  });
}

}  // namespace nolk::cmd
