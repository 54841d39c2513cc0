// Pieces of addresses: percent-escaping as Go's net/url does it, and the
// form of an address that error texts may show.
//
//   url += "/deployments/" + net::PathEscape(id);   // "../x" stays one segment
//   return Errorf("Get {}: ...", Quote(net::RedactURL(url)));
#pragma once

#include <string>
#include <string_view>

namespace nolk::net {

// One path segment, as Go's url.PathEscape ("a/b c" -> "a%2Fb%20c").
std::string PathEscape(std::string_view s);
// A query value, as Go's url.QueryEscape ("api,ui fix" -> "api%2Cui+fix").
std::string QueryEscape(std::string_view s);
// The address with the password of its user part masked, as Go's client
// prints it ("http://ann:xxxxx@host/x"); other addresses unchanged.
std::string RedactURL(std::string_view url);

}  // namespace nolk::net
