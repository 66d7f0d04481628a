#pragma once

#include <string>

namespace morvel {

// The request settings that become header lines; an empty value leaves its header out.
struct HttpRequestSettings
{
    std::string Accept = "text/html, */*";
    std::string UserAgent;
    std::string Connection;
    std::string ProxyConnection;
    std::string CacheControl;
};

} // namespace morvel
