// Runs the scripted servers and test certificates of a test program that cannot run them itself: the
// Windows tests under Wine. Started as
//
//     scripted_server_host COMMAND [ARGUMENT...]
//
// it listens on a port of 127.0.0.1, runs COMMAND with MORVEL_SCRIPT_HOST set to that port, serves each
// connection the command opens (tests/support/ScriptWire.h says the messages; each request gets one reply,
// "ok" and its fields or "error" and a message), and exits with the command's status. What a connection
// made goes with it when it closes.
#include "tests/support/FullListener.h"
#include "tests/support/ScriptWire.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/ServerLink.h"
#include "tests/support/TestCertificates.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace morvel::test {
namespace {

// The authority's certificate as base64 DER: the body of its PEM file on one line.
std::string AuthorityBase64(const TestCertificateAuthority& authority)
{
    std::ifstream pem(authority.CaFile());
    std::string line;
    std::string base64;
    while (std::getline(pem, line))
        if (!line.starts_with("-----"))
            base64 += line;
    return base64;
}

// What one connection has made: servers and full listeners by their port, authorities by their folder.
class Session
{
  public:
    WireMessage Answer(const WireMessage& request)
    {
        const std::string& command = request.at(0);
        if (command == "serve") {
            const auto versions = static_cast<TlsVersions>(NumberFrom(request.at(3), "the TLS versions"));
            std::size_t at = 4;
            auto script = ScriptFrom(request, at);
            auto server =
                request.at(1).empty()
                    ? std::make_unique<ScriptedServer>(std::move(script))
                    : std::make_unique<ScriptedServer>(
                          std::move(script), ServerCertificate{request.at(1), request.at(2)}, versions);
            const std::uint16_t port = server->Port();
            servers_[port] = std::move(server);
            return {"ok", NumberField(port)};
        }
        if (command == "requests") {
            WireMessage reply{"ok"};
            for (const auto& recorded : Server(request).Requests()) {
                reply.push_back(NumberField(static_cast<std::int64_t>(recorded.Connection)));
                reply.push_back(recorded.Head);
            }
            return reply;
        }
        if (command == "connection-bytes") {
            WireMessage reply{"ok"};
            for (auto& bytes : Server(request).ConnectionBytes())
                reply.push_back(std::move(bytes));
            return reply;
        }
        if (command == "connection-count")
            return {"ok", NumberField(static_cast<std::int64_t>(Server(request).ConnectionCount()))};
        if (command == "wait-for-client-close") {
            const bool closed = Server(request).WaitForClientClose(
                static_cast<std::size_t>(NumberFrom(request.at(2), "a connection index")),
                std::chrono::milliseconds(NumberFrom(request.at(3), "a time-out")));
            return {"ok", closed ? "1" : "0"};
        }
        if (command == "stop") {
            servers_.erase(static_cast<std::uint16_t>(NumberFrom(request.at(1), "a port")));
            return {"ok"};
        }
        if (command == "new-authority") {
            auto authority = std::make_unique<TestCertificateAuthority>();
            const std::string folder = std::filesystem::path(authority->CaFile()).parent_path().string();
            authorities_[folder] = std::move(authority);
            return {"ok", folder};
        }
        if (command == "issue") {
            const auto certificate =
                Authority(request).Issue(request.at(2), request.at(3) == "1", request.at(4));
            return {"ok", certificate.CertificateFile, certificate.KeyFile};
        }
        if (command == "trust") {
            TestCertificateAuthority& authority = Authority(request);
            if (!trusted_)
                trusted_ = &authority;
            else if (trusted_ != &authority)
                authority.BecomeCopyOf(*trusted_);
            return {"ok", AuthorityBase64(authority)};
        }
        if (command == "drop-authority") {
            const auto found = authorities_.find(request.at(1));
            // The first authority trusted stays: the later ones become copies of it.
            if (found != authorities_.end() && found->second.get() != trusted_)
                authorities_.erase(found);
            return {"ok"};
        }
        if (command == "full-listener") {
            auto listener = std::make_unique<FullListener>();
            const std::uint16_t port = listener->Port();
            listeners_[port] = std::move(listener);
            return {"ok", NumberField(port)};
        }
        if (command == "drop-full-listener") {
            listeners_.erase(static_cast<std::uint16_t>(NumberFrom(request.at(1), "a port")));
            return {"ok"};
        }
        throw std::runtime_error("no such request: \"" + command + "\"");
    }

