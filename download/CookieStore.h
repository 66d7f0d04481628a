#pragma once

#include "download/Url.h"

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvel {

// The cookies that responses set, kept in memory for the life of the client.
class CookieStore
{
  public:
    // The store holds at most kMaxCookies, the oldest making room for a new one, and takes no
    // Set-Cookie longer than kMaxCookieBytes: a server cannot make it grow or slow without bound.
    static constexpr std::size_t kMaxCookies = 50;
    static constexpr std::size_t kMaxCookieBytes = 4096;

    // Stores the cookie of one Set-Cookie value received from origin. It replaces a stored cookie of
    // the same name, domain and path; one that is already expired removes that cookie instead. A Secure
    // cookie from a plain-http origin is dropped, and so is one with a control byte, or a Domain that
    // the host is not in, that is a public suffix, or that differs from a host given as an address.
    void Store(std::string_view setCookie, const UrlParts& origin, std::time_t now);
    // The Cookie header value for a request to url: "name=value" of each live cookie whose domain
    // matches the host and whose path matches the request path on "/" boundaries, longer paths first,
    // joined by "; ". Secure cookies go only to https URLs. Empty when none matches.
    std::string CookieHeader(const UrlParts& url, std::time_t now) const;
    std::size_t Count() const { return cookies_.size(); }

    // The time an Expires attribute names, e.g. "Wed, 21 Oct 2015 07:28:00 GMT"; nullopt when unreadable.
    static std::optional<std::time_t> ParseCookieDate(std::string_view text);

  private:
    struct Cookie
    {
        std::string Name;
        std::string Value;
        std::string Domain; // lower case, without a leading "."
        bool HostOnly = true;
        std::string Path;
        bool Secure = false;
        std::optional<std::time_t> Expires;
    };

    std::vector<Cookie> cookies_;
};

} // namespace morvel
