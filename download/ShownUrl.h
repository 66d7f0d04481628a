#pragma once

#include <string>
#include <string_view>

namespace morvel {

// A URL as it may be shown anywhere (the record line, the message box, the text of a failure), whoever
// wrote it and whether or not it parses. Its authority begins after "://" (at the start when the text has
// none) and ends at the first "/", "\", "?" or "#", as the client reads it. When the last "@" of the text
// stands inside the authority, the user information before it is shown with its password, the part after
// the first ":", as "***", and the user name stays, so that a reader can tell which account was used.
// When an "@" stands only after the authority, a password may hold a "/", "?", "#" or "\" written as it
// is: then everything from the authority's start to that last "@" is shown as "***", hiding the host
// rather than risk a part of the password. Text without an "@" comes back unchanged.
std::string ShownUrl(std::string_view url);

} // namespace morvel
