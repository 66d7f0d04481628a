#pragma once

#include "platform/Connection.h"
#include "platform/ProxyLogon.h"
#include "platform/SystemProxy.h"
#include "platform/TcpSocket.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvel {

// What the HTTP client and the choice of its route ask of the system: TCP connections, TLS over them, the
// signed-in user's logon to a proxy, and what the process's environment and the system's settings say
// about proxies.
class Network
{
  public:
    virtual ~Network() = default;

    // A TCP connection to host and port, as TcpSocket::Connect makes it.
    virtual std::unique_ptr<TcpSocket> Connect(const std::string& host, int port,
                                               std::chrono::milliseconds timeout) = 0;
    // TLS over socket with the server of host verified, as TlsConnection has it.
    virtual std::unique_ptr<Connection> StartTls(TcpSocket socket, const std::string& host,
                                                 std::chrono::milliseconds timeout) = 0;
    // StartSystemProxyLogon.
    virtual std::unique_ptr<ProxyLogon> StartProxyLogon(std::string_view scheme,
                                                        const std::string& proxyHost) = 0;
    // The value of the process's environment variable name (EnvironmentVariable).
    virtual std::optional<std::string> Variable(std::string_view name) = 0;
    // The reader of the system's own proxy settings, which keeps what it learns for as long as the
    // network lives.
    virtual SystemProxyReader& ProxySettings() = 0;
};

// The system's network, the same on every system: it calls the classes and functions each system's
// platform/ folder implements.
class SystemNetwork final : public Network
{
  public:
    std::unique_ptr<TcpSocket> Connect(const std::string& host, int port,
                                       std::chrono::milliseconds timeout) override;
    std::unique_ptr<Connection> StartTls(TcpSocket socket, const std::string& host,
                                         std::chrono::milliseconds timeout) override;
    std::unique_ptr<ProxyLogon> StartProxyLogon(std::string_view scheme,
                                                const std::string& proxyHost) override;
    std::optional<std::string> Variable(std::string_view name) override;
    SystemProxyReader& ProxySettings() override { return proxySettings_; }

  private:
    SystemProxyReader proxySettings_;
};

} // namespace morvel
