// The registering operation of each command family; each adds its command
// (or group) to the root, or, for the dev families, to the dev group.
#pragma once

#include "cli/cli.h"

namespace nolk::cmd {

}  // namespace nolk::cmd
