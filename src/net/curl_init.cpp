/*
 * Runs libcurl's global set-up behind a once_flag, so threads that race here wait for one finished
 * call.
 */
#include "net/curl_init.h"

#include <curl/curl.h>

#include <mutex>

namespace nolk::net::internal {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Error LibraryMissing() {
  return Error("the HTTP library (libcurl) could not be loaded", ErrorKind::kStartFailed);
}

}  // namespace nolk::net::internal
