#include "update/RunTimeSettings.h"

#include "download/HttpClient.h"
#include "update/UpdateRoute.h"

namespace morvel {

void ApplyRunTimeSettings(HttpClient& http)
{
    http.Request.UserAgent = "Mozilla/4.0";
    http.Request.Connection = "Keep-Alive";
    http.Request.ProxyConnection = "Keep-Alive";
    http.Request.CacheControl = "no-cache";
    http.AllowCookies = true;
    http.ProxyFor = [&network = http.System()](const UrlParts& url) {
        return ChooseUpdateRoute(url, network);
    };
}

} // namespace morvel
