/*
 * Gives a test server one way to read and write an accepted socket, with or without OpenSSL in
 * between. A ServerTlsContext holds the version range and certificate, and a ServerLink given one
 * makes its own session on the descriptor; a null session marks a plain link. Results of OpenSSL
 * are turned into the return values and errno of recv and send. The sealing methods let the
 * session write into memory instead, for SendRaw to put on the wire.
 */
#include "tests/support/ServerLink.h"

#include <cerrno>
#include <csignal>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace morvel::test {

ServerTlsContext::ServerTlsContext(const ServerCertificate& certificate, TlsVersions versions)
    : context_(SSL_CTX_new(TLS_server_method()))
{
    // Tls12Only gives the range 1.2 to 1.2, Tls13Only 1.3 to the newest, and FromTls12 1.2 to the
    // newest.
    const int lowest = versions == TlsVersions::Tls13Only ? TLS1_3_VERSION : TLS1_2_VERSION;
    const int highest = versions == TlsVersions::Tls12Only ? TLS1_2_VERSION : 0; // 0: the newest
    if (context_ == nullptr || SSL_CTX_set_min_proto_version(context_, lowest) != 1 ||
        SSL_CTX_set_max_proto_version(context_, highest) != 1 ||
        SSL_CTX_use_certificate_chain_file(context_, certificate.CertificateFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, certificate.KeyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        // The destructor does not run when the constructor throws, so the context is freed here;
        // SSL_CTX_free accepts the null of a failed SSL_CTX_new.
        SSL_CTX_free(context_);
        throw std::runtime_error("test server: cannot use the certificate " + certificate.CertificateFile);
    }
    // Partial writes let Send report fewer bytes than asked, as send does. The moving buffer lets
    // a write that would block be retried from another address, though still with the same bytes.
    SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // OpenSSL writes to the socket with write(), which raises SIGPIPE when a client has gone; in a test
    // process that must end the script for that connection, not the process.
    std::signal(SIGPIPE, SIG_IGN);
}

ServerTlsContext::~ServerTlsContext()
{
    SSL_CTX_free(context_);
}

ServerLink::ServerLink(int fd, const ServerTlsContext* tls) : fd_(fd)
{
    if (tls != nullptr) {
        ssl_ = SSL_new(tls->Get());
        SSL_set_fd(ssl_, fd_);
    }
}

ServerLink::~ServerLink()
{
    SSL_free(ssl_);
    ::close(fd_);
}

bool ServerLink::Handshake(const std::atomic<bool>& stopping)
{
    if (ssl_ == nullptr)
        return true;
    while (!stopping) {
        // SSL_get_error also looks at this thread's error queue, so an old entry left there could
        // make a mere wait look like a failure.
        ERR_clear_error();
        const int result = SSL_accept(ssl_);
        if (result == 1)
            return true;
        const int error = SSL_get_error(ssl_, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return false; // the client refused the certificate, or spoke no TLS
        // Waits at most 20 ms a round, so that stopping is looked at again even when the client
        // stays silent.
        pollfd waiting{fd_, static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        ::poll(&waiting, 1, 20);
    }
    return false;
}

ssize_t ServerLink::Receive(char* buffer, std::size_t size)
{
    if (ssl_ == nullptr)
        return ::recv(fd_, buffer, size, 0);
    ERR_clear_error();
    std::size_t got = 0;
    const int result = SSL_read_ex(ssl_, buffer, size, &got);
    if (result == 1)
        return static_cast<ssize_t>(got);
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        errno = EAGAIN;
        return -1;
    }
    return 0; // the client's close, orderly or not
}

ssize_t ServerLink::Send(const char* data, std::size_t size)
{
    if (ssl_ == nullptr)
        return ::send(fd_, data, size, MSG_NOSIGNAL);
    ERR_clear_error();
    std::size_t sent = 0;
    const int result = SSL_write_ex(ssl_, data, size, &sent);
    if (result == 1)
        return static_cast<ssize_t>(sent);
    const int error = SSL_get_error(ssl_, result);
    // Any failure other than a wait becomes EPIPE, as if the client had gone.
    errno = error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? EAGAIN : EPIPE;
    return -1;
}

bool ServerLink::HasBuffered() const
{
    // A record of 16384 bytes read into a buffer of 4096 leaves 12288 here, while poll on the
    // descriptor may report nothing.
    return ssl_ != nullptr && SSL_pending(ssl_) > 0;
}

void ServerLink::CloseOrderly()
{
    // One call sends the close message and does not wait for the client's.
    if (ssl_ != nullptr)
        SSL_shutdown(ssl_);
}

// Swaps the session's write BIO for a memory BIO while produce runs. The session's record sequence
// moves on as if the bytes had been sent, so they must reach the client whole and before any later
// record, or it cannot decrypt what follows.
template <class Produce> std::string ServerLink::Sealed(Produce produce)
{
    if (ssl_ == nullptr)
        return {};
    BIO* const socket = SSL_get_wbio(ssl_);
    BIO_up_ref(socket); // kept while the memory stands in for it
    BIO* const memory = BIO_new(BIO_s_mem());
    SSL_set0_wbio(ssl_, memory);
    ERR_clear_error();
    produce();
    // The bytes are copied out before the socket is put back, because that frees the memory BIO
    // holding them.
    std::string bytes(BIO_ctrl_pending(memory), '\0');
    if (!bytes.empty())
        BIO_read(memory, bytes.data(), static_cast<int>(bytes.size()));
    SSL_set0_wbio(ssl_, socket); // frees the memory
    return bytes;
}

std::string ServerLink::SealedRecord(std::string_view data)
{
    if (ssl_ == nullptr)
        return std::string(data);
    return Sealed([&] {
        std::size_t written = 0;
        SSL_write_ex(ssl_, data.data(), data.size(), &written);
    });
}

std::string ServerLink::SealedKeyUpdate()
{
    return Sealed([&] {
        // SSL_key_update only schedules the message and SSL_do_handshake writes it. On a TLS 1.2
        // session the first call fails, and the result is empty.
        if (SSL_key_update(ssl_, SSL_KEY_UPDATE_REQUESTED) == 1)
            SSL_do_handshake(ssl_);
    });
}

std::string ServerLink::SealedRenegotiationRequest()
{
    return Sealed([&] {
        if (SSL_renegotiate(ssl_) == 1)
            SSL_do_handshake(ssl_);
    });
}

// Bytes from the sealing methods are encrypted already; Send would encrypt them a second time.
ssize_t ServerLink::SendRaw(const char* data, std::size_t size)
{
    return ::send(fd_, data, size, MSG_NOSIGNAL);
}

} // namespace morvel::test
