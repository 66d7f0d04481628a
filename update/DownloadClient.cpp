#include "update/DownloadClient.h"

#include "download/HttpClient.h"
#include "download/HttpRunTimeSettings.h"

namespace morvel {

namespace {

// The largest file fetched with the download, such as its signature: a server may not make it large.
constexpr std::int64_t kMaximumCompanionSize = 64 * 1024;

} // namespace

void HttpDownloadClient::ApplyRunTimeSettings()
{
    morvel::ApplyRunTimeSettings(http_);
}

void HttpDownloadClient::Get(const std::string& url, OutputStream& content)
{
    http_.Get(url, content, &observer_);
}

void HttpDownloadClient::GetQuietly(const std::string& url, MemoryStream& content)
{
    http_.Get(url, content, nullptr, kMaximumCompanionSize);
}

std::string HttpDownloadClient::LastRoute() const
{
    return http_.LastRoute();
}

} // namespace morvel
