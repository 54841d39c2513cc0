// Plain HTTP GETs and address resolution for the web-app download.
//
//   auto page = nolk::webapp::httpGet("https://app.example/");
//   if (!page) return page.error();       // `Get "https://app.example/": ...`
//   auto icon = nolk::webapp::resolveURL("https://app.example/static/m.json", "icons/a.png");
//
// Only http and https are fetched (also after a redirect). Redirects stop
// after 10, a connection must open within 30 s, a transfer that moves less
// than a byte a second for a minute is given up, and none runs longer than
// 10 minutes. The response status is not examined: any answer's body counts.
#pragma once

#include <string>

#include "errors/error.h"

namespace nolk::webapp {

// The body of the answer. When the failure came after the answer had begun
// (the body could not be read whole), *inBody is set.
Result<std::string> httpGet(const std::string& url, bool* inBody = nullptr);

// Streams the body into path: written under a temporary name beside it and
// renamed, so a failed transfer leaves nothing behind. The file gets 0666
// before the file-creation mask.
Status httpGetToFile(const std::string& url, const std::string& path);

// ref resolved against the absolute address base (RFC 3986); an empty ref
// gives base without its fragment. Fails when either does not parse.
Result<std::string> resolveURL(const std::string& base, const std::string& ref);

// The decoded path of an absolute address ("/a b/c" for "/a%20b/c").
Result<std::string> decodedPath(const std::string& url);

}  // namespace nolk::webapp
