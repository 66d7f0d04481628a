#include "update/DownloadClient.h"

#include "download/HttpClient.h"

namespace morvel {

void HttpDownloadClient::ApplyRunTimeSettings()
{
    http_.Request.UserAgent = "Mozilla/4.0";
    http_.Request.Connection = "Keep-Alive";
    http_.Request.ProxyConnection = "Keep-Alive";
    http_.Request.CacheControl = "no-cache";
    http_.AllowCookies = true;
    http_.HandleRedirects = true;
}

void HttpDownloadClient::Get(const std::string& url, MemoryStream& content)
{
    http_.Get(url, content);
}

} // namespace morvel
