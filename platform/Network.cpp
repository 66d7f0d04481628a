/*
 * Forwards each request to the platform's socket, TLS, proxy logon and environment code, adding no
 * state or error handling, so whatever those raise reaches the caller unchanged.
 */
#include "platform/Network.h"

#include "platform/Environment.h"
#include "platform/TlsConnection.h"

namespace morvel {

std::unique_ptr<TcpSocket> SystemNetwork::Connect(const std::string& host, int port,
                                                  std::chrono::milliseconds timeout)
{
    auto socket = std::make_unique<TcpSocket>();
    // If this raises, the unique_ptr frees the socket and the caller gets none.
    socket->Connect(host, port, timeout);
    return socket;
}

// Takes the socket by value and moves it into the TLS connection, which the caller then uses in
// its place.
std::unique_ptr<Connection> SystemNetwork::StartTls(TcpSocket socket, const std::string& host,
                                                    std::chrono::milliseconds timeout)
{
    return std::make_unique<TlsConnection>(std::move(socket), host, timeout);
}

std::unique_ptr<ProxyLogon> SystemNetwork::StartProxyLogon(std::string_view scheme,
                                                           const std::string& proxyHost)
{
    return StartSystemProxyLogon(scheme, proxyHost);
}

std::optional<std::string> SystemNetwork::Variable(std::string_view name)
{
    return EnvironmentVariable(name);
}

} // namespace morvel
