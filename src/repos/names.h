// The one check for names that become a folder or a word of a command line:
// repository, organisation and package names from the registry, the command
// line or a hosting service.
//
//   if (auto st = repos::CheckName("organization", org); !st) return st.error();
//   // invalid organization name "-oProxyCommand=x": begins with "-"
#pragma once

#include <string_view>

#include "errors/error.h"

namespace nolk::repos {

// Fails with `invalid WHAT name "NAME": REASON` for a name that is empty,
// "." or "..", begins with "-", or holds anything but ASCII letters, digits,
// ".", "_" and "-" (the reason names "/", "\", a blank or a control
// character when it holds one).
Status CheckName(std::string_view what, std::string_view name);

}  // namespace nolk::repos
