#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64 with RFC 4648's alphabet and its "=" padding, as HTTP's Basic credentials, the proxy logon's
// tokens and minisign's keys and signatures are written. Pure.
namespace morvel {

std::string EncodeBase64(std::string_view bytes);

// The bytes text spells, or nothing when it is not such base64: a length that is no multiple of 4, a
// character outside the alphabet (a space or a line end among them), more than two "=" or one anywhere but
// at the end. As minisign, the unused low bits of the last digit are not looked at: the bytes, not their
// spelling, are what a caller checks.
std::optional<std::string> DecodeBase64(std::string_view text);

} // namespace morvel
