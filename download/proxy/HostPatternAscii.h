#pragma once

#include <string>
#include <string_view>

namespace morvel {

// A host name or pattern from a list of hosts (no_proxy, WinHTTP's bypass list) in the one form in which
// the client sends names, so that "bücher.example" covers the URL http://bücher.example/ and
// http://xn--bcher-kva.example/ alike: each label written outside ASCII in its ASCII form (HostNameAscii,
// held to MappedHostNameFault), every other part as written. A label that has no ASCII form, or holds a
// "*", stays as written and so covers no name the client sends.
std::string HostPatternAscii(std::string_view pattern);

} // namespace morvel
