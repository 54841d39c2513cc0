// VM templates: the variables a template declares and their filling in.
#include "container/templates.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = nolk::fuzz::Text(data, size);
  auto vars = nolk::container::ExtractVariables(text);
  std::map<std::string, std::string> values = vars.Defaults;
  for (const auto& name : vars.Required) values[name] = "x";
  (void)nolk::container::ApplyVariables(text, values);
  (void)nolk::container::ApplyVariables(text, {});
  return 0;
}
