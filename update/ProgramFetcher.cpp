#include "update/ProgramFetcher.h"

#include "download/HttpClient.h"
#include "download/TransferObserver.h"
#include "download/proxy/ProxyChoice.h"
#include "update/ResumeRules.h"
#include "update/RunTimeSettings.h"

namespace morvel {

namespace {

// The largest file fetched with the download, such as its signature: a server may not make it large.
constexpr std::int64_t kMaximumCompanionSize = 64 * 1024;

// Writes the route of each request for the record, and passes every other event on to the window's
// observer, when there is one, with the bytes that came before a resumed body counted as read.
class RouteNoting final : public TransferObserver
{
  public:
    RouteNoting(TransferObserver* window, std::string& route, std::function<void()> onBodyEnd = {})
        : window_(window), route_(route), onBodyEnd_(std::move(onBodyEnd))
    {
        route_.clear();
    }
    // The body about to be read goes on after this many bytes of the file.
    void ContinuesAfter(std::int64_t bytes) { before_ = bytes; }
    void OnRoute(const ProxyChoice& route) override { route_ = route.Description(); }
    void OnConnected() override { Pass(&TransferObserver::OnConnected); }
    void OnDisconnected() override { Pass(&TransferObserver::OnDisconnected); }
    void OnResponseBytesBegin(std::int64_t expectedResponseBytes) override
    {
        // A body of unknown length keeps its count of its own: the bar has no range to place it in.
        if (expectedResponseBytes <= 0)
            before_ = 0;
        Pass(&TransferObserver::OnResponseBytesBegin, expectedResponseBytes + before_);
    }
    void OnResponseBytesRead(std::int64_t responseBytesRead) override
    {
        Pass(&TransferObserver::OnResponseBytesRead, responseBytesRead + before_);
    }
    void OnResponseBytesEnd() override
    {
        if (window_ != nullptr && onBodyEnd_)
            onBodyEnd_();
        Pass(&TransferObserver::OnResponseBytesEnd);
    }

  private:
    template <typename Event, typename... Arguments> void Pass(Event event, Arguments... arguments)
    {
        if (window_ != nullptr)
            (window_->*event)(arguments...);
    }

    TransferObserver* window_;
    std::string& route_;
    std::function<void()> onBodyEnd_;
    std::int64_t before_ = 0;
};

} // namespace

void HttpProgramFetcher::ApplyRunTimeSettings()
{
    morvel::ApplyRunTimeSettings(http_);
}

void HttpProgramFetcher::Get(const std::string& url, OutputStream& content, std::string& route,
                             const FetchTry& request)
{
    RouteNoting observer(&observer_, route, request.OnBodyEnd);
    HttpClient::GetOptions options;
    options.OnRequest = request.OnRequest;
    options.TimeLeft = request.TimeLeft;
    if (request.From > 0) {
        options.Range = RangeFrom(request.From);
        options.IfRange = request.IfRange;
    }
    if (request.OnHead)
        options.OnFinalHead = [&](const ResponseHead& head) {
            observer.ContinuesAfter(request.OnHead(head));
        };
    http_.Get(url, content, &observer, options);
}

void HttpProgramFetcher::GetQuietly(const std::string& url, MemoryStream& content, std::string& route,
                                    const FetchTry& request)
{
    RouteNoting observer(nullptr, route);
    HttpClient::GetOptions options;
    options.BodyMaximum = kMaximumCompanionSize;
    options.OnRequest = request.OnRequest;
    options.TimeLeft = request.TimeLeft;
    http_.Get(url, content, &observer, options);
}

} // namespace morvel
