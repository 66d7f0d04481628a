#include "download/HttpClient.h"

#include "download/AsciiText.h"
#include "download/ClientConnection.h"
#include "download/CookieStore.h"
#include "download/HttpError.h"
#include "download/RequestBuilder.h"
#include "download/ResponseHead.h"
#include "download/RetryAfter.h"
#include "download/Url.h"
#include "download/connection/HttpExchange.h"
#include "download/connection/ReadPace.h"
#include "download/proxy/ProxyAnswer.h"

#include <algorithm>
#include <ctime>

namespace morvel {

namespace {

// Whether requests for url go whole to the proxy, which fetches them.
bool GoesWholeToProxy(const UrlParts& url, const ProxyChoice& route)
{
    return route.Way == ProxyChoice::Route::ThroughProxy && !ascii::EqualsNoCase(url.Scheme, "https");
}

} // namespace

struct HttpClient::State
{
    ClientConnection connection;
    CookieStore cookies;
};

// One GET under way.
struct HttpClient::Transfer
{
    TransferObserver* observer;
    const GetOptions& options;
    std::int64_t maximumBodySize;
    ReadPace pace;                 // its first period begins with the GET
    std::string url = {};          // of the request under way, as messages show it
    ProxyChoice route = {};        // of the request under way
    std::string logonFailure = {}; // why the proxy's logon did not answer its final 407
};

HttpClient::HttpClient(Network& network)
    : StartProxyLogon([&network](std::string_view scheme, const std::string& proxyHost) {
          return network.StartProxyLogon(scheme, proxyHost);
      }),
      network_(network), state_(std::make_unique<State>())
{
}
HttpClient::~HttpClient() = default;

bool HttpClient::Connected()
{
    return state_->connection.Connected();
}

void HttpClient::Disconnect(TransferObserver* observer)
{
    state_->connection.Disconnect(observer);
}

void HttpClient::Get(const std::string& url, OutputStream& content, TransferObserver* observer,
                     std::optional<std::int64_t> bodyMaximum)
{
    GetOptions options;
    options.BodyMaximum = bodyMaximum;
    Get(url, content, observer, options);
}

void HttpClient::Get(const std::string& url, OutputStream& content, TransferObserver* observer,
                     const GetOptions& options)
{
    UrlParts target = ParseUrl(url);
    int redirects = 0;
    Transfer transfer{observer, options,
                      std::min(MaximumBodySize, options.BodyMaximum.value_or(MaximumBodySize)),
                      ReadPace(ReadTimeout, MinimumBytesPerPeriod, MinimumRatePeriod, options.TimeLeft)};
    ClientConnection& connection = state_->connection;
    for (;;) {
        // Nothing reaches content before the final response, so a redirect leaves it as it was.
        transfer.url = target.Shown();
        transfer.route = ProxyFor ? ProxyFor(target) : ProxyChoice{};
        if (observer != nullptr)
            observer->OnRoute(transfer.route);
        if (transfer.route.Way == ProxyChoice::Route::Refused)
            throw HttpError("cannot fetch " + transfer.url + ": " + transfer.route.Refusal);
        if (options.OnRequest)
            options.OnRequest();
        const ClientConnection::Terms terms = TermsOf(transfer);
        const ResponseHead head = Ask(target, terms, transfer);
        const int code = head.StatusCode;
        const std::string location = head.Header("Location").value_or("");
        if (IsRedirectCode(code) && !location.empty()) {
            ++redirects;
            if (connection.MayHoldMore())
                connection.ReadBody(head, nullptr, 0, ClientConnection::WorkReports::WhenFramed, terms);
            else
                connection.EndResponse(head, terms);
            if (redirects >= RedirectMaximum)
                break; // the limit ends the GET normally, with nothing fetched
            UrlParts next = ResolveLocation(target, location);
            if (ascii::EqualsNoCase(target.Scheme, "https") && !ascii::EqualsNoCase(next.Scheme, "https"))
                throw HttpError("cannot fetch " + transfer.url + ": it redirects from https to " +
                                next.Scheme + ", which would give up the server's verification");
            target = std::move(next);
            continue;
        }
        if (code >= 200 && code <= 299) {
            ReadFinalBody(head, content, terms, transfer);
            break;
        }
        RaiseForStatus(head, target, terms, transfer);
    }
}

// Shows head to the GET's OnFinalHead, then reads its body into content.
void HttpClient::ReadFinalBody(const ResponseHead& head, OutputStream& content,
                               const ClientConnection::Terms& terms, Transfer& transfer)
{
    ClientConnection& connection = state_->connection;
    if (transfer.options.OnFinalHead) {
        try {
            transfer.options.OnFinalHead(head);
        } catch (...) { // the body stays unread, which leaves the connection out of step; the failure goes on
            connection.Disconnect(transfer.observer);
            throw;
        }
    }
    if (head.StatusCode == 204)
        connection.EndResponse(head, terms);
    else if (!connection.ReadBody(head, &content, transfer.maximumBodySize,
                                  ClientConnection::WorkReports::Always, terms))
        throw HttpError("cannot fetch " + transfer.url + ": its body is larger than " +
                        std::to_string(transfer.maximumBodySize) + " bytes");
}

// Ends the GET with the failure of an answer that is neither content nor a redirect to follow. Its body
// is read only to keep the connection in step; nothing of it is kept.
void HttpClient::RaiseForStatus(const ResponseHead& head, const UrlParts& target,
                                const ClientConnection::Terms& terms, Transfer& transfer)
{
    try {
        state_->connection.ReadBody(head, nullptr, 0, ClientConnection::WorkReports::Always, terms);
    } catch (const HttpError&) { // the connection is closed; what the server answered stays the failure
    }
    const int code = head.StatusCode;
    if (code == 407 && GoesWholeToProxy(target, transfer.route))
        throw ProxyRefusalError(transfer.url, transfer.route, head, "", transfer.logonFailure);
    std::string message = "cannot fetch " + transfer.url + ": the server answered " + head.StatusText();
    if (code == 401 && target.HasCredentials())
        message += " (the user name and password in the URL are never sent)";
    throw HttpStatusError(message, code, RetryAfterOf(head, std::chrono::system_clock::now()));
}

ClientConnection::Terms HttpClient::TermsOf(Transfer& transfer) const
{
    return {.Net = network_,
            .Route = transfer.route,
            .Request = Request,
            .StartProxyLogon = StartProxyLogon,
            .ConnectTimeout = ConnectTimeout,
            .RedirectBodyWait = RedirectBodyWait,
            .Pace = transfer.pace,
            .ShownUrl = transfer.url,
            .Observer = transfer.observer};
}

// Sends the request for url, with the cookies stored for it, and reads the head of its answer; a proxy
// that takes the request whole and asks for a logon is answered on the same connection, leg by leg, until
// it answers otherwise or the logon has no answer, which leaves its 407 for the caller. The cookies each
// head sets are stored.
ResponseHead HttpClient::Ask(const UrlParts& url, const ClientConnection::Terms& terms, Transfer& transfer)
{
    ClientConnection& connection = state_->connection;
    transfer.logonFailure.clear();
    const ExchangeTerms exchange{
        .Pace = transfer.pace,
        .WriteTimeout = ReadTimeout,
        .ShownUrl = transfer.url,
        .Unreadable = "cannot read the response from " + transfer.url + ": ",
        .ClosedEarly =
            "cannot read the response from " + transfer.url + ": the connection closed before a status line",
        .CloseMayEndHead = true,
        .OnHead =
            [&](const ResponseHead& head) {
                if (AllowCookies) {
                    for (const auto& value : head.HeaderValues("Set-Cookie"))
                        state_->cookies.Store(value, url, std::time(nullptr));
                }
            },
    };
    const bool toProxy = GoesWholeToProxy(url, transfer.route);
    const auto ask = [&](const std::string& proxyAuthorization) {
        const std::string cookies = AllowCookies ? state_->cookies.CookieHeader(url, std::time(nullptr)) : "";
        const std::string authorization =
            toProxy ? transfer.route.Proxy.Authorization(proxyAuthorization) : "";
        const std::optional<std::string_view> toProxyAs =
            toProxy ? std::optional<std::string_view>(authorization) : std::nullopt;
        const std::string request = BuildGetRequest(url, Request, cookies, toProxyAs,
                                                    {transfer.options.Range, transfer.options.IfRange});
        return connection.Ask(url, request, terms, exchange);
    };
    if (!toProxy)
        return ask("");
    // The body of each 407 the logon answers is passed over, so that the next leg goes on the connection.
    const auto passOver = [&](const ResponseHead& refusal) -> std::string {
        bool inStep = false;
        try {
            inStep = connection.ReadBody(refusal, nullptr, 0, ClientConnection::WorkReports::Never, terms);
        } catch (const HttpError&) { // the connection is lost for the logon; said in its failure
        }
        if (inStep && !refusal.ForbidsKeepAlive() && connection.IsOpen())
            return "";
        return refusal.ForbidsKeepAlive() ? std::string(ProxyLogonExchange::kProxyEndsConnection)
                                          : "the proxy's answer could not be passed over on the connection";
    };
    ProxyAnswer answer = AskWithProxyLogon(transfer.route, StartProxyLogon, transfer.url, "", ask, passOver);
    transfer.logonFailure = std::move(answer.LogonFailure);
    return std::move(answer.Head);
}

} // namespace morvel
