/*
 * Opens the transport for a URL: a TCP socket, which a TLS connection then takes over for https.
 */
#include "download/OpenConnection.h"

#include "download/AsciiText.h"
#include "download/Url.h"
#include "platform/TcpSocket.h"
#include "platform/TlsConnection.h"
#include "platform/Waits.h"


namespace morvel {

std::unique_ptr<Connection> OpenConnection(const UrlParts& url, std::chrono::milliseconds timeout)
{
    // Taken before connecting, so the handshake gets only what remains: of 30 s, a connect of 12 s
    // leaves 18 s.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto socket = std::make_unique<TcpSocket>();
    socket->Connect(url.Host, url.PortNumber(), timeout);
    if (!ascii::EqualsNoCase(url.Scheme, "https"))
        return socket;
    return std::make_unique<TlsConnection>(std::move(*socket), url.Host, TimeLeft(deadline, timeout));
}

} // namespace morvel
