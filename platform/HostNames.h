#pragma once

#include <string>

namespace morvel {

// True when domain (lower case, no final dot) is a public suffix such as "com" or "co.uk", under which
// unrelated owners register their names; a name of one label always counts as one.
bool IsPublicSuffix(const std::string& domain);

} // namespace morvel
