#include "download/ProxyTunnel.h"

#include "download/HttpError.h"
#include "download/ReadPace.h"
#include "download/ReceiveBuffer.h"
#include "download/RequestBuilder.h"
#include "download/ResponseHead.h"

namespace morvel {

std::string ProxyAnswerMessage(const std::string& shownUrl, const ProxyChoice& route,
                               const ResponseHead& head, std::string_view request)
{
    const auto afterVersion = head.StatusLine.find(' ');
    std::string message =
        "cannot fetch " + shownUrl + ": the proxy " + route.ProxyAddress() + " answered " +
        (head.StatusCode < 0 || afterVersion == std::string::npos ? "\"" + head.StatusLine + "\""
                                                                  : head.StatusLine.substr(afterVersion + 1));
    if (!request.empty())
        message += " to " + std::string(request);
    if (head.StatusCode == 407)
        message +=
            route.Proxy.HasCredentials()
                ? " (it did not take the user name and password in " + route.ChosenFrom + ")"
                : " (it asks for credentials, which the proxy URL in " + route.ChosenFrom + " does not give)";
    return message;
}

void OpenTunnel(Connection& connection, const UrlParts& url, const ProxyChoice& route,
                const HttpRequestSettings& settings, ReadPace& pace, std::chrono::milliseconds writeTimeout,
                const std::string& shownUrl)
{
    const std::string request = "CONNECT " + TunnelAuthority(url);
    const std::string failure =
        "cannot fetch " + shownUrl + ": the proxy " + route.ProxyAddress() + ", asked to " + request + ", ";
    connection.WriteAll(BuildConnectRequest(url, settings, route.Proxy), writeTimeout);

    ResponseHeadParser parser;
    ReceiveBuffer received;
    for (;;) {
        try {
            received.Consume(parser.Feed(received.Unread()));
        } catch (const HttpError& error) {
            throw HttpError(failure + "gave no answer that can be read: " + error.what());
        }
        if (parser.Done()) {
            // Interim answers come before the real one.
            const int code = parser.Head().StatusCode;
            if (code < 100 || code > 199)
                break;
            parser.StartNextHead();
            continue;
        }
        const std::size_t got = received.Fill([&](char* buffer, std::size_t size) {
            return pace.ReadSome(
                [&](std::chrono::milliseconds timeout) { return connection.Read(buffer, size, timeout); },
                shownUrl);
        });
        if (got == 0)
            throw HttpError(failure + "closed the connection before the end of its answer");
    }
    const ResponseHead& head = parser.Head();
    if (head.StatusCode < 200 || head.StatusCode > 299)
        throw HttpStatusError(ProxyAnswerMessage(shownUrl, route, head, request), head.StatusCode, "");
    // A 2xx answer to CONNECT has no body, whatever its headers say; the server speaks only once the
    // client has.
    if (!received.Empty())
        throw HttpError(failure + "sent " + std::to_string(received.Unread().size()) +
                        " bytes after its answer, before the client began TLS");
}

} // namespace morvel
