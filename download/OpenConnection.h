#pragma once

#include "platform/Connection.h"

#include <chrono>
#include <memory>

namespace morvel {

struct UrlParts;

// Connects to the URL's host and port: TLS with the server verified for https, plain TCP for every other
// scheme. Connecting and the TLS handshake together take at most timeout. Raises HttpError, or
// HttpTimeoutError, with a message that names the server and the reason.
std::unique_ptr<Connection> OpenConnection(const UrlParts& url, std::chrono::milliseconds timeout);

} // namespace morvel
