#include "tests/support/ScriptedServer.h"
#include "tests/support/ServerLink.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace morvel::test {

namespace {

// How often blocked waits look at the stop flag.
constexpr int kPollStepMs = 20;

[[noreturn]] void ThrowSystem(const std::string& what)
{
    throw std::runtime_error("scripted server: cannot " + what + ": " + std::strerror(errno));
}

} // namespace

// The server on threads of the test's own process.
class ScriptedServer::Server
{
  public:
    // A null tls means plain HTTP. The accept thread is already running when the constructor
    // returns.
    Server(std::vector<ScriptedResponse> script, std::unique_ptr<ServerTlsContext> tls);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t Port() const { return port_; }
    std::vector<RecordedRequest> Requests() const;
    std::vector<std::string> ConnectionBytes() const;
    std::size_t ConnectionCount() const;
    bool WaitForClientClose(std::size_t index, std::chrono::milliseconds timeout) const;

  private:
    // One accepted connection. Entries are added in accept order and never removed, so an index
    // stays good for the server's whole life.
    struct Connection
    {
        int Fd = -1;
        std::string Received;
        bool ClosedByClient = false;
    };

    void AcceptLoop();
    void Serve(std::size_t index, int fd);
    // Bytes read past the end of a head stay in pending, so the same string must be passed for
    // every request of a connection.
    bool ReadRequestHead(std::size_t index, ServerLink& link, std::string& pending, std::size_t& number);
    bool Play(const ScriptedResponse& response, ServerLink& link);
    bool WriteAll(ServerLink& link, const char* data, std::size_t size);
    // Writes bytes past the TLS layer, in pieces of pieceSize (0: whole) with pause between them.
    bool WriteRaw(ServerLink& link, std::string_view bytes, std::size_t pieceSize,
                  std::chrono::milliseconds pause);
    bool Sleep(std::chrono::milliseconds duration) const;

    std::vector<ScriptedResponse> script_;
    std::unique_ptr<ServerTlsContext> tls_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    // Set once, by the destructor, and read by all the server's threads without the mutex.
    std::atomic<bool> stopping_{false};
    // Guards connections_ and requests_. The script and the TLS context need no lock, as they stay
    // unchanged once the threads run.
    mutable std::mutex mutex_;
    std::vector<Connection> connections_;
    std::vector<RecordedRequest> requests_;
    // Filled by the accept thread alone and read by the destructor after that thread has been
    // joined, hence no lock.
    std::vector<std::thread> threads_;
    std::thread acceptThread_;
};

ScriptedServer::ScriptedServer(std::vector<ScriptedResponse> script)
    : server_(std::make_unique<Server>(std::move(script), nullptr))
{
}

ScriptedServer::ScriptedServer(std::vector<ScriptedResponse> script, const ServerCertificate& certificate,
                               TlsVersions versions)
    : server_(std::make_unique<Server>(std::move(script),
                                       std::make_unique<ServerTlsContext>(certificate, versions))),
      tls_(true)
{
}

ScriptedServer::~ScriptedServer() = default;

std::uint16_t ScriptedServer::Port() const
{
    return server_->Port();
}

std::vector<RecordedRequest> ScriptedServer::Requests() const
{
    return server_->Requests();
}

std::vector<std::string> ScriptedServer::ConnectionBytes() const
{
    return server_->ConnectionBytes();
}

std::size_t ScriptedServer::ConnectionCount() const
{
    return server_->ConnectionCount();
}

bool ScriptedServer::WaitForClientClose(std::size_t index, std::chrono::milliseconds timeout) const
{
    return server_->WaitForClientClose(index, timeout);
}

ScriptedServer::Server::Server(std::vector<ScriptedResponse> script, std::unique_ptr<ServerTlsContext> tls)
    : script_(std::move(script)), tls_(std::move(tls))
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        ThrowSystem("create socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, so that servers running side by side do not
    // collide; getsockname then tells which one it was.
    address.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0) {
        ::close(listenFd_);
        ThrowSystem("listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Comes last, as the thread uses the members set above. Clients may connect before it runs:
    // the socket already listens and the system queues them.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

ScriptedServer::Server::~Server()
{
    stopping_ = true;
    // The accept thread must end first: until then it may still add to threads_, which the loop
    // below walks. The listening socket is closed last because the accept thread polls it.
    acceptThread_.join();
    for (auto& thread : threads_)
        thread.join();
    ::close(listenFd_);
}

std::vector<RecordedRequest> ScriptedServer::Server::Requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::string> ScriptedServer::Server::ConnectionBytes() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& connection : connections_)
        out.push_back(connection.Received);
    return out;
}

