#pragma once

#include <string>
#include <string_view>

namespace morvel {

// bytes in base64 with its "=" padding, as HTTP's Basic credentials are written.
std::string Base64Text(std::string_view bytes);

} // namespace morvel
