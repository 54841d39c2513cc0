// The release settings (.nolk/release.yaml), and the writer: what it writes
// for settings that loaded must load back to the same settings.
#include "fuzz.h"
#include "release/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nolk::fuzz::WriteFile("rel/.nolk/release.yaml", nolk::fuzz::Text(data, size));
  std::string dir = nolk::fuzz::Dir() + "/rel";
  auto cfg = nolk::release::LoadConfig(dir);
  if (!cfg) return 0;
  std::string first = nolk::release::MarshalConfig(*cfg);
  nolk::fuzz::WriteFile("rel/.nolk/release.yaml", first);
  auto back = nolk::release::LoadConfig(dir);
  if (!back) nolk::fuzz::Fail("written release settings do not load");
  if (nolk::release::MarshalConfig(*back) != first)
    nolk::fuzz::Fail("written release settings load back different");
  return 0;
}
