#include "platform/HostNames.h"

#include <arpa/inet.h>
#include <libpsl.h>

namespace morvel {

bool IsIpv4Address(const std::string& host)
{
    in_addr address{};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

bool IsPublicSuffix(const std::string& domain)
{
    const psl_ctx_t* const list = psl_builtin();
    return list == nullptr || psl_is_public_suffix(list, domain.c_str()) != 0;
}

} // namespace morvel
