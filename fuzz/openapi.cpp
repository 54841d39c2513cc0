// The OpenAPI loader and the breaking-change diff: the input is the base
// description, then (after a line "%%") the revision; without one, the
// description is diffed with itself.
#include "fuzz.h"
#include "sdk/diff.h"
#include "sdk/openapi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Named references, not a structured binding: the reader below captures them.
  const auto parts = nolk::fuzz::Split(nolk::fuzz::Text(data, size));
  const std::string& baseText = parts.first;
  const std::string& revText = parts.second;
  (void)nolk::sdk::ParseSpecText(baseText);
  nolk::sdk::LoadOptions opts;
  opts.read = [&](const std::string& location) -> nolk::Result<std::string> {
    if (location == "base.yaml") return baseText;
    if (location == "revision.yaml") return revText;
    return nolk::Error("open " + location + ": no such file or directory");
  };
  auto base = nolk::sdk::LoadSpec("base.yaml", opts);
  auto rev = nolk::sdk::LoadSpec("revision.yaml", opts);
  if (!base || !rev) return 0;
  (void)nolk::sdk::BreakingChanges(**base, **rev);
  (void)nolk::sdk::BreakingChanges(**rev, **base);
  return 0;
}
