// Forwarding definitions: NOLK_FORWARD(lib, ret, name, params, args, fallback)
// defines `ret name params` calling the loaded symbol, or returning fallback
// when the library or symbol is missing.
#pragma once

#include "lazylib/lazy.h"

#define NOLK_FORWARD(lib, ret, name, params, args, fallback)                             \
  extern "C" ret name params {                                                          \
    using Fn = ret(*) params;                                                           \
    static Fn fn = reinterpret_cast<Fn>(::nolk::lazylib::Symbol(lib(), #name));         \
    if (fn == nullptr) return fallback;                                                 \
    return fn args;                                                                     \
  }
