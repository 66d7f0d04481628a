#pragma once

#include "download/Url.h"

#include <string_view>

namespace morvel {

// True when a no_proxy list covers the URL's host, so that it is fetched directly. The list is split at
// commas, with blanks around each item ignored; "*" as the whole list covers every host. An item covers
// a host name that equals it or ends in "." and it, case aside, with a leading and a trailing dot on
// either side ignored ("example.com" and ".example.com" both cover www.example.com, not
// badexample.com). Where the URL names an IP address, an item covers it when it is the same address
// (IPv6 with or without brackets) or a range "address/bits" that holds it; names are never resolved. A
// ":port" after an item is ignored. A name written outside ASCII is compared in its ASCII form, the one the
// URL's host is held in (HostPatternAscii).
bool NoProxyCovers(std::string_view list, const UrlParts& url);

} // namespace morvel
