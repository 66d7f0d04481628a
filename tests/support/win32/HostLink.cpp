/*
 * Carries requests from the test program to its host over a single TCP connection and hands back
 * the replies. The first AskHost builds the link, which finds the host's port in the environment,
 * and later calls reuse it. Each request is sent whole and its reply read before the next may
 * start, so replies need no marking to be matched with requests.
 */
#include "tests/support/win32/HostLink.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace morvel::test {

namespace {

[[noreturn]] void Fail(const std::string& request, const std::string& why)
{
    throw std::runtime_error("scripted server host: " + request + ": " + why);
}

// The connection, made at the first request; the process's end closes it.
class Link
{
  public:
    // The reader only stores the callback here; the socket it reads from is opened below, before
    // any Ask can run.
    Link() : reader_([this](char* buffer, std::size_t size) { return Receive(buffer, size); })
    {
        const char* port = std::getenv("MORVEL_SCRIPT_HOST");
        if (port == nullptr)
            Fail("connect", "MORVEL_SCRIPT_HOST is not set; run this program through scripted_server_host");
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
            Fail("connect", "cannot start Winsock");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<u_short>(NumberFrom(port, "MORVEL_SCRIPT_HOST")));
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            Fail("connect", "cannot connect to 127.0.0.1:" + std::string(port) + ": error " +
                                std::to_string(WSAGetLastError()));
    }

    // The lock is held from the first byte sent until the reply is in, so a request the host
    // answers late holds up those of other threads.
    WireMessage Ask(const WireMessage& request)
    {
        const std::lock_guard lock(mutex_);
        const std::string bytes = EncodeMessage(request);
        for (std::size_t at = 0; at < bytes.size();) {
            const int piece = static_cast<int>(std::min<std::size_t>(bytes.size() - at, INT_MAX));
            const int sent = ::send(socket_, bytes.data() + at, piece, 0);
            if (sent <= 0)
                Fail(request.at(0), "cannot send: error " + std::to_string(WSAGetLastError()));
            at += static_cast<std::size_t>(sent);
        }
        auto reply = reader_.Next();
        if (!reply || reply->empty())
            Fail(request.at(0), "the host closed the connection");
        if (reply->front() != "ok")
            Fail(request.at(0), reply->size() > 1 ? reply->at(1) : "refused");
        // A reply of "ok", "8080" is given back as just "8080", and a bare "ok" as an empty
        // message.
        reply->erase(reply->begin());
        return *reply;
    }

  private:
    // Gives 0 for a closed connection and for an error alike.
    std::size_t Receive(char* buffer, std::size_t size)
    {
        const int got = ::recv(socket_, buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

    SOCKET socket_ = INVALID_SOCKET;
    MessageReader reader_;
    std::mutex mutex_;
};

} // namespace

WireMessage AskHost(const WireMessage& request)
{
    // Made once even when several threads ask at the same time. If the constructor throws, the
    // next call tries again.
    static Link link;
    return link.Ask(request);
}

} // namespace morvel::test
