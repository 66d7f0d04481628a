#include "update/DownloadClient.h"

#include "download/HttpClient.h"
#include "download/HttpRunTimeSettings.h"

namespace morvel {

void HttpDownloadClient::ApplyRunTimeSettings()
{
    morvel::ApplyRunTimeSettings(http_);
}

void HttpDownloadClient::Get(const std::string& url, MemoryStream& content)
{
    http_.Get(url, content);
}

} // namespace morvel
