#include "download/connection/OpenConnection.h"

#include "download/AsciiText.h"
#include "download/Url.h"
#include "download/connection/ReadPace.h"
#include "platform/Network.h"

namespace morvel {

std::string CertificateName(const std::string& host)
{
    // "localhost." is the same name as "localhost", rooted; certificates and SNI never carry the dot.
    if (host.size() > 1 && host.back() == '.')
        return host.substr(0, host.size() - 1);
    return host;
}

std::unique_ptr<Connection> OpenConnection(Network& network, const UrlParts& url,
                                           std::chrono::milliseconds timeout, const ReadPace* pace)
{
    const auto bounded = [&] { return pace != nullptr ? pace->Bound(timeout, url.Shown()) : timeout; };
    std::unique_ptr<TcpSocket> socket = network.Connect(url.Host, url.PortNumber(), bounded());
    if (!ascii::EqualsNoCase(url.Scheme, "https"))
        return socket;
    // The handshake's own time-out, counted from the connect, so that slow attempts leave it whole.
    return network.StartTls(std::move(*socket), CertificateName(url.Host), bounded());
}

} // namespace morvel
