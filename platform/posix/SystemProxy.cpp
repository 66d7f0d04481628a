#include "platform/SystemProxy.h"

namespace morvel {

// Linux has no system-wide proxy setting that programs share; the environment is read in download/.
std::optional<SystemProxySetting> SystemProxyReader::For(std::string_view)
{
    return std::nullopt;
}

} // namespace morvel
