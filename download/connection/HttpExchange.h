#pragma once

#include "download/ResponseHead.h"
#include "download/connection/ReceiveBuffer.h"
#include "platform/Connection.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvel {

class ReadPace;

// What one request and the head of its answer are read under, and how their failures are worded: the
// client speaks of the response from the URL, the tunnel of the proxy's answer to CONNECT.
struct ExchangeTerms
{
    ReadPace& Pace;
    std::chrono::milliseconds WriteTimeout;
    std::string_view ShownUrl; // names the reads in failures
    // Put before the reason when a head cannot be read; the whole failure when the connection ends
    // before the head does.
    std::string Unreadable;
    std::string ClosedEarly;
    // A server's close may end a head whose status line came: what came is then the whole head.
    bool CloseMayEndHead = false;
    // Told each head as it is read, interim ones included.
    std::function<void(const ResponseHead&)> OnHead = {};
};

// The head of an answer, and whether the connection ended right after it, ending the head early.
struct ExchangedHead
{
    ResponseHead Head;
    bool ConnectionEnded = false;
};

// Sends request on connection and reads the head of its answer onto received, within the bounds of any
// head; interim answers (1xx, but for 101, which would switch protocols) are passed over. Returns the
// head; nothing when reused is set and the connection ended before a byte of the answer came, for the
// server may have closed it just as the request went out: the request may then go again on a new
// connection. Raises HttpError in the terms' words, HttpConnectionLostError when the connection ends
// before the head does; after any failure nothing more on the connection can be read in step.
std::optional<ExchangedHead> ExchangeHead(Connection& connection, ReceiveBuffer& received,
                                          std::string_view request, bool reused, const ExchangeTerms& terms);

} // namespace morvel
