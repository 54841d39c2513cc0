// The Coolify server's answers.
#include "fuzz.h"
#include "php/coolify.h"

// The same text is read as a deployment and as the body of a 500 reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = nolk::fuzz::Text(data, size);
  (void)nolk::php::internal::decodeDeployment(text);
  (void)nolk::php::internal::parseError(500, text).text();
  return 0;
}
