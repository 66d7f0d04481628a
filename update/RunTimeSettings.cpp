#include "update/RunTimeSettings.h"

#include "download/HttpClient.h"
#include "platform/SystemProxy.h"
#include "update/UpdateRoute.h"

#include <memory>

namespace morvel {

void ApplyRunTimeSettings(HttpClient& http)
{
    http.Request.UserAgent = "Mozilla/4.0";
    http.Request.Connection = "Keep-Alive";
    http.Request.ProxyConnection = "Keep-Alive";
    http.Request.CacheControl = "no-cache";
    http.AllowCookies = true;
    // One reader of the system's settings for the client's life, which keeps what they taught it.
    http.ProxyFor = [system = std::make_shared<SystemProxyReader>()](const UrlParts& url) {
        return ChooseUpdateRoute(url, *system);
    };
}

} // namespace morvel
