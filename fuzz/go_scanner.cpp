// The Go declaration scanner of the public API sync.
#include "apisync/goscan.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)nolk::apisync::TopLevelDecls(nolk::fuzz::Text(data, size), "fuzz.go");
  return 0;
}
