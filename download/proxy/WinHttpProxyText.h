#pragma once

#include "download/proxy/ProxyChoice.h"

#include <string_view>

namespace morvel {

// The route for url that a proxy list and a bypass list in WinHTTP's words give, as Windows' own settings
// hold them; source names where they were found, for the record ("the user's Internet settings").
//
// The proxy list has entries separated by ";" or blanks, each "[scheme=][http://]host[:port]": the first
// entry for the URL's scheme is taken, else the first without "scheme=", else the URL goes direct (so
// "http=a:1" alone sends https direct). A port left out is 80, as WinHTTP takes it. An entry naming a
// proxy scheme other than http:// is refused, as a proxy variable's would be.
//
// The bypass list has entries separated by ";", "," or blanks, compared without regard to case: "<local>"
// covers host names without a dot; any other entry is "[scheme://]host[:port]" where "*" in the host
// stands for any text ("*.corp", "10.*") and a port of "*" or none for any port; a label written outside
// ASCII is compared in its ASCII form, as the URL's host is (HostPatternAscii). A URL it covers goes
// direct.
ProxyChoice ChooseFromWinHttpText(const UrlParts& url, std::string_view proxyList,
                                  std::string_view bypassList, std::string_view source);

} // namespace morvel
