// The task client's settings: the input is a project's .env, then (after a
// line "%%") the home file ~/.nolk/agentic.yaml.
#include <stdlib.h>

#include "agentic/config.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    for (const char* k :
         {"AGENTIC_BASE_URL", "AGENTIC_TOKEN", "AGENTIC_PROJECT", "AGENTIC_AGENT_ID"})
      ::unsetenv(k);
    ::setenv("HOME", (nolk::fuzz::Dir() + "/home").c_str(), 1);
    return true;
  }();
  (void)once;
  auto [env, home] = nolk::fuzz::Split(nolk::fuzz::Text(data, size));
  nolk::fuzz::WriteFile("proj/.env", env);
  nolk::fuzz::WriteFile("home/.nolk/agentic.yaml", home);
  (void)nolk::agentic::LoadConfig(nolk::fuzz::Dir() + "/proj");
  return 0;
}
