/*
 * Stands in for part of libcurl in the same way, with forwarders generated by NOLK_FORWARD and two
 * written by hand because the macro can't pass on a variable argument list. They share the handle
 * from curlLib, and each looks up its symbol on its first call.
 */
#include <curl/curl.h>

#include <cstdarg>

#include "lazylib/forward.h"

namespace {
void* curlLib() {
  static const char* const names[] = {"libcurl.so.4", "libcurl.so", "libcurl.4.dylib",
                                      "libcurl.dylib", nullptr};
  // Kept for the life of the process, null included, so a failed search through the names isn't
  // repeated on each call.
  static void* lib = nolk::lazylib::Open(names);
  return lib;
}
}  // namespace

// The fallbacks are values that the real calls can return as well, so ordinary error checks cover
// a missing library: CURLcode calls give CURLE_FAILED_INIT, CURLU calls CURLUE_OUT_OF_MEMORY, and
// pointer constructors null.
NOLK_FORWARD(curlLib, CURLcode, curl_global_init, (long flags), (flags), CURLE_FAILED_INIT)
NOLK_FORWARD(curlLib, void, curl_global_cleanup, (void), (), void())
NOLK_FORWARD(curlLib, CURL*, curl_easy_init, (void), (), nullptr)
NOLK_FORWARD(curlLib, void, curl_easy_cleanup, (CURL * c), (c), void())
NOLK_FORWARD(curlLib, void, curl_easy_reset, (CURL * c), (c), void())
NOLK_FORWARD(curlLib, CURLcode, curl_easy_perform, (CURL * c), (c), CURLE_FAILED_INIT)
NOLK_FORWARD(curlLib, const char*, curl_easy_strerror, (CURLcode code), (code),
             "libcurl is not available")
NOLK_FORWARD(curlLib, char*, curl_easy_escape, (CURL * c, const char* s, int n), (c, s, n), nullptr)
NOLK_FORWARD(curlLib, char*, curl_easy_unescape, (CURL * c, const char* s, int n, int* out),
             (c, s, n, out), nullptr)
NOLK_FORWARD(curlLib, void, curl_free, (void* p), (p), void())
NOLK_FORWARD(curlLib, struct curl_slist*, curl_slist_append, (struct curl_slist * l, const char* s),
             (l, s), nullptr)
NOLK_FORWARD(curlLib, void, curl_slist_free_all, (struct curl_slist * l), (l), void())
NOLK_FORWARD(curlLib, CURLU*, curl_url, (void), (), nullptr)
NOLK_FORWARD(curlLib, void, curl_url_cleanup, (CURLU * u), (u), void())
NOLK_FORWARD(curlLib, CURLUcode, curl_url_set,
             (CURLU * u, CURLUPart what, const char* part, unsigned int flags),
             (u, what, part, flags), CURLUE_OUT_OF_MEMORY)
NOLK_FORWARD(curlLib, CURLUcode, curl_url_get,
             (CURLU * u, CURLUPart what, char** part, unsigned int flags),
             (u, what, part, flags), CURLUE_OUT_OF_MEMORY)
NOLK_FORWARD(curlLib, const char*, curl_url_strerror, (CURLUcode code), (code),
             "libcurl is not available")

// The two variadic calls take exactly one argument after the option: a long,
// a pointer or a curl_off_t, all passed in one 64-bit slot.
extern "C" CURLcode curl_easy_setopt(CURL* c, CURLoption opt, ...) {
  using Fn = CURLcode (*)(CURL*, CURLoption, ...);
  // The pointer type must stay variadic, since some platforms, such as Apple's arm64, pass
  // variadic arguments differently from named ones.
  static Fn fn = reinterpret_cast<Fn>(nolk::lazylib::Symbol(curlLib(), "curl_easy_setopt"));
  if (fn == nullptr) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, opt);
  // Reads the whole slot whatever its type: 1L travels as the pointer value 1 and libcurl reads it
  // back as a long. Callers must therefore pass a long, not a plain int, for numeric options.
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return fn(c, opt, arg);
}

// Works like curl_easy_setopt, but the argument is the address that receives the answer. The
// fallback leaves that address unwritten, so the code must be checked before the value is used.
extern "C" CURLcode curl_easy_getinfo(CURL* c, CURLINFO info, ...) {
  using Fn = CURLcode (*)(CURL*, CURLINFO, ...);
  static Fn fn = reinterpret_cast<Fn>(nolk::lazylib::Symbol(curlLib(), "curl_easy_getinfo"));
  if (fn == nullptr) return CURLE_FAILED_INIT;
  va_list ap;
  va_start(ap, info);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  return fn(c, info, arg);
}
