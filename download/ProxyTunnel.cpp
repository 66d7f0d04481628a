/*
 * Gets a CONNECT tunnel through a proxy and words the error when the proxy refuses. OpenTunnel
 * writes a request, reads the answer's head and, on a 407 the logon can answer, passes over the
 * body and sends the next request on the same connection. The reads for one tunnel share one
 * ReceiveBuffer, so bytes that arrive behind a head stay there for the next step. That buffer must
 * be empty before another leg starts or the tunnel is handed over.
 */
#include "download/ProxyTunnel.h"

#include "download/ConnectionLink.h"
#include "download/HttpError.h"
#include "download/HttpLimits.h"
#include "download/ProxyLogonExchange.h"
#include "download/ReadPace.h"
#include "download/ReceiveBuffer.h"
#include "download/RequestBuilder.h"
#include "download/ResponseHead.h"

#include <algorithm>

namespace morvel {

namespace {

// Reads the proxy's answer to the request just sent, interim answers passed over.
ResponseHead ReadAnswer(Connection& connection, ReceiveBuffer& received, ReadPace& pace,
                        const std::string& failure, const std::string& shownUrl)
{
    ResponseHeadParser parser;
    for (;;) {
        try {
            // Parsing comes before reading, because the buffer may already hold the next head, for
            // instance when a 100 and a 200 arrived in one read. Reading first could then wait for
            // bytes that never come.
            received.Consume(parser.Feed(received.Unread()));
        } catch (const HttpError& error) {
            throw HttpError(failure + "gave no answer that can be read: " + error.Message());
        }
        if (parser.Done()) {
            // Interim answers come before the real one.
            const int code = parser.Head().StatusCode;
            // A code that could not be read is -1 and so counts as the real answer, which
            // OpenTunnel then refuses.
            if (code < 100 || code > 199)
                return parser.Head();
            parser.StartNextHead();
            continue;
        }
        const std::size_t got = FillFrom(connection, received, pace, shownUrl);
        if (got == 0)
            throw HttpError(failure + "closed the connection before the end of its answer");
    }
}

// Reads past the body of a 407 the logon answers, so that the next leg goes on the same connection. Only
// a body of a known length within the bound of a side body can be passed over; empty when it was, else
// what keeps the connection from carrying the next leg.
std::string SkipRefusalBody(Connection& connection, ReceiveBuffer& received, ReadPace& pace,
                            const ResponseHead& head, const std::string& shownUrl)
{
    if (head.ForbidsKeepAlive())
        return std::string(ProxyLogonExchange::kProxyEndsConnection);
    BodyFraming framing;
    try {
        framing = head.Framing();
    } catch (const HttpError&) {
        // Framing that cannot be told is treated like a missing length, so the failure reported is
        // the proxy's refusal and not a framing error.
        framing.Length = -1;
    }
    if (framing.Chunked || framing.Length < 0 || framing.Length > kMaxSideBodySize)
        return "the end of the proxy's answer cannot be told";
    auto left = static_cast<std::size_t>(framing.Length);
    for (;;) {
        // Takes no more than the body, so surplus bytes stay in the buffer for OpenTunnel to
        // notice. With 300 bytes to skip and 100 unread, it drops 100, then reads for the other
        // 200. A length of 0 returns before any read, which could only wait.
        const std::size_t taken = std::min(left, received.Unread().size());
        received.Consume(taken);
        left -= taken;
        if (left == 0)
            return {};
        const std::size_t got = FillFrom(connection, received, pace, shownUrl);
        if (got == 0)
            return "the proxy closed the connection in the middle of its answer";
    }
}

} // namespace

std::string ProxyAnswerMessage(const std::string& shownUrl, const ProxyChoice& route,
                               const ResponseHead& head, std::string_view request,
                               std::string_view logonFailure)
{
    std::string message =
        "cannot fetch " + shownUrl + ": the proxy " + route.ProxyAddress() + " answered " + head.StatusText();
    if (!request.empty())
        message += " to " + std::string(request);
    // The logon's own reason, where there is one, takes the place of the hint about credentials.
    if (head.StatusCode == 407 && !logonFailure.empty())
        message += " (" + std::string(logonFailure) + ")";
    else if (head.StatusCode == 407)
        message +=
            route.Proxy.HasCredentials()
                ? " (it did not take the user name and password in " + route.ChosenFrom + ")"
                : " (it asks for credentials, which the proxy URL in " + route.ChosenFrom + " does not give)";
    return message;
}

void OpenTunnel(Connection& connection, const UrlParts& url, const ProxyChoice& route,
                const HttpRequestSettings& settings, ReadPace& pace, std::chrono::milliseconds writeTimeout,
                const std::string& shownUrl, const ProxyLogonStarter& startLogon)
{
    const std::string request = "CONNECT " + TunnelAuthority(url);
    const std::string failure =
        "cannot fetch " + shownUrl + ": the proxy " + route.ProxyAddress() + ", asked to " + request + ", ";
    // Outside the loop, so that one exchange sees each 407 of this tunnel in turn; authorization
    // is empty for the first request.
    ProxyLogonExchange logon(route, startLogon);
    std::string authorization;
    ReceiveBuffer received;
    for (;;) {
        connection.WriteAll(BuildConnectRequest(url, settings, route.Proxy, authorization), writeTimeout);
        const ResponseHead head = ReadAnswer(connection, received, pace, failure, shownUrl);
        if (head.StatusCode >= 200 && head.StatusCode <= 299)
            break;
        // Only a 407 goes to the logon; any other code outside 2xx, a redirect included, leaves
        // next empty and ends in the throw below.
        std::optional<std::string> next = head.StatusCode == 407 ? logon.Answer(head) : std::nullopt;
        if (next) {
            const std::string ended = SkipRefusalBody(connection, received, pace, head, shownUrl);
            if (ended.empty() && received.Empty()) {
                authorization = std::move(*next);
                continue;
            }
            // Told before the message below is built, as that asks logon.Failure() for its reason.
            logon.CannotContinue(ended.empty() ? "the proxy sent more than its answer" : ended);
        }
        throw HttpStatusError(ProxyAnswerMessage(shownUrl, route, head, request, logon.Failure()),
                              head.StatusCode, "");
    }
    // A 2xx answer to CONNECT has no body, whatever its headers say; the server speaks only once the
    // client has.
    if (!received.Empty())
        throw HttpError(failure + "sent " + std::to_string(received.Unread().size()) +
                        " bytes after its answer, before the client began TLS");
}

} // namespace morvel
