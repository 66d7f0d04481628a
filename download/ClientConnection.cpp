#include "download/ClientConnection.h"

#include "download/AsciiText.h"
#include "download/HttpError.h"
#include "download/HttpLimits.h"
#include "download/ResponseHead.h"
#include "download/TransferObserver.h"
#include "download/Url.h"
#include "download/body/BodyReader.h"
#include "download/connection/OpenConnection.h"
#include "download/connection/ReadPace.h"
#include "download/proxy/ProxyConnection.h"

namespace morvel {

namespace {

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

} // namespace

ResponseHead ClientConnection::Ask(const UrlParts& url, const std::string& request, const Terms& terms,
                                   const ExchangeTerms& exchange)
{
    for (int sent = 0;; ++sent) {
        const bool reused = Open(url, terms);
        std::optional<ExchangedHead> answer;
        try {
            answer = ExchangeHead(*link_.connection, link_.received, request, reused && sent == 0, exchange);
        } catch (const HttpError&) {
            link_.Release(); // after a broken exchange nothing more on the connection can be read in step
            throw;
        }
        if (!answer) {
            link_.Release();
            continue;
        }
        if (answer->ConnectionEnded)
            link_.Release();
        return std::move(answer->Head);
    }
}

// Makes sure a connection that reaches url by the route is open and fit to carry a request. Returns
// whether it is one that carried a request before.
bool ClientConnection::Open(const UrlParts& url, const Terms& terms)
{
    if (url.Host.empty())
        throw HttpError("cannot fetch " + terms.ShownUrl + ": the URL names no host");
    const std::string reach = ReachOf(url, terms.Route);
    if (link_.IsOpen() && reach_ != reach)
        Disconnect(terms.Observer);
    if (link_.IsOpen() && link_.received.Empty() && link_.connection->PeerHasClosed())
        link_.Release();
    // Bytes that came before the request was sent cannot be its answer: whatever the server queued,
    // a connection holding them is never used again.
    if (link_.IsOpen() &&
        (!link_.received.Empty() || link_.connection->WaitReadable(std::chrono::milliseconds(0))))
        Disconnect(terms.Observer);
    if (link_.IsOpen())
        return true;
    link_.received.Clear();
    link_.connection =
        terms.Route.Way == ProxyChoice::Route::ThroughProxy
            ? OpenConnectionThroughProxy(terms.Net, url, terms.Route, terms.Request,
                                         terms.Pace.Bound(terms.ConnectTimeout, terms.ShownUrl), terms.Pace,
                                         terms.ShownUrl, terms.StartProxyLogon)
            : OpenConnection(terms.Net, url, terms.ConnectTimeout, &terms.Pace);
    reach_ = reach;
    if (terms.Observer != nullptr)
        terms.Observer->OnConnected();
    return false;
}

bool ClientConnection::ReadBody(const ResponseHead& head, OutputStream* target, std::int64_t maximumContent,
                                WorkReports reports, const Terms& terms)
{
    bool inStep = false;
    try {
        inStep = ReadBodyInStep(head, target, maximumContent, reports, terms);
    } catch (...) { // the rest of the body would be read as the next response; the failure goes on
        Settle(head, false, terms.Observer);
        throw;
    }
    Settle(head, inStep, terms.Observer);
    return inStep;
}

// Reads head's body into target, or throws it away when target is null. Returns whether the connection is
// left in step: the body's end was read, and nothing of it stays unread.
bool ClientConnection::ReadBodyInStep(const ResponseHead& head, OutputStream* target,
                                      std::int64_t maximumContent, WorkReports reports, const Terms& terms)
{
    const int code = head.StatusCode;
    const BodyFraming framing = FramingOf(head, terms.ShownUrl);
    if (HasNoBody(code) || (framing.Length == 0 && !framing.Chunked))
        return true;
    const std::int64_t limit = target != nullptr ? maximumContent : kMaxSideBodySize;
    if (target != nullptr && framing.Length > limit)
        throw HttpError("cannot fetch " + terms.ShownUrl + ": its body of " + std::to_string(framing.Length) +
                        " bytes is larger than " + std::to_string(limit));
    if (IsRedirectCode(code) && link_.received.Empty()) {
        // A redirect's body is only read when it follows its head at once; one left unread would be taken
        // for the next answer, so the connection is not used again.
        if (!link_.IsOpen() || !link_.connection->WaitReadable(terms.RedirectBodyWait))
            return false;
        try {
            if (link_.Fill(terms.Pace, terms.ShownUrl) == 0) {
                link_.Release();
                return false;
            }
        } catch (const HttpConnectionResetError&) {
            link_.Release(); // the connection ended instead of a body
            return false;
        }
    }
    BodyReader reader(link_, terms.Pace, terms.ShownUrl, terms.Observer);
    return reader.Read(
        framing, {.Target = target,
                  .Limit = limit,
                  .MustBeWhole = target != nullptr,
                  .ReportWork = reports == WorkReports::Always || (reports == WorkReports::WhenFramed &&
                                                                   (framing.Length > 0 || framing.Chunked))});
}

// Decides once a response is over whether its connection may carry the next request: only when the
// response allowed it and was read to its end.
void ClientConnection::Settle(const ResponseHead& head, bool inStep, TransferObserver* observer)
{
    if (!inStep || head.ForbidsKeepAlive())
        Disconnect(observer);
}

bool ClientConnection::Connected()
{
    if (!link_.received.Empty())
        return true;
    if (!link_.IsOpen())
        return false;
    if (link_.connection->PeerHasClosed()) {
        link_.Release();
        return false;
    }
    return true;
}

void ClientConnection::Disconnect(TransferObserver* observer)
{
    if (!link_.IsOpen() || link_.connection->PeerHasClosed()) {
        link_.Release();
        return;
    }
    link_.Release();
    if (observer != nullptr)
        observer->OnDisconnected();
}

} // namespace morvel
