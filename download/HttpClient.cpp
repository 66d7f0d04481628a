#include "download/HttpClient.h"

#include "download/AsciiText.h"
#include "download/BodyReader.h"
#include "download/ConnectionLink.h"
#include "download/CookieStore.h"
#include "download/HttpError.h"
#include "download/OpenConnection.h"
#include "download/ProxyTunnel.h"
#include "download/ReadPace.h"
#include "download/RequestBuilder.h"
#include "download/ResponseHead.h"
#include "download/Url.h"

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
    std::string lastRoute;
    // The last response let the connection be used again; a failure in the middle of a body clears it,
    // since the rest of that body would be read as the next response.
    bool keepAlive = true;
    CookieStore cookies;
};

// One GET under way.
struct HttpClient::Transfer
{
    TransferObserver* observer;
    std::int64_t maximumBodySize;
    ReadPace pace;          // its first period begins with the GET
    std::string url = {};   // of the request under way, as messages show it
    ProxyChoice route = {}; // of the request under way
    // What a request that goes whole to the proxy carries in Proxy-Authorization, during its logon.
    std::string proxyAuthorization = {};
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

const std::string& HttpClient::LastRoute() const
{
    return state_->lastRoute;
}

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
    state_->lastRoute.clear();
    try {
        for (;;) {
            // Nothing reaches content before the final response, so a redirect leaves it as it was.
            transfer.url = target.Shown();
            transfer.route = ProxyFor ? ProxyFor(target) : ProxyChoice{};
            state_->lastRoute = transfer.route.Description();
            if (transfer.route.Way == ProxyChoice::Route::Refused)
                throw HttpError("cannot fetch " + transfer.url + ": " + transfer.route.Refusal);
            const ResponseHead head = Ask(target, transfer);
            const int code = head.StatusCode;
            const std::string location = head.Header("Location").value_or("");
            if (IsRedirectCode(code) && !location.empty()) {
                ++redirects;
                if (link.IsOpen() || !link.received.Empty()) {
                    const BodyFraming framing = FramingOf(head, transfer.url);
                    ReadBody(head, nullptr, BodyUse::Discard, framing.Length > 0 || framing.Chunked,
                             transfer);
                }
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
                    ReadBody(head, &content, BodyUse::Content, true, transfer);
                break;
            }
            MemoryStream errorBody;
            ReadBody(head, &errorBody, BodyUse::ErrorBody, true, transfer);
            if (code == 407 && GoesWholeToProxy(target, transfer.route))
                throw HttpStatusError(
                    ProxyAnswerMessage(transfer.url, transfer.route, head, "", transfer.logonFailure), code,
                    std::string(errorBody.View()));
            std::string message =
                "cannot fetch " + transfer.url + ": the server answered " + head.StatusText();
            if (code == 401 && target.HasCredentials())
                message += " (the user name and password in the URL are never sent)";
            throw HttpStatusError(message, code, std::string(errorBody.View()));
        }
    } catch (...) { // the keep-alive rule holds after a failure too; the failure goes on to the caller
        FinishGet(transfer);
        throw;
    }
    FinishGet(transfer);
}

