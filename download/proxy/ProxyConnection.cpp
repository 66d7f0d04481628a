/*
 * Opens the connection for a URL by way of its proxy. The socket leads to the proxy in both cases;
 * an http URL gets it as it is, while for https the tunnel must stand before TLS can begin,
 * because the handshake runs through it to the URL's server.
 */
#include "download/proxy/ProxyConnection.h"

#include "download/AsciiText.h"
#include "download/RequestBuilder.h"
#include "download/Url.h"
#include "download/connection/OpenConnection.h"
#include "download/proxy/ProxyTunnel.h"
#include "platform/Network.h"

namespace morvel {

std::unique_ptr<Connection>
OpenConnectionThroughProxy(Network& network, const UrlParts& url, const ProxyChoice& route,
                           const HttpRequestSettings& settings, std::chrono::milliseconds timeout,
                           ReadPace& pace, const std::string& shownUrl, const ProxyLogonStarter& startLogon)
{
    std::unique_ptr<TcpSocket> socket = network.Connect(route.Proxy.Host, route.Proxy.Port, timeout);
    if (!ascii::EqualsNoCase(url.Scheme, "https"))
        return socket;
    OpenTunnel(*socket, url, route, settings, pace, timeout, shownUrl, startLogon);
    // From here the bytes go to the server of the URL, and every message names it.
    socket->NamePeer(TunnelAuthority(url) + " through the proxy " + route.ProxyAddress());
    // The certificate is checked against the host of the URL, not against the proxy the socket is
    // connected to.
    return network.StartTls(std::move(*socket), CertificateName(url.Host), timeout);
}

} // namespace morvel
