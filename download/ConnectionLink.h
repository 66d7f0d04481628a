#pragma once

#include "download/ReceiveBuffer.h"
#include "platform/Connection.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace morvel {

class ReadPace;

// The client's one connection, when it has one, and the bytes received on it that no reader of the
// response has taken yet: what the reading of a head and of a body share.
struct ConnectionLink
{
    std::unique_ptr<Connection> connection;
    ReceiveBuffer received;

    bool IsOpen() const { return connection != nullptr && connection->IsOpen(); }
    // Lets go of the connection and what it received, without an event: the server ended it, or its
    // state is unknown.
    void Release();
    // Reads one receive block onto the unread bytes at pace; url names the read in a failure. Returns the
    // bytes read, 0 when the connection has ended.
    std::size_t Fill(ReadPace& pace, std::string_view url);
};

} // namespace morvel
