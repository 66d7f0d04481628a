#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace morvel {

// A logon to a proxy that asks for Negotiate or NTLM, run with the credentials of the user signed in to
// the system, as the system's own programs answer such a proxy. Tokens travel in base64, as the
// Proxy-Authorization and Proxy-Authenticate headers carry them. Raises NetworkError, in the system's
// words, when the system cannot make a token.
class ProxyLogon
{
  public:
    virtual ~ProxyLogon() = default;
    // The token that opens the logon.
    virtual std::string FirstToken() = 0;
    // The answer to the proxy's challenge; nothing when the logon is complete and has no more to send.
    virtual std::optional<std::string> NextToken(std::string_view challengeBase64) = 0;
};

// Starts a logon by scheme ("Negotiate" or "NTLM") to the proxy on proxyHost; nullptr where the system
// has no signed-in user's credentials to offer.
std::unique_ptr<ProxyLogon> StartSystemProxyLogon(std::string_view scheme, const std::string& proxyHost);

} // namespace morvel
