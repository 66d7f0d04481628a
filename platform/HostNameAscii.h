#pragma once

#include "platform/MessageError.h"

#include <string>
#include <string_view>

namespace morvel {

// A host name that has no ASCII form. The message is the reason of the system's IDNA conversion alone;
// the caller names the host.
class HostNameError : public MessageError
{
  public:
    using MessageError::MessageError;
};

// The ASCII form of a host name written in UTF-8, in which the resolver, the Host header and TLS take it:
// each label as IDNA2008 writes it for lookup, after the UTS #46 mapping (non-transitional, so the sharp s
// U+00DF stays itself; upper case mapped to lower; the ideographic and full-width full stops read as "."),
// a label outside ASCII as its A-label ("xn--..."). Raises HostNameError with the library's reason for a
// name that has none: a disallowed character (an emoji), a label that breaks the bidi or joiner rules.
std::string HostNameAscii(std::string_view utf8Name);

} // namespace morvel
