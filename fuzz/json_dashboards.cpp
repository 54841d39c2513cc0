// gh's answers read by the issues, reviews and ci dashboards.
#include "dashboard/records.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = nolk::fuzz::Text(data, size);
  (void)nolk::dashboard::DecodeIssues(text, "r");
  (void)nolk::dashboard::DecodePRs(text, "r");
  (void)nolk::dashboard::DecodeWorkflowRuns(text, "r");
  return 0;
}