// Sends the request for url and reads the head of its answer; a proxy that takes the request whole and
// asks for a logon is answered on the same connection, leg by leg, until it answers otherwise or the
// logon has no answer, which leaves its 407 for the caller.
ResponseHead HttpClient::Ask(const UrlParts& url, Transfer& transfer)
{
    ConnectionLink& link = state_->link;
    ProxyLogonExchange logon(transfer.route, StartProxyLogon);
    transfer.proxyAuthorization.clear();
    transfer.logonFailure.clear();
    for (;;) {
        // A connection used before may have been closed by the server just as the request went out:
        // then the request goes once more, on a new connection.
        std::optional<ResponseHead> answer = Exchange(url, Open(url, transfer), transfer);
        if (!answer) {
            link.Release();
            answer = Exchange(url, Open(url, transfer), transfer);
        }
        if (answer->StatusCode != 407 || !GoesWholeToProxy(url, transfer.route))
            return *answer;
        std::optional<std::string> next = logon.Answer(*answer);
        if (next) {
            try {
                ReadBody(*answer, nullptr, BodyUse::Discard, false, transfer);
            } catch (const HttpError&) { // the connection is lost for the logon; said in its failure
                state_->keepAlive = false;
            }
            if (state_->keepAlive && link.IsOpen()) {
                transfer.proxyAuthorization = std::move(*next);
                continue;
            }
            logon.CannotContinue(answer->ForbidsKeepAlive()
                                     ? ProxyLogonExchange::kProxyEndsConnection
                                     : "the proxy's answer could not be passed over on the connection");
            transfer.proxyAuthorization.clear();
            throw HttpStatusError(
                ProxyAnswerMessage(transfer.url, transfer.route, *answer, "", logon.Failure()), 407, "");
        }
        transfer.proxyAuthorization.clear();
        transfer.logonFailure = logon.Failure();
        return *answer;
    }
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
    if (!state_->keepAlive) {
        Disconnect(transfer.observer);
        link.received.Clear();
        state_->keepAlive = true;
    }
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

// Sends the request for url and reads the head of its answer; nullopt when a reused connection ended
// before a byte of the answer came.
std::optional<ResponseHead> HttpClient::Exchange(const UrlParts& url, bool reused, Transfer& transfer)
{
    const std::string cookies = AllowCookies ? state_->cookies.CookieHeader(url, std::time(nullptr)) : "";
    try {
        const ProxyServer* proxy = GoesWholeToProxy(url, transfer.route) ? &transfer.route.Proxy : nullptr;
        state_->link.connection->WriteAll(
            BuildGetRequest(url, Request, cookies, proxy,
                            proxy != nullptr ? transfer.proxyAuthorization : ""),
            ReadTimeout);
    } catch (const HttpError&) {
        state_->link.Release(); // a connection that takes no request is of no further use
        if (reused)
            return std::nullopt;
        throw;
    }
    return ReadHead(url, reused, transfer);
}

std::optional<ResponseHead> HttpClient::ReadHead(const UrlParts& url, bool reused, Transfer& transfer)
{
    ConnectionLink& link = state_->link;
    ResponseHeadParser parser;
    bool anyByte = !link.received.Empty();
    try {
        for (;;) {
            for (;;) {
                try {
                    link.received.Consume(parser.Feed(link.received.Unread()));
                } catch (const HttpError& error) {
                    throw HttpError("cannot read the response from " + transfer.url + ": " + error.Message());
                }
                if (parser.Done())
                    break;
                std::size_t got = 0;
                try {
                    got = link.Fill(transfer.pace, transfer.url);
                } catch (const HttpConnectionResetError&) {
                    if (reused && !anyByte) {
                        link.Release();
                        return std::nullopt;
                    }
                    throw;
                }
                if (got == 0) {
                    link.Release();
                    if (reused && !anyByte)
                        return std::nullopt;
                    if (parser.HasStatusLine())
                        break; // the server's close ends the head early; what came is the whole head
                    throw HttpError("cannot read the response from " + transfer.url +
                                    ": the connection closed before a status line");
                }
                anyByte = true;
            }
            const ResponseHead& head = parser.Head();
            state_->keepAlive = !head.ForbidsKeepAlive();
            if (AllowCookies) {
                for (const auto& value : head.HeaderValues("Set-Cookie"))
                    state_->cookies.Store(value, url, std::time(nullptr));
            }
            // Interim responses come before the real one; 101 would switch protocols, and fails later.
            const bool interim = head.StatusCode >= 100 && head.StatusCode <= 199 && head.StatusCode != 101;
            if (!interim || !parser.Done())
                return head;
            parser.StartNextHead();
        }
    } catch (const HttpError&) {
        // After a broken head nothing more on this connection can be read in step.
        link.Release();
        throw;
    }
}

void HttpClient::ReadBody(const ResponseHead& head, OutputStream* target, BodyUse use, bool reportWork,
                          Transfer& transfer)
{
    ConnectionLink& link = state_->link;
    const int code = head.StatusCode;
    // A body whose end cannot be told leaves the connection in an unknown state.
    state_->keepAlive = false;
    const BodyFraming framing = FramingOf(head, transfer.url);
    state_->keepAlive = !head.ForbidsKeepAlive();
    if (HasNoBody(code) || (framing.Length == 0 && !framing.Chunked))
        return;
    const std::int64_t limit = use == BodyUse::Content ? transfer.maximumBodySize : kMaxSideBodySize;
    if (use == BodyUse::Content && framing.Length > limit)
        throw HttpError("cannot fetch " + transfer.url + ": its body of " + std::to_string(framing.Length) +
                        " bytes is larger than " + std::to_string(limit));
    if (IsRedirectCode(code) && link.received.Empty()) {
        // A redirect's body is only read when it follows its head at once; one left unread would be taken
        // for the next answer, so the connection is not used again.
        state_->keepAlive = false;
        if (!link.IsOpen() || !link.connection->WaitReadable(RedirectBodyWait))
            return;
        try {
            if (link.Fill(transfer.pace, transfer.url) == 0) {
                link.Release();
                return;
            }
        } catch (const HttpConnectionResetError&) {
            link.Release(); // the connection ended instead of a body
            return;
        }
        state_->keepAlive = !head.ForbidsKeepAlive();
    }

    BodyReader reader(link, transfer.pace, transfer.url, transfer.observer);
    bool whole = false;
    try {
        whole = reader.Read(framing, {.Target = target,
                                      .Limit = limit,
                                      .MustBeWhole = use == BodyUse::Content,
                                      .ReportWork = reportWork});
    } catch (...) { // the rest of the body would be read as the next response; the failure goes on
        state_->keepAlive = false;
        throw;
    }
    if (!whole) {
        // The rest stays unread on the connection, which therefore cannot be used again.
        state_->keepAlive = false;
        if (use == BodyUse::Content)
            throw HttpError("cannot fetch " + transfer.url + ": its body is larger than " +
                            std::to_string(limit) + " bytes");
    }
}

void HttpClient::FinishGet(Transfer& transfer)
{
    if (!state_->keepAlive) {
        Disconnect(transfer.observer);
        state_->keepAlive = true;
    }
}

} // namespace morvel
