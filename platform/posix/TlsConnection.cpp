#include "platform/TlsConnection.h"
#include "platform/Waits.h"

#include "platform/NetworkError.h"
#include "platform/posix/SystemErrors.h"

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
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// The socket under the TLS layer, and the system error of its last failed call, for the message.
struct SocketLink
{
    TcpSocket socket;
    int lastSystemError = 0;
};

// OpenSSL's own socket layer writes with write(), which raises SIGPIPE on a connection the peer has
// reset and would end the program; this one sends with MSG_NOSIGNAL and keeps the system error for
// the message.
struct TlsSocketIo
{
    static SocketLink& Link(BIO* bio) { return *static_cast<SocketLink*>(BIO_get_data(bio)); }

    static int Write(BIO* bio, const char* data, int size)
    {
        BIO_clear_retry_flags(bio);
        SocketLink& link = Link(bio);
        const ssize_t sent =
            ::send(link.socket.NativeHandle(), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<int>(sent);
        link.lastSystemError = errno;
        if (errno == EAGAIN || errno == EINTR)
            BIO_set_retry_write(bio);
        return -1;
    }

    static int Read(BIO* bio, char* data, int size)
    {
        BIO_clear_retry_flags(bio);
        SocketLink& link = Link(bio);
        const ssize_t got = ::recv(link.socket.NativeHandle(), data, static_cast<std::size_t>(size), 0);
        if (got >= 0)
            return static_cast<int>(got);
        link.lastSystemError = errno;
        if (errno == EAGAIN || errno == EINTR)
            BIO_set_retry_read(bio);
        return -1;
    }

    static long Control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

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

} // namespace

struct TlsConnection::State
{
    explicit State(TcpSocket connected) { link.socket = std::move(connected); }
    ~State() { Close(); }

    // Waits as a TLS call that returned result asks; raises, with failure leading the message, for
    // every other outcome.
    void WaitOrRaise(int result, const std::string& failure, std::chrono::milliseconds timeout);
    [[noreturn]] void RaiseFailure(int error, const std::string& failure);
    void Close();
    const std::string& Peer() const { return link.socket.Peer(); }

