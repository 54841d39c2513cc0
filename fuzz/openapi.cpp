// The OpenAPI loader and the breaking-change diff: the input is the base
// description, then (after a line "%%") the revision; without one, the
// description is diffed with itself.
#include "sdk/openapi.h"

#include "fuzz.h"
#include "sdk/diff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [baseText, revText] = nolk::fuzz::Split(nolk::fuzz::Text(data, size));
  auto base = nolk::sdk::ParseSpecText(baseText);
  auto rev = nolk::sdk::ParseSpecText(revText);
  if (!base || !rev) return 0;
  (void)nolk::sdk::BreakingChanges(*base, *rev);
  (void)nolk::sdk::BreakingChanges(*rev, *base);
  return 0;
}
