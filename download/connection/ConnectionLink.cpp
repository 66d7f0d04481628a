/*
 * Drops a connection together with its unread bytes, and fills a buffer through paced reads.
 */
#include "download/connection/ConnectionLink.h"

#include "download/connection/ReadPace.h"

namespace morvel {

void ConnectionLink::Release()
{
    connection.reset();
    // Leftover bytes would otherwise be parsed as the start of the next connection's answer.
    received.Clear();
}

std::size_t FillFrom(Connection& connection, ReceiveBuffer& received, ReadPace& pace, std::string_view url)
{
    return received.Fill([&](char* buffer, std::size_t size) {
        return pace.ReadSome(
            [&](std::chrono::milliseconds timeout) { return connection.Read(buffer, size, timeout); }, url);
    });
}

} // namespace morvel
