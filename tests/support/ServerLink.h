#pragma once

#include "tests/support/TlsVersions.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

struct ssl_st;
struct ssl_ctx_st;

namespace morvel::test {

// A certificate and its private key, as PEM files, that a test server presents.
struct ServerCertificate
{
    std::string CertificateFile;
    std::string KeyFile;
};

// The TLS settings of a test server: the given versions and certificate.
class ServerTlsContext
{
  public:
    explicit ServerTlsContext(const ServerCertificate& certificate,
                              TlsVersions versions = TlsVersions::FromTls12);
    ~ServerTlsContext();
    ServerTlsContext(const ServerTlsContext&) = delete;
    ServerTlsContext& operator=(const ServerTlsContext&) = delete;
    ssl_ctx_st* Get() const { return context_; }

  private:
    ssl_ctx_st* context_ = nullptr;
};

// One accepted connection of a test server, plain or TLS, read and written like a non-blocking socket:
// Receive and Send return -1 with errno EAGAIN when they would block.
class ServerLink
{
  public:
    ServerLink(int fd, const ServerTlsContext* tls);
    ~ServerLink(); // closes the descriptor
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;

    int Fd() const { return fd_; }
    // Runs the TLS handshake (nothing for a plain link); false when it fails or stopping is set.
    bool Handshake(const std::atomic<bool>& stopping);
    ssize_t Receive(char* buffer, std::size_t size);
    ssize_t Send(const char* data, std::size_t size);
    // Received bytes already decrypted and waiting, which the socket itself no longer shows.
    bool HasBuffered() const;
    // Ends TLS with its close message before the descriptor is closed; a reset skips this.
    void CloseOrderly();

    // The bytes on the wire of what a peer that misbehaves sends, made without sending them, so that
    // the caller paces them as it likes; for the next three, nothing on a plain link.
    // One TLS record that carries data (data itself on a plain link).
    std::string SealedRecord(std::string_view data);
    // A TLS 1.3 key update that asks the client to answer with its own.
    std::string SealedKeyUpdate();
    // A TLS 1.2 request to renegotiate (HelloRequest).
    std::string SealedRenegotiationRequest();
    // Writes bytes as they are, past the TLS layer; as Send.
    ssize_t SendRaw(const char* data, std::size_t size);

  private:
    // What produce makes the TLS layer write, caught in memory in place of the socket.
    template <class Produce> std::string Sealed(Produce produce);

    int fd_;
    ssl_st* ssl_ = nullptr;
};

} // namespace morvel::test
