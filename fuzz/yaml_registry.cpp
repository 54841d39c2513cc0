// The workspace registry (repos.yaml).
#include "fuzz.h"
#include "repos/registry.h"

// WriteFile truncates, so nothing of the previous input is left in the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)nolk::repos::LoadRegistry(
      nolk::fuzz::WriteFile("ws/repos.yaml", nolk::fuzz::Text(data, size)));
  return 0;
}
