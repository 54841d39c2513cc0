// What the net library does before it asks libcurl for a handle.
#pragma once

#include "errors/error.h"

namespace nolk::net::internal {

// curl_global_init, once for the whole process.
void GlobalInit();

// The error for a handle libcurl did not give (the library could not be
// opened).
Error LibraryMissing();

}  // namespace nolk::net::internal
