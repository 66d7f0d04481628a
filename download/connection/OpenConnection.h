#pragma once

#include "platform/Connection.h"

#include <chrono>
#include <memory>
#include <string>

namespace morvel {

class Network;
class ReadPace;
struct UrlParts;

// Connects to the URL's host and port over network: TLS with the server verified for https, plain TCP for
// every other scheme. Connecting takes at most timeout, all the host's addresses together; the TLS handshake
// then takes at most timeout of its own; each no longer than what remains of the time pace's caller gave,
// when there is a pace. Raises HttpError, or HttpTimeoutError, with a message that names the server and the
// reason.
std::unique_ptr<Connection> OpenConnection(Network& network, const UrlParts& url,
                                           std::chrono::milliseconds timeout, const ReadPace* pace = nullptr);

// The name of host that TLS sends as SNI and checks the certificate against: without one trailing dot.
std::string CertificateName(const std::string& host);

} // namespace morvel
