#include "download/HttpClient.h"

#include "download/AsciiText.h"
#include "download/CookieStore.h"
#include "download/HttpError.h"
#include "download/RequestBuilder.h"
#include "download/ResponseHead.h"
#include "download/Url.h"
#include "download/body/BodyReader.h"
#include "download/connection/ConnectionLink.h"
#include "download/connection/HttpExchange.h"
#include "download/connection/OpenConnection.h"
#include "download/connection/ReadPace.h"
#include "download/proxy/ProxyAnswer.h"
#include "download/proxy/ProxyConnection.h"

#include <algorithm>
#include <ctime>

namespace morvel {

namespace {

bool IsRedirectCode(int code)
{
    return code >= 300 && code <= 399 && code != 304;
}

// Codes whose responses never carry a body.
bool HasNoBody(int code)
{
    return (code >= 101 && code <= 199) || code == 204 || code == 304;
}

// The body's framing, or a failure that names the URL.
BodyFraming FramingOf(const ResponseHead& head, const std::string& url)
{
    try {
        return head.Framing();
    } catch (const HttpError& error) {
        throw HttpError("cannot read the response from " + url + ": " + error.Message());
    }
}

} // namespace

struct HttpClient::State
{
    ConnectionLink link;
    // What the open connection reaches, and how: only a request for the same may use it again.
    std::string reach;
    CookieStore cookies;
};

// One GET under way.
struct HttpClient::Transfer
{
    TransferObserver* observer;
    std::int64_t maximumBodySize;
    ReadPace pace;                 // its first period begins with the GET
    std::string url = {};          // of the request under way, as messages show it
    ProxyChoice route = {};        // of the request under way
    std::string logonFailure = {}; // why the proxy's logon did not answer its final 407
};

namespace {

// What a connection for url by route reaches: a plain proxy takes any http request, a tunnel serves the
// one host and port it was opened to, and a direct connection its scheme, host and port alone: never
// TLS for plain HTTP or the other way round.
std::string ReachOf(const UrlParts& url, const ProxyChoice& route)
{
    const std::string scheme = ascii::Lower(url.Scheme);
    const std::string server = scheme + " " + ascii::Lower(url.Host) + " " + std::to_string(url.PortNumber());
    if (route.Way != ProxyChoice::Route::ThroughProxy)
        return "direct " + server;
    const std::string proxy = "proxy " + ascii::Lower(route.ProxyAddress());
    return scheme == "https" ? proxy + " tunnel " + server : proxy;
}

// Whether requests for url go whole to the proxy, which fetches them.
bool GoesWholeToProxy(const UrlParts& url, const ProxyChoice& route)
{
    return route.Way == ProxyChoice::Route::ThroughProxy && !ascii::EqualsNoCase(url.Scheme, "https");
}

} // namespace

HttpClient::HttpClient() : state_(std::make_unique<State>()) {}
HttpClient::~HttpClient() = default;

bool HttpClient::Connected()
{
    ConnectionLink& link = state_->link;
    if (!link.received.Empty())
        return true;
    if (!link.IsOpen())
        return false;
    if (link.connection->PeerHasClosed()) {
        link.Release();
        return false;
    }
    return true;
}

void HttpClient::Disconnect(TransferObserver* observer)
{
    ConnectionLink& link = state_->link;
    if (!link.IsOpen() || link.connection->PeerHasClosed()) {
        link.Release();
        return;
    }
    link.Release();
    if (observer != nullptr)
        observer->OnDisconnected();
}

void HttpClient::Get(const std::string& url, OutputStream& content, TransferObserver* observer,
                     std::optional<std::int64_t> bodyMaximum)
{
    UrlParts target = ParseUrl(url);
    int redirects = 0;
    Transfer transfer{observer, std::min(MaximumBodySize, bodyMaximum.value_or(MaximumBodySize)),
                      ReadPace(ReadTimeout, MinimumBytesPerPeriod, MinimumRatePeriod)};
    ConnectionLink& link = state_->link;
    for (;;) {
        // Nothing reaches content before the final response, so a redirect leaves it as it was.
        transfer.url = target.Shown();
        transfer.route = ProxyFor ? ProxyFor(target) : ProxyChoice{};
        if (observer != nullptr)
            observer->OnRoute(transfer.route);
        if (transfer.route.Way == ProxyChoice::Route::Refused)
            throw HttpError("cannot fetch " + transfer.url + ": " + transfer.route.Refusal);
        const ResponseHead head = Ask(target, transfer);
        const int code = head.StatusCode;
        const std::string location = head.Header("Location").value_or("");
        if (IsRedirectCode(code) && !location.empty()) {
            ++redirects;
            if (link.IsOpen() || !link.received.Empty())
                ReadBody(head, nullptr, WorkReports::WhenFramed, transfer);
            else
                EndResponse(head, true, transfer);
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
            if (code != 204)
                ReadBody(head, &content, WorkReports::Always, transfer);
            else
                EndResponse(head, true, transfer);
            break;
        }
        // The body of a failure is read only to keep the connection in step; nothing of it is kept.
        ReadBody(head, nullptr, WorkReports::Always, transfer);
        if (code == 407 && GoesWholeToProxy(target, transfer.route))
            throw HttpStatusError(
                ProxyAnswerMessage(transfer.url, transfer.route, head, "", transfer.logonFailure));
        std::string message = "cannot fetch " + transfer.url + ": the server answered " + head.StatusText();
        if (code == 401 && target.HasCredentials())
            message += " (the user name and password in the URL are never sent)";
        throw HttpStatusError(message);
    }
}

// Sends the request for url and reads the head of its answer; a proxy that takes the request whole and
// asks for a logon is answered on the same connection, leg by leg, until it answers otherwise or the
// logon has no answer, which leaves its 407 for the caller.
ResponseHead HttpClient::Ask(const UrlParts& url, Transfer& transfer)
{
    ConnectionLink& link = state_->link;
    transfer.logonFailure.clear();
    const ExchangeTerms terms{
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
        // A connection used before may have been closed by the server just as the request went out: then
        // the request goes once more, on a new connection.
        for (int sent = 0;; ++sent) {
            const bool reused = Open(url, transfer);
            std::optional<ExchangedHead> answer;
            try {
                answer = ExchangeHead(*link.connection, link.received,
                                      BuildGetRequest(url, Request, cookies, toProxyAs), reused && sent == 0,
                                      terms);
            } catch (const HttpError&) {
                link.Release(); // after a broken exchange nothing more on the connection can be read in step
                throw;
            }
            if (!answer) {
                link.Release();
                continue;
            }
            if (answer->ConnectionEnded)
                link.Release();
            return std::move(answer->Head);
        }
    };
    if (!toProxy)
        return ask("");
    ProxyAnswer answer =
        AskWithProxyLogon(transfer.route, StartProxyLogon, transfer.url, "", ask,
                          [&](const ResponseHead& refusal) -> std::string {
                              if (PassOver(refusal, transfer) && link.IsOpen())
                                  return "";
                              return refusal.ForbidsKeepAlive()
                                         ? std::string(ProxyLogonExchange::kProxyEndsConnection)
                                         : "the proxy's answer could not be passed over on "
                                           "the connection";
                          });
    transfer.logonFailure = std::move(answer.LogonFailure);
    return std::move(answer.Head);
}

// Makes sure a connection that reaches url by the transfer's route is open and fit to carry a request.
// Returns whether it is one that carried a request before.
bool HttpClient::Open(const UrlParts& url, Transfer& transfer)
{
    ConnectionLink& link = state_->link;
    if (url.Host.empty())
        throw HttpError("cannot fetch " + transfer.url + ": the URL names no host");
    const std::string reach = ReachOf(url, transfer.route);
    if (link.IsOpen() && state_->reach != reach)
        Disconnect(transfer.observer);
    if (link.IsOpen() && link.received.Empty() && link.connection->PeerHasClosed())
        link.Release();
    // Bytes that came before the request was sent cannot be its answer: whatever the server queued,
    // a connection holding them is never used again.
    if (link.IsOpen() &&
        (!link.received.Empty() || link.connection->WaitReadable(std::chrono::milliseconds(0))))
        Disconnect(transfer.observer);
    if (link.IsOpen())
        return true;
    link.received.Clear();
    link.connection = transfer.route.Way == ProxyChoice::Route::ThroughProxy
                          ? OpenConnectionThroughProxy(url, transfer.route, Request, ConnectTimeout,
                                                       transfer.pace, transfer.url, StartProxyLogon)
                          : OpenConnection(url, ConnectTimeout);
    state_->reach = reach;
    if (transfer.observer != nullptr)
        transfer.observer->OnConnected();
    return false;
}

// Reads the body that follows head into target, or throws it away when there is none, and settles the
// connection.
void HttpClient::ReadBody(const ResponseHead& head, OutputStream* target, WorkReports reports,
                          Transfer& transfer)
{
    bool inStep = false;
    try {
        inStep = ReadBodyInStep(head, target, reports, transfer);
    } catch (...) { // the rest of the body would be read as the next response; the failure goes on
        EndResponse(head, false, transfer);
        throw;
    }
    EndResponse(head, inStep, transfer);
    if (!inStep && target != nullptr)
        throw HttpError("cannot fetch " + transfer.url + ": its body is larger than " +
                        std::to_string(transfer.maximumBodySize) + " bytes");
}

// Passes over the body of a 407 whose logon goes on: true when the connection can carry the next leg.
bool HttpClient::PassOver(const ResponseHead& refusal, Transfer& transfer)
{
    bool inStep = false;
    try {
        inStep = ReadBodyInStep(refusal, nullptr, WorkReports::Never, transfer);
    } catch (const HttpError&) { // the connection is lost for the logon; said in its failure
    }
    EndResponse(refusal, inStep, transfer);
    return inStep && !refusal.ForbidsKeepAlive();
}

// Reads head's body into target, or throws it away when target is null. Returns whether the connection is
// left in step: the body's end was read, and nothing of it stays unread.
bool HttpClient::ReadBodyInStep(const ResponseHead& head, OutputStream* target, WorkReports reports,
                                Transfer& transfer)
{
    ConnectionLink& link = state_->link;
    const int code = head.StatusCode;
    const BodyFraming framing = FramingOf(head, transfer.url);
    if (HasNoBody(code) || (framing.Length == 0 && !framing.Chunked))
        return true;
    const std::int64_t limit = target != nullptr ? transfer.maximumBodySize : kMaxSideBodySize;
    if (target != nullptr && framing.Length > limit)
        throw HttpError("cannot fetch " + transfer.url + ": its body of " + std::to_string(framing.Length) +
                        " bytes is larger than " + std::to_string(limit));
    if (IsRedirectCode(code) && link.received.Empty()) {
        // A redirect's body is only read when it follows its head at once; one left unread would be taken
        // for the next answer, so the connection is not used again.
        if (!link.IsOpen() || !link.connection->WaitReadable(RedirectBodyWait))
            return false;
        try {
            if (link.Fill(transfer.pace, transfer.url) == 0) {
                link.Release();
                return false;
            }
        } catch (const HttpConnectionResetError&) {
            link.Release(); // the connection ended instead of a body
            return false;
        }
    }
    BodyReader reader(link, transfer.pace, transfer.url, transfer.observer);
    return reader.Read(
        framing, {.Target = target,
                  .Limit = limit,
                  .MustBeWhole = target != nullptr,
                  .ReportWork = reports == WorkReports::Always || (reports == WorkReports::WhenFramed &&
                                                                   (framing.Length > 0 || framing.Chunked))});
}

// Decides once a response is over whether its connection may carry the next request: only when the
// response allowed it and was read to its end.
void HttpClient::EndResponse(const ResponseHead& head, bool inStep, Transfer& transfer)
{
    if (!inStep || head.ForbidsKeepAlive())
        Disconnect(transfer.observer);
}

} // namespace morvel
