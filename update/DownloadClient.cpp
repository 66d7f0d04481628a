#include "update/DownloadClient.h"

#include "download/HttpClient.h"
#include "download/HttpRunTimeSettings.h"

#include <utility>

namespace morvel {

namespace {

// The largest file fetched with the download, such as its signature.
constexpr std::int64_t kMaximumCompanionSize = 64 * 1024;

} // namespace

void HttpDownloadClient::ApplyRunTimeSettings()
{
    morvel::ApplyRunTimeSettings(http_);
}

void HttpDownloadClient::Get(const std::string& url, OutputStream& content)
{
    http_.Get(url, content);
}

void HttpDownloadClient::GetQuietly(const std::string& url, MemoryStream& content)
{
    // The events are set aside for this one GET and put back however it ends; so is the body maximum,
    // since a file that goes with the download is small and a server may not make it large.
    struct SetAside
    {
        HttpClient& http;
        std::int64_t maximumBodySize = std::exchange(http.MaximumBodySize, kMaximumCompanionSize);
        decltype(http.OnConnected) connected = std::exchange(http.OnConnected, nullptr);
        decltype(http.OnDisconnected) disconnected = std::exchange(http.OnDisconnected, nullptr);
        decltype(http.OnWorkBegin) workBegin = std::exchange(http.OnWorkBegin, nullptr);
        decltype(http.OnWork) work = std::exchange(http.OnWork, nullptr);
        decltype(http.OnWorkEnd) workEnd = std::exchange(http.OnWorkEnd, nullptr);
        ~SetAside()
        {
            http.MaximumBodySize = maximumBodySize;
            http.OnConnected = std::move(connected);
            http.OnDisconnected = std::move(disconnected);
            http.OnWorkBegin = std::move(workBegin);
            http.OnWork = std::move(work);
            http.OnWorkEnd = std::move(workEnd);
        }
    } setAside{http_};
    http_.Get(url, content);
}

} // namespace morvel
