#include "platform/TlsConnection.h"

#include "platform/NetworkError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

namespace morvel {

namespace {

using Clock = std::chrono::steady_clock;

// The most recent reason OpenSSL queued, or fallback when it queued none.
std::string OpenSslReason(const char* fallback)
{
    const unsigned long code = ERR_peek_last_error();
    if (code == 0)
        return fallback;
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : fallback;
}

bool IsIpAddress(const std::string& host)
{
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

std::chrono::milliseconds Left(Clock::time_point deadline, std::chrono::milliseconds timeout)
{
    if (timeout.count() < 0)
        return timeout;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
}

bool IsConnectionEnd(int error)
{
    return error == ECONNRESET || error == ECONNABORTED || error == EPIPE || error == ENOTCONN;
}

} // namespace

// OpenSSL's own socket layer writes with write(), which raises SIGPIPE on a connection the peer has
// reset and would end the program; this one sends with MSG_NOSIGNAL and keeps the system error for
// the message.
struct TlsSocketIo
{
    static TlsConnection& Owner(BIO* bio) { return *static_cast<TlsConnection*>(BIO_get_data(bio)); }

    static int Write(BIO* bio, const char* data, int size)
    {
        BIO_clear_retry_flags(bio);
        TlsConnection& owner = Owner(bio);
        const ssize_t sent = ::send(owner.socket_.Descriptor(), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<int>(sent);
        owner.lastSystemError_ = errno;
        if (errno == EAGAIN || errno == EINTR)
            BIO_set_retry_write(bio);
        return -1;
    }

    static int Read(BIO* bio, char* data, int size)
    {
        BIO_clear_retry_flags(bio);
        TlsConnection& owner = Owner(bio);
        const ssize_t got = ::recv(owner.socket_.Descriptor(), data, static_cast<std::size_t>(size), 0);
        if (got >= 0)
            return static_cast<int>(got);
        owner.lastSystemError_ = errno;
        if (errno == EAGAIN || errno == EINTR)
            BIO_set_retry_read(bio);
        return -1;
    }

    static long Control(BIO*, int command, long, void*)
    {
        return command == BIO_CTRL_FLUSH ? 1 : 0;
    }

    static int Create(BIO* bio)
    {
        BIO_set_init(bio, 1);
        return 1;
    }

    static const BIO_METHOD* Method()
    {
        static BIO_METHOD* const method = [] {
            BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "morvel socket");
            BIO_meth_set_write(made, Write);
            BIO_meth_set_read(made, Read);
            BIO_meth_set_ctrl(made, Control);
            BIO_meth_set_create(made, Create);
            return made;
        }();
        return method;
    }
};

TlsConnection::TlsConnection(TcpSocket socket, const std::string& host, std::chrono::milliseconds timeout)
    : socket_(std::move(socket))
{
    const auto deadline = Clock::now() + timeout;
    auto fail = [&](const char* what) {
        Close();
        throw NetworkError("cannot connect to " + Peer() + ": " + what + ": " + OpenSslReason("no reason given"));
    };
    ERR_clear_error();
    context_ = SSL_CTX_new(TLS_client_method());
    if (context_ == nullptr)
        fail("cannot set up TLS");
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(context_) != 1)
        fail("cannot load the trusted certificates");
    ssl_ = SSL_new(context_);
    BIO* const bio = ssl_ != nullptr ? BIO_new(TlsSocketIo::Method()) : nullptr;
    if (bio == nullptr)
        fail("cannot set up TLS");
    BIO_set_data(bio, this);
    SSL_set_bio(ssl_, bio, bio);
    if (IsIpAddress(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) != 1)
            fail("cannot check the server's address");
    } else {
        SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // SSL_set_tlsext_host_name, spelled out: the macro casts in the old style.
        const long sni = SSL_ctrl(ssl_, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                                  const_cast<char*>(host.c_str()));
        if (sni != 1 || SSL_set1_host(ssl_, host.c_str()) != 1)
            fail("cannot check the server's name");
    }

    for (;;) {
        ERR_clear_error();
        const int result = SSL_connect(ssl_);
        if (result == 1)
            return;
        const int error = SSL_get_error(ssl_, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            const long verification = SSL_get_verify_result(ssl_);
            failed_ = true;
            if (verification != X509_V_OK) {
                Close();
                throw NetworkError("cannot connect to " + Peer() + ": the server's certificate is not trusted: " +
                                X509_verify_cert_error_string(verification));
            }
            try {
                RaiseFailure(error, "cannot connect to " + Peer() + ": the TLS handshake failed");
            } catch (...) { // close what was opened, then let the failure go on
                Close();
                throw;
            }
        }
        if (!socket_.Wait(error == SSL_ERROR_WANT_READ, Left(deadline, timeout))) {
            Close();
            throw NetworkTimeoutError("cannot connect to " + Peer() + ": the TLS handshake took longer than " +
                                   std::to_string(timeout.count()) + " ms");
        }
    }
}

