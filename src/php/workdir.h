// The working folder of the process, for operations that default to it.
#pragma once

#include <string>

#include "errors/error.h"

namespace nolk::php {

// The working folder; fails with "failed to get working directory: getwd: ..."
// when it has been removed or cannot be read.
Result<std::string> WorkingDir();

}  // namespace nolk::php
