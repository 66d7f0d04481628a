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
    // The system's settings are read within the connect time-out: a reading that hangs (automatic
    // detection, a script's server that never answers) holds the GET no longer than a connect would.
    http.ProxyFor = [&http](const UrlParts& url) {
        return ChooseUpdateRoute(url, http.System(), http.ConnectTimeout);
    };
}

} // namespace morvel
