// gh's answer to the package search.
#include "fuzz.h"
#include "pkg/search.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)nolk::pkg::DecodeRepos(nolk::fuzz::Text(data, size));
  return 0;
}
