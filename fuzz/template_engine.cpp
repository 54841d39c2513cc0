// The template engine over a fixed record of data.
#include "base/template.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nolk::base::TemplateData d;
  d.Set("Version", "1.2.3").Set("Name", "tool").Set("Checksums.LinuxAmd64", "abc");
  d.SetBool("Official", true);
  (void)nolk::base::RenderTemplate("fuzz.tmpl", nolk::fuzz::Text(data, size), d);
  return 0;
}
