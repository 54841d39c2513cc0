// The task service's answers.
#include "agentic/client.h"
#include "agentic/types.h"
#include "fuzz.h"

// One text goes through each decoder in turn. The status 404 takes CheckResponse past its early
// return for success, so the body is read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = nolk::fuzz::Text(data, size);
  (void)nolk::agentic::DecodeTask(text);
  (void)nolk::agentic::DecodeTasks(text);
  (void)nolk::agentic::DecodeClaimResponse(text);
  (void)nolk::agentic::DecodeAPIError(text);
  (void)nolk::agentic::CheckResponse(404, text);
  return 0;
}
