/*
 * Wraps dlopen and dlsym so that a library or symbol that can't be found comes back as null.
 */
#include "lazylib/lazy.h"

#include <dlfcn.h>

namespace nolk::lazylib {

void* Open(const char* const* names) {
  for (const char* const* n = names; *n != nullptr; ++n) {
    if (void* h = ::dlopen(*n, RTLD_NOW | RTLD_LOCAL)) return h;
  }
  return nullptr;
}

void* Symbol(void* lib, const char* name) { return lib == nullptr ? nullptr : ::dlsym(lib, name); }

}  // namespace nolk::lazylib
