#include "download/proxy/ProxyTunnel.h"

#include "download/HttpError.h"
#include "download/HttpLimits.h"
#include "download/RequestBuilder.h"
#include "download/ResponseHead.h"
#include "download/connection/ConnectionLink.h"
#include "download/connection/HttpExchange.h"
#include "download/connection/ReadPace.h"
#include "download/connection/ReceiveBuffer.h"
#include "download/proxy/ProxyAnswer.h"

#include <algorithm>

namespace morvel {

namespace {

// Reads past the body of a 407 the logon answers, so that the next leg goes on the same connection. Only
// a body of a known length within the bound of a side body can be passed over, and only when nothing
// came after it; empty when it was, else what keeps the connection from carrying the next leg.
std::string PassOverRefusal(Connection& connection, ReceiveBuffer& received, ReadPace& pace,
                            const ResponseHead& head, const std::string& shownUrl)
{
    if (head.ForbidsKeepAlive())
        return std::string(ProxyLogonExchange::kProxyEndsConnection);
    BodyFraming framing;
    try {
        framing = head.Framing();
    } catch (const HttpError&) {
        framing.Length = -1;
    }
    if (framing.Chunked || framing.Length < 0 || framing.Length > kMaxSideBodySize)
        return "the end of the proxy's answer cannot be told";
    auto left = static_cast<std::size_t>(framing.Length);
    for (;;) {
        const std::size_t taken = std::min(left, received.Unread().size());
        received.Consume(taken);
        left -= taken;
        if (left == 0)
            return received.Empty() ? "" : "the proxy sent more than its answer";
        const std::size_t got = FillFrom(connection, received, pace, shownUrl);
        if (got == 0)
            return "the proxy closed the connection in the middle of its answer";
    }
}

} // namespace

void OpenTunnel(Connection& connection, const UrlParts& url, const ProxyChoice& route,
                const HttpRequestSettings& settings, ReadPace& pace, std::chrono::milliseconds writeTimeout,
                const std::string& shownUrl, const ProxyLogonStarter& startLogon)
{
    const std::string request = "CONNECT " + TunnelAuthority(url);
    const std::string failure =
        "cannot fetch " + shownUrl + ": the proxy " + route.ProxyAddress() + ", asked to " + request + ", ";
    const ExchangeTerms terms{.Pace = pace,
                              .WriteTimeout = writeTimeout,
                              .ShownUrl = shownUrl,
                              .Unreadable = failure + "gave no answer that can be read: ",
                              .ClosedEarly = failure + "closed the connection before the end of its answer"};
    ReceiveBuffer received;
    const ProxyAnswer answer = AskWithProxyLogon(
        route, startLogon, shownUrl, request,
        [&](const std::string& authorization) {
            return ExchangeHead(connection, received,
                                BuildConnectRequest(url, settings, route.Proxy.Authorization(authorization)),
                                false, terms)
                ->Head;
        },
        [&](const ResponseHead& refusal) {
            return PassOverRefusal(connection, received, pace, refusal, shownUrl);
        });
    if (answer.Head.StatusCode < 200 || answer.Head.StatusCode > 299)
        throw ProxyRefusalError(shownUrl, route, answer.Head, request, answer.LogonFailure);
    // A 2xx answer to CONNECT has no body, whatever its headers say; the server speaks only once the
    // client has.
    if (!received.Empty())
        throw HttpError(failure + "sent " + std::to_string(received.Unread().size()) +
                        " bytes after its answer, before the client began TLS");
}

} // namespace morvel
