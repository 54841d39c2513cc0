/*
 * Runs a command with its output going straight to nolk's own descriptors or, given a stream,
 * captured and written there afterwards.
 */
#include <iostream>

#include "proc/proc.h"

namespace nolk::proc {

Completion RunTo(Options opts, std::ostream* to, Output err) {
  if (to == nullptr) {
    std::cout.flush();
    opts.out = Output::kInherit;
    opts.err = err;
    return Run(opts);
  }
  opts.out = Output::kCapture;
  opts.err = Output::kMerge;
  Completion c = Run(opts);
  *to << c.out;
  return c;
}

}  // namespace nolk::proc
