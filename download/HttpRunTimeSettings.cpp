/*
 * Fills in a client's fixed request headers, turns cookies on and sets ProxyFor to
 * ChooseProxyForRun itself, without calling it here.
 */
#include "download/HttpRunTimeSettings.h"

#include "download/HttpClient.h"
#include "download/RunProxyChoice.h"

namespace morvel {

void ApplyRunTimeSettings(HttpClient& http)
{
    http.Request.UserAgent = "Mozilla/4.0";
    http.Request.Connection = "Keep-Alive";
    http.Request.ProxyConnection = "Keep-Alive";
    http.Request.CacheControl = "no-cache";
    http.AllowCookies = true;
    http.ProxyFor = ChooseProxyForRun;
}

} // namespace morvel
