// The development VM's settings (~/.nolk/config.yaml) and the project's
// test settings (.nolk/test.yaml).
#include "devops/config.h"
#include "devops/testconfig.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = nolk::fuzz::Text(data, size);
  (void)nolk::devops::ParseConfig(text);
  nolk::fuzz::WriteFile("dev/.nolk/test.yaml", text);
  (void)nolk::devops::LoadTestConfig(nolk::fuzz::Dir() + "/dev");
  return 0;
}
