#pragma once

#include "download/connection/ReceiveBuffer.h"
#include "platform/Connection.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace morvel {

class ReadPace;

// Reads one receive block from connection onto received's unread bytes at pace; url names the read in a
// failure. Returns the bytes read, 0 when the connection has ended.
std::size_t FillFrom(Connection& connection, ReceiveBuffer& received, ReadPace& pace, std::string_view url);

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
    // FillFrom the connection onto the unread bytes.
    std::size_t Fill(ReadPace& pace, std::string_view url)
    {
        return FillFrom(*connection, received, pace, url);
    }
};

} // namespace morvel
