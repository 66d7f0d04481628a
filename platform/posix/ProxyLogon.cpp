#include "platform/ProxyLogon.h"

namespace morvel {

// A Linux session holds no credentials that a program could offer a proxy on the user's behalf; a proxy
// that asks for them gets its 407 back as a failure, and the user names a proxy with credentials instead.
std::unique_ptr<ProxyLogon> StartSystemProxyLogon(std::string_view /*scheme*/,
                                                  const std::string& /*proxyHost*/)
{
    return nullptr;
}

} // namespace morvel
