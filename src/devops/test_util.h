// Helpers shared by the devops tests: environment variables set for one
// test and captured standard output.
#pragma once

#include <stdlib.h>

#include "base/files.h"
#include "testing/kit.h"

namespace nolk::devops::testutil {

using nolk::testing::CaptureStdout;
using nolk::testing::ScopedEnv;

}  // namespace nolk::devops::testutil
