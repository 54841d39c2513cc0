// libcurl and libarchive are loaded when first used rather than at start-up:
// together they pull in some thirty shared libraries, which would make every
// `nolk --help` pay for the downloads and archives of a few commands.
//
// Link nolk::lazy_curl / nolk::lazy_archive instead of the real libraries;
// code includes <curl/curl.h> and <archive.h> and calls them as usual. The
// definitions here forward to the library opened with dlopen on first use.
// When the library can't be opened, the constructors (curl_easy_init,
// curl_url, archive_write_new, archive_entry_new) return null and
// curl_global_init returns CURLE_FAILED_INIT, so callers see a failure.
#pragma once

namespace nolk::lazylib {

// Opens the first library of the list that loads; null when none does.
void* Open(const char* const* names);
// The symbol, or null.
void* Symbol(void* lib, const char* name);

}  // namespace nolk::lazylib