TlsConnection::~TlsConnection()
{
    Close();
}

void TlsConnection::Close()
{
    if (ssl_ != nullptr) {
        // A polite close where the state allows one; nothing waits for the peer's answer.
        if (!failed_ && socket_.IsOpen())
            SSL_shutdown(ssl_);
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    if (context_ != nullptr) {
        SSL_CTX_free(context_);
        context_ = nullptr;
    }
    socket_.Close();
    ERR_clear_error();
}

void TlsConnection::RaiseFailure(int error, const std::string& failure)
{
    failed_ = true;
    const int systemError = lastSystemError_;
    const bool cutShort = error == SSL_ERROR_SSL &&
                          ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    if (cutShort || (error == SSL_ERROR_SYSCALL && IsConnectionEnd(systemError))) {
        socket_.Close();
        throw ConnectionResetError(failure + ": " +
                                       (cutShort ? std::string("the connection ended without the TLS close")
                                                 : std::strerror(systemError)));
    }
    if (error == SSL_ERROR_SYSCALL && systemError != 0)
        throw NetworkError(failure + ": " + std::strerror(systemError));
    if (error == SSL_ERROR_SYSCALL)
        throw ConnectionResetError(failure + ": the connection ended without the TLS close");
    throw NetworkError(failure + ": TLS error: " + OpenSslReason("no reason given"));
}

void TlsConnection::WaitOrRaise(int result, const std::string& failure, std::chrono::milliseconds timeout)
{
    const int error = SSL_get_error(ssl_, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
        RaiseFailure(error, failure);
    if (!socket_.Wait(error == SSL_ERROR_WANT_READ, timeout))
        throw NetworkTimeoutError(failure + ": nothing moved for " + std::to_string(timeout.count()) + " ms");
}

void TlsConnection::WriteAll(std::string_view bytes, std::chrono::milliseconds timeout)
{
    if (ssl_ == nullptr)
        throw NetworkError("cannot send to " + Peer() + ": the connection is closed");
    while (!bytes.empty()) {
        ERR_clear_error();
        std::size_t written = 0;
        const int result = SSL_write_ex(ssl_, bytes.data(), bytes.size(), &written);
        if (result == 1) {
            bytes.remove_prefix(written);
            continue;
        }
        WaitOrRaise(result, "cannot send to " + Peer(), timeout);
    }
}

std::size_t TlsConnection::Read(char* buffer, std::size_t size, std::chrono::milliseconds timeout)
{
    if (ssl_ == nullptr)
        throw NetworkError("cannot read from " + Peer() + ": the connection is closed");
    for (;;) {
        ERR_clear_error();
        std::size_t got = 0;
        const int result = SSL_read_ex(ssl_, buffer, size, &got);
        if (result == 1)
            return got;
        if (SSL_get_error(ssl_, result) == SSL_ERROR_ZERO_RETURN)
            return 0;
        WaitOrRaise(result, "cannot read from " + Peer(), timeout);
    }
}

bool TlsConnection::WaitReadable(std::chrono::milliseconds timeout)
{
    if (ssl_ == nullptr)
        return true;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (SSL_pending(ssl_) > 0)
            return true;
        // Bytes on the socket may be only TLS housekeeping (a session ticket): look for data itself.
        ERR_clear_error();
        char byte = 0;
        std::size_t got = 0;
        const int result = SSL_peek_ex(ssl_, &byte, 1, &got);
        if (result == 1)
            return true;
        const int error = SSL_get_error(ssl_, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return true; // the end or a failure: a read would not block, and reports it
        if (!socket_.Wait(error == SSL_ERROR_WANT_READ, Left(deadline, timeout)))
            return false;
    }
}

bool TlsConnection::PeerHasClosed()
{
    if (ssl_ == nullptr || !socket_.IsOpen())
        return true;
    if (SSL_pending(ssl_) > 0 || !socket_.Wait(true, std::chrono::milliseconds(0)))
        return false;
    ERR_clear_error();
    char byte = 0;
    std::size_t got = 0;
    const int result = SSL_peek_ex(ssl_, &byte, 1, &got);
    if (result == 1)
        return false;
    const int error = SSL_get_error(ssl_, result);
    ERR_clear_error();
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return false;
    failed_ = error != SSL_ERROR_ZERO_RETURN;
    return true;
}

} // namespace morvel
