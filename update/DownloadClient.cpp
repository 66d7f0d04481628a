#include "update/DownloadClient.h"

#include "download/HttpClient.h"
#include "download/HttpRunTimeSettings.h"

#include <utility>

namespace morvel {

void HttpDownloadClient::ApplyRunTimeSettings()
{
    morvel::ApplyRunTimeSettings(http_);
}

void HttpDownloadClient::Get(const std::string& url, MemoryStream& content)
{
    http_.Get(url, content);
}

void HttpDownloadClient::GetQuietly(const std::string& url, MemoryStream& content)
{
    // The events are set aside for this one GET and put back however it ends.
    struct SetAside
    {
        HttpClient& http;
        decltype(http.OnConnected) connected = std::exchange(http.OnConnected, nullptr);
        decltype(http.OnDisconnected) disconnected = std::exchange(http.OnDisconnected, nullptr);
        decltype(http.OnWorkBegin) workBegin = std::exchange(http.OnWorkBegin, nullptr);
        decltype(http.OnWork) work = std::exchange(http.OnWork, nullptr);
        decltype(http.OnWorkEnd) workEnd = std::exchange(http.OnWorkEnd, nullptr);
        ~SetAside()
        {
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