std::size_t ScriptedServer::Server::ConnectionCount() const
{
    std::lock_guard lock(mutex_);
    return connections_.size();
}

// Looks before it checks the deadline, so a timeout of 0 still gives the present state. An index
// not accepted yet is waited for like an open connection. A connection that the script ended,
// rather than the client, is never marked, and the wait for it runs to the timeout.
bool ScriptedServer::Server::WaitForClientClose(std::size_t index, std::chrono::milliseconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (index < connections_.size() && connections_[index].ClosedByClient)
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ScriptedServer::Server::AcceptLoop()
{
    while (!stopping_) {
        pollfd waiting{listenFd_, POLLIN, 0};
        // A timeout and a failed poll both lead back to the check of the stop flag.
        if (::poll(&waiting, 1, kPollStepMs) <= 0)
            continue;
        // The connection must not block: a send to a client that stops reading then fails with
        // EAGAIN, and the writer gets to look at the stop flag.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        std::size_t index = 0;
        {
            std::lock_guard lock(mutex_);
            index = connections_.size();
            // The entry is there before its thread starts, because the thread reaches it by index
            // without checking the size.
            connections_.push_back(Connection{fd, {}, false});
        }
        threads_.emplace_back([this, index, fd] { Serve(index, fd); });
    }
}

void ScriptedServer::Server::Serve(std::size_t index, int fd)
{
    ServerLink link(fd, tls_.get());
    // A connection whose handshake fails still counts as a connection, but records no request and
    // uses up no script entry.
    if (!link.Handshake(stopping_))
        return;
    std::string pending;
    std::size_t number = 0;
    while (ReadRequestHead(index, link, pending, number)) {
        // A script of two responses answers requests 0 and 1. Request 2 is recorded too, but its
        // connection ends without an answer.
        if (number >= script_.size() || !Play(script_[number], link))
            break;
    }
}

// Reads up to the end of one request head and gives its number over all connections; false when the
// client closed first or the server stops.
bool ScriptedServer::Server::ReadRequestHead(std::size_t index, ServerLink& link, std::string& pending,
                                             std::size_t& number)
{
    for (;;) {
        const auto end = pending.find("\r\n\r\n");
        // The search comes before any read, since one read may bring several heads. With two heads
        // in pending, the first call takes one and the next call takes the other without touching
        // the socket.
        if (end != std::string::npos) {
            std::lock_guard lock(mutex_);
            // Number and entry are taken under one lock, so two connections can never get the same
            // number, and a number is also the request's place in requests_.
            number = requests_.size();
            requests_.push_back(RecordedRequest{index, pending.substr(0, end + 4)});
            pending.erase(0, end + 4);
            return true;
        }
        if (stopping_)
            return false;
        pollfd waiting{link.Fd(), POLLIN, 0};
        // Bytes the link already holds would not make the socket readable, so polling for them
        // could wait in vain.
        if (!link.HasBuffered() && ::poll(&waiting, 1, kPollStepMs) <= 0)
            continue;
        char block[4096];
        const ssize_t got = link.Receive(block, sizeof block);
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // An end of the stream and a failed read, such as after a reset, both count as closed by
        // the client.
        if (got <= 0) {
            std::lock_guard lock(mutex_);
            connections_[index].ClosedByClient = true;
            return false;
        }
        pending.append(block, static_cast<std::size_t>(got));
        // Kept apart from pending, which loses each head as it is recorded: Received keeps all
        // that was read, including a head that was never finished.
        std::lock_guard lock(mutex_);
        connections_[index].Received.append(block, static_cast<std::size_t>(got));
    }
}

// Runs the steps of one response; false when the connection is to be closed afterwards.
bool ScriptedServer::Server::Play(const ScriptedResponse& response, ServerLink& link)
{
    for (const auto& step : response.Steps()) {
        switch (step.Kind) {
        case ScriptedResponse::StepKind::Send:
            // The pause falls between the pieces of one round, not between rounds. Ten bytes with
            // a PieceSize of 4 and Times 2 go out as 4, 4, 2, 4, 4, 2, with no wait between the
            // first 2 and the next 4.
            for (std::int64_t round = 0; round < step.Times; ++round) {
                if (step.PieceSize == 0) {
                    if (!WriteAll(link, step.Bytes.data(), step.Bytes.size()))
                        return false;
                    continue;
                }
                for (std::size_t at = 0; at < step.Bytes.size(); at += step.PieceSize) {
                    if (at > 0 && !Sleep(step.Wait))
                        return false;
                    const std::size_t size = std::min(step.PieceSize, step.Bytes.size() - at);
                    if (!WriteAll(link, step.Bytes.data() + at, size))
                        return false;
                }
            }
            break;
        case ScriptedResponse::StepKind::Pause:
            if (!Sleep(step.Wait))
                return false;
            break;
        case ScriptedResponse::StepKind::Close:
            link.CloseOrderly();
            return false;
        case ScriptedResponse::StepKind::Cut: // the link's end sends no TLS close
            return false;
        case ScriptedResponse::StepKind::TrickleRecord:
            if (!WriteRaw(link, link.SealedRecord(step.Bytes), step.PieceSize, step.Wait))
                return false;
            break;
        case ScriptedResponse::StepKind::KeyUpdate:
            for (std::int64_t round = 0; round < step.Times; ++round) {
                // The wait comes before each round but the first, so three rounds have two waits.
                // Each round seals a new message.
                if ((round > 0 && !Sleep(step.Wait)) || !WriteRaw(link, link.SealedKeyUpdate(), 0, {}))
                    return false;
            }
            break;
        case ScriptedResponse::StepKind::RequestRenegotiation:
            if (!WriteRaw(link, link.SealedRenegotiationRequest(), 0, {}))
                return false;
            break;
        case ScriptedResponse::StepKind::DamagedRecord: {
            std::string sealed = link.SealedRecord(step.Bytes);
            // Flipping the lowest bit of the last byte keeps the record's length, so it arrives
            // whole but altered. An empty string has no last byte to change.
            if (!sealed.empty())
                sealed.back() = static_cast<char>(sealed.back() ^ 0x01);
            if (!WriteRaw(link, sealed, 0, {}))
                return false;
            break;
        }
        case ScriptedResponse::StepKind::Reset: {
            // Lingering switched on with a time of 0 makes the closing of the socket send a reset
            // instead of an orderly end.
            const linger abort{1, 0};
            ::setsockopt(link.Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            return false;
        }
        }
    }
    // All steps are done without a closing one: the connection stays open for its next request.
    return true;
}

bool ScriptedServer::Server::WriteAll(ServerLink& link, const char* data, std::size_t size)
{
    // The link may take fewer bytes than offered, so the rest is offered again until none is left.
    while (size > 0) {
        if (stopping_)
            return false;
        const ssize_t sent = link.Send(data, size);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                pollfd waiting{link.Fd(), POLLOUT, 0};
                ::poll(&waiting, 1, kPollStepMs);
                continue;
            }
            return false; // the client went away; the script ends for this connection
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool ScriptedServer::Server::WriteRaw(ServerLink& link, std::string_view bytes, std::size_t pieceSize,
                                      std::chrono::milliseconds pause)
{
    // With empty bytes and a pieceSize of 0 the step is 0 as well, but then the loop is not
    // entered. Ten bytes in pieces of 4 start at 0, 4 and 8, and the last piece is cut to 2.
    const std::size_t step = pieceSize == 0 ? bytes.size() : pieceSize;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        if (at > 0 && !Sleep(pause))
            return false;
        std::string_view piece = bytes.substr(at, step);
        while (!piece.empty()) {
            if (stopping_)
                return false;
            const ssize_t sent = link.SendRaw(piece.data(), piece.size());
            if (sent < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd waiting{link.Fd(), POLLOUT, 0};
                ::poll(&waiting, 1, kPollStepMs);
                continue;
            }
            if (sent < 0)
                return false; // the client went away
            piece.remove_prefix(static_cast<std::size_t>(sent));
        }
    }
    return true;
}

// Sleeps in steps of at most kPollStepMs, so 50 ms become about 20, 20 and 10. False means the
// server is stopping, and callers then give up their connection; this holds for a duration of 0
// too.
bool ScriptedServer::Server::Sleep(std::chrono::milliseconds duration) const
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        if (stopping_)
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(kPollStepMs), deadline - std::chrono::steady_clock::now()));
    }
    return !stopping_;
}

} // namespace morvel::test
