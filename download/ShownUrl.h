#pragma once

#include <string>
#include <string_view>

namespace morvel {

// A URL as it may be shown anywhere (the record line, the message box, the text of a failure): the
// password in its user information, when it has one, is written "***"; the user name stays, so that a
// reader can tell which account was used. The user information is found as the client finds it: in the
// authority after "scheme://", up to its last "@", the password after the first ":". Everything else is
// left as it is, and text that is no URL with a password comes back unchanged.
std::string ShownUrl(std::string_view url);

} // namespace morvel
