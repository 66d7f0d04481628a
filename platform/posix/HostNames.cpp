/*
 * Looks domains up in libpsl's built-in list; without that list, every domain counts as a public
 * suffix.
 */
#include "platform/HostNames.h"

#include <libpsl.h>

namespace morvel {

bool IsPublicSuffix(const std::string& domain)
{
    const psl_ctx_t* const list = psl_builtin();
    return list == nullptr || psl_is_public_suffix(list, domain.c_str()) != 0;
}

} // namespace morvel
