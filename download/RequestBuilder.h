#pragma once

#include "download/HttpRequestSettings.h"
#include "download/Url.h"

#include <string>
#include <string_view>

namespace morvel {

// The whole GET request head for url, ready for one write: the request line, then Connection,
// Cache-control, Proxy-Connection, Host, Accept, Accept-Encoding, User-Agent and Cookie, each left out
// when its value is empty, then the empty line. Lines end in CR LF; the target goes percent-encoded
// (UrlParts::WireTarget), header values as 7-bit ASCII.
std::string BuildGetRequest(const UrlParts& url, const HttpRequestSettings& settings,
                            std::string_view cookies);

} // namespace morvel
