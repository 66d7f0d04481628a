#include "download/OpenConnection.h"

#include "download/AsciiText.h"
#include "platform/TcpSocket.h"
#include "platform/TlsConnection.h"
#include "download/Url.h"

#include <algorithm>

namespace morvel {

std::unique_ptr<Connection> OpenConnection(const UrlParts& url, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    auto socket = std::make_unique<TcpSocket>();
    socket->Connect(url.Host, url.PortNumber(), timeout);
    if (!ascii::EqualsNoCase(url.Scheme, "https"))
        return socket;
    // A negative time-out means no limit, for the handshake as for the connect.
    auto left = timeout;
    if (timeout.count() >= 0)
        left = std::max(std::chrono::milliseconds(0),
                        timeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started));
    return std::make_unique<TlsConnection>(std::move(*socket), url.Host, left);
}

} // namespace morvel
