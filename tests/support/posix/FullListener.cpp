/*
 * Offers a loopback port whose accept queue is already taken, so that on Linux a further client's
 * attempt to connect hangs instead of completing. The filler's connection is never accepted, and
 * both sockets stay open until destruction to keep the queue full.
 */
#include "tests/support/FullListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace morvel::test {

FullListener::FullListener()
{
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port starts as 0, so bind picks a free one; getsockname writes it into address, which
    // connect then uses.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // A backlog of 0 holds one connection: the filler's.
    if (listen_ < 0 || filler_ < 0 ||
        ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, 0) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // The reason is taken first, since close may overwrite errno.
        const std::string reason = std::strerror(errno);
        ::close(filler_);
        ::close(listen_);
        throw std::runtime_error("full listener: cannot fill a listener on 127.0.0.1: " + reason);
    }
    port_ = ntohs(address.sin_port);
}

FullListener::~FullListener()
{
    ::close(filler_);
    ::close(listen_);
}

} // namespace morvel::test
