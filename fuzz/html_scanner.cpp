// The scan of a web page for its manifest link.
#include "fuzz.h"
#include "webapp/pwa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)nolk::webapp::findManifestURL(nolk::fuzz::Text(data, size), "https://example.com/app/");
  return 0;
}
