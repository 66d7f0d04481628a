#include "download/RunProxyChoice.h"

#include "platform/Environment.h"

namespace morvel {

ProxyChoice ChooseProxyForRun(const UrlParts& url)
{
    return ChooseProxy(url, EnvironmentVariable);
}

} // namespace morvel