  private:
    ScriptedServer& Server(const WireMessage& request)
    {
        const auto found = servers_.find(static_cast<std::uint16_t>(NumberFrom(request.at(1), "a port")));
        if (found == servers_.end())
            throw std::runtime_error("no server on port " + request.at(1));
        return *found->second;
    }

    TestCertificateAuthority& Authority(const WireMessage& request)
    {
        const auto found = authorities_.find(request.at(1));
        if (found == authorities_.end())
            throw std::runtime_error("no authority named " + request.at(1));
        return *found->second;
    }

    std::map<std::uint16_t, std::unique_ptr<ScriptedServer>> servers_;
    std::map<std::uint16_t, std::unique_ptr<FullListener>> listeners_;
    std::map<std::string, std::unique_ptr<TestCertificateAuthority>> authorities_;
    // The first authority the other side trusted. Wine's certificate chains read the ROOT store once per
    // process, at their first use, and see no authority added after; so each authority trusted later
    // becomes a copy of this one, and a test that trusts a fresh authority works as it does on Linux.
    const TestCertificateAuthority* trusted_ = nullptr;
};

bool SendAll(int fd, const std::string& bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        at += static_cast<std::size_t>(sent);
    }
    return true;
}

void ServeConnection(int fd)
{
    MessageReader reader([fd](char* buffer, std::size_t size) -> std::size_t {
        for (;;) {
            const ssize_t got = ::recv(fd, buffer, size, 0);
            if (got < 0 && errno == EINTR)
                continue;
            return got > 0 ? static_cast<std::size_t>(got) : 0;
        }
    });
    Session session;
    try {
        while (const auto request = reader.Next()) {
            WireMessage reply;
            // Any failure of a request is its answer, and the test that asked reports it.
            try {
                if (request->empty())
                    throw std::runtime_error("an empty request");
                reply = session.Answer(*request);
            } catch (const std::exception& error) {
                reply = {"error", error.what()};
            }
            if (!SendAll(fd, EncodeMessage(reply)))
                break;
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "scripted_server_host: a connection ended: %s\n", error.what());
    }
    ::close(fd);
}

int ListenOnLoopback(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") + std::strerror(errno));
    port = ntohs(address.sin_port);
    return fd;
}

int Run(char** command)
{
    std::uint16_t port = 0;
    const int listening = ListenOnLoopback(port);
    ::setenv("MORVEL_SCRIPT_HOST", std::to_string(port).c_str(), 1);
    pid_t child = 0;
    if (const int error = ::posix_spawnp(&child, command[0], nullptr, nullptr, command, environ); error != 0)
        throw std::runtime_error(std::string("cannot start ") + command[0] + ": " + std::strerror(error));

    std::atomic<bool> done{false};
    std::vector<std::thread> sessions;
    std::thread acceptor([&] {
        while (!done) {
            pollfd waiting{listening, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                sessions.emplace_back(ServeConnection, fd);
        }
    });
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    done = true;
    acceptor.join();
    // The command's end closed its connections, so each session ends and takes down what it made.
    for (auto& session : sessions)
        session.join();
    ::close(listening);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    std::fprintf(stderr, "scripted_server_host: %s ended by signal %d\n", command[0], WTERMSIG(status));
    return 1;
}

} // namespace
} // namespace morvel::test

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: scripted_server_host COMMAND [ARGUMENT...]\n");
        return 2;
    }
    try {
        return morvel::test::Run(argv + 1);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "scripted_server_host: %s\n", error.what());
        return 1;
    }
}
