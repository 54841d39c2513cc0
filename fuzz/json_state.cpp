// The state files: the VM records, the images manifest and a cache entry.
#include "cache/cache.h"
#include "container/container.h"
#include "devops/manifest.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = nolk::fuzz::Text(data, size);
  (void)nolk::container::LoadState(nolk::fuzz::WriteFile("state/containers.json", text));
  (void)nolk::devops::loadManifest(nolk::fuzz::WriteFile("state/manifest.json", text));
  nolk::fuzz::WriteFile("state/cache/entry.json", text);
  if (auto c = nolk::cache::Cache::New(nolk::fuzz::Dir() + "/state/cache", {})) {
    nlohmann::ordered_json out;
    (void)c->Get("entry", &out);
    (void)c->Age("entry");
  }
  return 0;
}