    SocketLink link;
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    bool failed = false; // after a fatal error the TLS state allows no orderly close
};

TlsConnection::TlsConnection(TcpSocket socket, const std::string& host, std::chrono::milliseconds timeout)
    : state_(std::make_unique<State>(std::move(socket)))
{
    State& state = *state_;
    const auto deadline = Clock::now() + timeout;
    auto fail = [&](const char* what) {
        state.Close();
        throw NetworkError("cannot connect to " + Peer() + ": " + what + ": " +
                           OpenSslReason("no reason given"));
    };
    ERR_clear_error();
    state.context = SSL_CTX_new(TLS_client_method());
    if (state.context == nullptr)
        fail("cannot set up TLS");
    SSL_CTX_set_min_proto_version(state.context, TLS1_2_VERSION);
    SSL_CTX_set_verify(state.context, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(state.context) != 1)
        fail("cannot load the trusted certificates");
    state.ssl = SSL_new(state.context);
    BIO* const bio = state.ssl != nullptr ? BIO_new(TlsSocketIo::Method()) : nullptr;
    if (bio == nullptr)
        fail("cannot set up TLS");
    BIO_set_data(bio, &state.link);
    SSL_set_bio(state.ssl, bio, bio);
    if (IsIpAddress(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(state.ssl), host.c_str()) != 1)
            fail("cannot check the server's address");
    } else {
        // The alternative names decide, as browsers have it: a certificate that names its host only as
        // the subject's common name is refused.
        SSL_set_hostflags(state.ssl,
                          X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
        // SSL_set_tlsext_host_name, spelled out: the macro casts in the old style.
        const long sni = SSL_ctrl(state.ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                                  const_cast<char*>(host.c_str()));
        if (sni != 1 || SSL_set1_host(state.ssl, host.c_str()) != 1)
            fail("cannot check the server's name");
    }

    for (;;) {
        ERR_clear_error();
        const int result = SSL_connect(state.ssl);
        if (result == 1)
            return;
        const int error = SSL_get_error(state.ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            const long verification = SSL_get_verify_result(state.ssl);
            state.failed = true;
            if (verification != X509_V_OK) {
                state.Close();
                throw NetworkError("cannot connect to " + Peer() +
                                   ": the server's certificate is not trusted: " +
                                   X509_verify_cert_error_string(verification));
            }
            try {
                state.RaiseFailure(error, "cannot connect to " + Peer() + ": the TLS handshake failed");
            } catch (...) { // close what was opened, then let the failure go on
                state.Close();
                throw;
            }
        }
        if (!state.link.socket.Wait(error == SSL_ERROR_WANT_READ, TimeLeft(deadline, timeout))) {
            state.Close();
            throw NetworkTimeoutError("cannot connect to " + Peer() +
                                      ": the TLS handshake took longer than " +
                                      std::to_string(timeout.count()) + " ms");
        }
    }
}

TlsConnection::~TlsConnection() = default;

bool TlsConnection::IsOpen() const
{
    return state_->link.socket.IsOpen();
}

const std::string& TlsConnection::Peer() const
{
    return state_->Peer();
}

void TlsConnection::State::Close()
{
    if (ssl != nullptr) {
        // A polite close where the state allows one; nothing waits for the peer's answer.
        if (!failed && link.socket.IsOpen())
            SSL_shutdown(ssl);
        SSL_free(ssl);
        ssl = nullptr;
    }
    if (context != nullptr) {
        SSL_CTX_free(context);
        context = nullptr;
    }
    link.socket.Close();
    ERR_clear_error();
}

void TlsConnection::State::RaiseFailure(int error, const std::string& failure)
{
    failed = true;
    const int systemError = link.lastSystemError;
    const bool cutShort =
        error == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    if (cutShort || (error == SSL_ERROR_SYSCALL && posix::IsConnectionEnd(systemError))) {
        link.socket.Close();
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

void TlsConnection::State::WaitOrRaise(int result, const std::string& failure,
                                       std::chrono::milliseconds timeout)
{
    const int error = SSL_get_error(ssl, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
        RaiseFailure(error, failure);
    if (!link.socket.Wait(error == SSL_ERROR_WANT_READ, timeout))
        throw NetworkTimeoutError(failure + ": nothing moved for " + std::to_string(timeout.count()) + " ms");
}

void TlsConnection::WriteAll(std::string_view bytes, std::chrono::milliseconds timeout)
{
    State& state = *state_;
    if (state.ssl == nullptr)
        throw NetworkError("cannot send to " + Peer() + ": the connection is closed");
    while (!bytes.empty()) {
        ERR_clear_error();
        std::size_t written = 0;
        const int result = SSL_write_ex(state.ssl, bytes.data(), bytes.size(), &written);
        if (result == 1) {
            bytes.remove_prefix(written);
            continue;
        }
        state.WaitOrRaise(result, "cannot send to " + Peer(), timeout);
    }
}

std::size_t TlsConnection::Read(char* buffer, std::size_t size, std::chrono::milliseconds timeout)
{
    State& state = *state_;
    if (state.ssl == nullptr)
        throw NetworkError("cannot read from " + Peer() + ": the connection is closed");
    for (;;) {
        ERR_clear_error();
        std::size_t got = 0;
        const int result = SSL_read_ex(state.ssl, buffer, size, &got);
        if (result == 1)
            return got;
        if (SSL_get_error(state.ssl, result) == SSL_ERROR_ZERO_RETURN)
            return 0;
        state.WaitOrRaise(result, "cannot read from " + Peer(), timeout);
    }
}

bool TlsConnection::WaitReadable(std::chrono::milliseconds timeout)
{
    State& state = *state_;
    if (state.ssl == nullptr)
        return true;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (SSL_pending(state.ssl) > 0)
            return true;
        // Bytes on the socket may be only TLS housekeeping (a session ticket): look for data itself.
        ERR_clear_error();
        char byte = 0;
        std::size_t got = 0;
        const int result = SSL_peek_ex(state.ssl, &byte, 1, &got);
        if (result == 1)
            return true;
        const int error = SSL_get_error(state.ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            return true; // the end or a failure: a read would not block, and reports it
        if (!state.link.socket.Wait(error == SSL_ERROR_WANT_READ, TimeLeft(deadline, timeout)))
            return false;
    }
}

bool TlsConnection::PeerHasClosed()
{
    State& state = *state_;
    if (state.ssl == nullptr || !state.link.socket.IsOpen())
        return true;
    if (SSL_pending(state.ssl) > 0 || !state.link.socket.Wait(true, std::chrono::milliseconds(0)))
        return false;
    ERR_clear_error();
    char byte = 0;
    std::size_t got = 0;
    const int result = SSL_peek_ex(state.ssl, &byte, 1, &got);
    if (result == 1)
        return false;
    const int error = SSL_get_error(state.ssl, result);
    ERR_clear_error();
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
        return false;
    state.failed = error != SSL_ERROR_ZERO_RETURN;
    return true;
}

} // namespace morvel
