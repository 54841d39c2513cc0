// The build settings (.nolk/build.yaml).
#include "build/config.h"
#include "fuzz.h"

// LoadConfig is given the folder, so the file must lie at .nolk/build.yaml below it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nolk::fuzz::WriteFile("build/.nolk/build.yaml", nolk::fuzz::Text(data, size));
  (void)nolk::build::LoadConfig(nolk::fuzz::Dir() + "/build");
  return 0;
}
