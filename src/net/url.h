// Pieces of addresses: percent-escaping as Go's net/url does it, and the
// form of an address that error texts may show.
//
//   url += "/deployments/" + net::PathEscape(id);   // "../x" stays one segment
//   return Errorf("Get {}: ...", Quote(net::RedactURL(url)));
#pragma once

#include <string>
#include <string_view>

#include "errors/error.h"

namespace nolk::net {

// One path segment, as Go's url.PathEscape ("a/b c" -> "a%2Fb%20c").
std::string PathEscape(std::string_view s);
// A query value, as Go's url.QueryEscape ("api,ui fix" -> "api%2Cui+fix").
std::string QueryEscape(std::string_view s);
// The address with the password of its user part masked, as Go's client
// prints it ("http://ann:xxxxx@host/x"); other addresses unchanged.
std::string RedactURL(std::string_view url);

// The parts of an absolute address, as libcurl reads it.
struct URL {
  std::string scheme;  // lower case
  std::string host;    // IPv6 without its brackets
  std::string port;    // "" when the address names none
  std::string path;    // "/" at least
};
struct ParseOptions {
  bool allow_space = false;  // take blanks in the address as they are
};
// Fails with libcurl's reason only ("Bad scheme", "No host part in the
// URL"); callers name the address around it as they word their errors.
Result<URL> ParseURL(const std::string& url, const ParseOptions& opts = {});

// ref resolved against the absolute address base (RFC 3986); an empty ref
// gives base without its fragment. Fails with "parse \"X\": <reason>"
// naming the address that does not parse.
Result<std::string> ResolveURL(const std::string& base, const std::string& ref);

// "localhost", an address in 127.0.0.0/8, or ::1 (also IPv4-mapped).
bool IsLoopbackHost(std::string_view host);

}  // namespace nolk::net
