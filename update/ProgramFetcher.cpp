#include "update/ProgramFetcher.h"

#include "download/HttpClient.h"
#include "download/TransferObserver.h"
#include "download/proxy/ProxyChoice.h"
#include "update/RunTimeSettings.h"

namespace morvel {

namespace {

// The largest file fetched with the download, such as its signature: a server may not make it large.
constexpr std::int64_t kMaximumCompanionSize = 64 * 1024;

// Writes the route of each request for the record, and passes every other event on to the window's
// observer, when there is one.
class RouteNoting final : public TransferObserver
{
  public:
    RouteNoting(TransferObserver* window, std::string& route) : window_(window), route_(route)
    {
        route_.clear();
    }
    void OnRoute(const ProxyChoice& route) override { route_ = route.Description(); }
    void OnConnected() override { Pass(&TransferObserver::OnConnected); }
    void OnDisconnected() override { Pass(&TransferObserver::OnDisconnected); }
    void OnResponseBytesBegin(std::int64_t expectedResponseBytes) override
    {
        Pass(&TransferObserver::OnResponseBytesBegin, expectedResponseBytes);
    }
    void OnResponseBytesRead(std::int64_t responseBytesRead) override
    {
        Pass(&TransferObserver::OnResponseBytesRead, responseBytesRead);
    }
    void OnResponseBytesEnd() override { Pass(&TransferObserver::OnResponseBytesEnd); }

  private:
    template <typename Event, typename... Arguments> void Pass(Event event, Arguments... arguments)
    {
        if (window_ != nullptr)
            (window_->*event)(arguments...);
    }

    TransferObserver* window_;
    std::string& route_;
};

} // namespace

void HttpProgramFetcher::ApplyRunTimeSettings()
{
    morvel::ApplyRunTimeSettings(http_);
}

void HttpProgramFetcher::Get(const std::string& url, OutputStream& content, std::string& route)
{
    RouteNoting observer(&observer_, route);
    http_.Get(url, content, &observer);
}

void HttpProgramFetcher::GetQuietly(const std::string& url, MemoryStream& content, std::string& route)
{
    RouteNoting observer(nullptr, route);
    http_.Get(url, content, &observer, kMaximumCompanionSize);
}

} // namespace morvel
