#include "platform/TlsConnection.h"

#include "platform/IpAddressText.h"
#include "platform/Waits.h"

#include "platform/NetworkError.h"
#include "platform/posix/SystemErrors.h"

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

// How much one read from the socket may take when reading ahead: a few records' worth.
constexpr std::size_t kReadAheadBytes = 128 * 1024;

// The most recent reason OpenSSL queued, or fallback when it queued none.
std::string OpenSslReason(const char* fallback)
{
    const unsigned long code = ERR_peek_last_error();
    if (code == 0)
        return fallback;
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : fallback;
}

// The socket under the TLS layer, and the system error that failed one of its calls, for the message. A
// call that only has to wait (EAGAIN, EINTR) is no failure and leaves it as it was: a later failure of
// TLS itself must not be told as "Resource temporarily unavailable".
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
        if (errno == EAGAIN || errno == EINTR)
            BIO_set_retry_write(bio);
        else
            link.lastSystemError = errno;
        return -1;
    }

    static int Read(BIO* bio, char* data, int size)
    {
        BIO_clear_retry_flags(bio);
        SocketLink& link = Link(bio);
        const ssize_t got = ::recv(link.socket.NativeHandle(), data, static_cast<std::size_t>(size), 0);
        if (got >= 0)
            return static_cast<int>(got);
        if (errno == EAGAIN || errno == EINTR)
            BIO_set_retry_read(bio);
        else
            link.lastSystemError = errno;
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

// Notes a server's request to renegotiate (a TLS 1.2 HelloRequest) among the messages OpenSSL reads.
void WatchForRenegotiation(int writing, int, int contentType, const void* bytes, std::size_t size, SSL*,
                           void* asked)
{
    if (writing == 0 && contentType == SSL3_RT_HANDSHAKE && size > 0 &&
        *static_cast<const unsigned char*>(bytes) == SSL3_MT_HELLO_REQUEST)
        *static_cast<bool*>(asked) = true;
}

} // namespace

struct TlsConnection::State
{
    explicit State(TcpSocket connected) { link.socket = std::move(connected); }
    ~State() { Close(); }

    // Waits as a TLS call that returned result asks, until deadline at most; raises, with failure
    // leading the message, for every other outcome, and NetworkTimeoutError saying that idle for
    // timeout once the deadline has passed.
    void WaitOrRaise(int result, const std::string& failure, Clock::time_point deadline,
                     std::chrono::milliseconds timeout, const char* idle);
    // Raises NetworkError when the server has asked to renegotiate, which OpenSSL refuses by itself
    // with a warning alert and then carries on as if nothing had been asked.
    void RaiseIfRenegotiationAsked(const std::string& failure);
    // Raises for a TLS call that failed with error, failure leading the message: a reset or an end
    // without the TLS close as ConnectionResetError, the socket's failure or one of TLS after the
    // handshake as ConnectionLostError, one of TLS in the handshake as NetworkError.
    [[noreturn]] void RaiseFailure(int error, const std::string& failure);
    void Close();
    const std::string& Peer() const { return link.socket.Peer(); }

    SocketLink link;
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    bool failed = false;      // after a fatal error the TLS state allows no orderly close
    bool established = false; // the handshake held: the server is verified and agreed to the terms
    bool renegotiationAsked = false;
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
    // A renegotiation would run a second handshake inside a read, beyond its deadline, and brings the
    // client nothing; TLS 1.3 has none.
    SSL_CTX_set_options(state.context, SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_verify(state.context, SSL_VERIFY_PEER, nullptr);
    // Read ahead: each read from the socket takes what has come, several records at once, where without
    // it every record costs two reads (its header, then its body).
    SSL_CTX_set_read_ahead(state.context, 1);
    SSL_CTX_set_default_read_buffer_len(state.context, kReadAheadBytes);
    if (SSL_CTX_set_default_verify_paths(state.context) != 1)
        fail("cannot load the trusted certificates");
    state.ssl = SSL_new(state.context);
    BIO* const bio = state.ssl != nullptr ? BIO_new(TlsSocketIo::Method()) : nullptr;
    if (bio == nullptr)
        fail("cannot set up TLS");
    BIO_set_data(bio, &state.link);
    SSL_set_bio(state.ssl, bio, bio);
    SSL_set_msg_callback(state.ssl, WatchForRenegotiation);
    SSL_set_msg_callback_arg(state.ssl, &state.renegotiationAsked);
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
        if (result == 1) {
            state.established = true;
            return;
        }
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
    // The socket's failure is the network's, in the handshake or after it.
    if (error == SSL_ERROR_SYSCALL && systemError != 0)
        throw ConnectionLostError(failure + ": " + std::strerror(systemError));
    if (error == SSL_ERROR_SYSCALL)
        throw ConnectionResetError(failure + ": the connection ended without the TLS close");
    // In the handshake a failure of TLS is a refusal, which the next try would meet again; once it has
    // held, one (a damaged record, a failed decryption) is the connection breaking.
    const std::string reason = failure + ": TLS error: " + OpenSslReason("no reason given");
    if (established)
        throw ConnectionLostError(reason);
    throw NetworkError(reason);
}

void TlsConnection::State::WaitOrRaise(int result, const std::string& failure, Clock::time_point deadline,
                                       std::chrono::milliseconds timeout, const char* idle)
{
    const int error = SSL_get_error(ssl, result);
    RaiseIfRenegotiationAsked(failure);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
        RaiseFailure(error, failure);
    // Once the deadline has passed, bytes that keep coming without data (a part of a record, a key
    // update) no longer buy another round.
    const bool late = timeout.count() >= 0 && Clock::now() >= deadline;
    if (late || !link.socket.Wait(error == SSL_ERROR_WANT_READ, TimeLeft(deadline, timeout)))
        throw NetworkTimeoutError(failure + ": " + idle + " " + std::to_string(timeout.count()) + " ms");
}

void TlsConnection::State::RaiseIfRenegotiationAsked(const std::string& failure)
{
    if (!renegotiationAsked)
        return;
    failed = true;
    throw NetworkError(failure + ": the server asked to renegotiate TLS, which is refused");
}

void TlsConnection::WriteAll(std::string_view bytes, std::chrono::milliseconds timeout)
{
    State& state = *state_;
    if (state.ssl == nullptr)
        throw NetworkError("cannot send to " + Peer() + ": the connection is closed");
    const auto deadline = Clock::now() + timeout;
    while (!bytes.empty()) {
        ERR_clear_error();
        std::size_t written = 0;
        const int result = SSL_write_ex(state.ssl, bytes.data(), bytes.size(), &written);
        if (result == 1) {
            bytes.remove_prefix(written);
            continue;
        }
        state.WaitOrRaise(result, "cannot send to " + Peer(), deadline, timeout, "it took nothing for");
    }
}

std::size_t TlsConnection::Read(char* buffer, std::size_t size, std::chrono::milliseconds timeout)
{
    State& state = *state_;
    if (state.ssl == nullptr)
        throw NetworkError("cannot read from " + Peer() + ": the connection is closed");
    const std::string failure = "cannot read from " + Peer();
    state.RaiseIfRenegotiationAsked(failure);
    // One deadline for the whole read: the records' parts and the housekeeping that come before the
    // data all count against it, as they would against the plain socket's one wait.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        ERR_clear_error();
        std::size_t got = 0;
        int result = SSL_read_ex(state.ssl, buffer, size, &got);
        // A read gives one record at most: the records already read ahead fill the rest of the buffer,
        // without waiting for more.
        std::size_t filled = result == 1 ? got : 0;
        while (result == 1 && filled < size && SSL_has_pending(state.ssl) == 1) {
            ERR_clear_error();
            if (SSL_read_ex(state.ssl, buffer + filled, size - filled, &got) != 1)
                break; // a part of a record, the end or a failure: the next read meets it
            filled += got;
        }
        state.RaiseIfRenegotiationAsked(failure); // even with data, which may have followed the request
        if (result == 1)
            return filled;
        if (SSL_get_error(state.ssl, result) == SSL_ERROR_ZERO_RETURN)
            return 0;
        state.WaitOrRaise(result, failure, deadline, timeout, "nothing came for");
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
        if ((error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) || state.renegotiationAsked)
            return true; // the end or a failure: a read would not block, and reports it
        if ((timeout.count() >= 0 && Clock::now() >= deadline) ||
            !state.link.socket.Wait(error == SSL_ERROR_WANT_READ, TimeLeft(deadline, timeout)))
            return false;
    }
}

bool TlsConnection::PeerHasClosed()
{
    State& state = *state_;
    if (state.ssl == nullptr || !state.link.socket.IsOpen())
        return true;
    // Bytes read ahead may hold the peer's close while the socket is empty.
    if (SSL_pending(state.ssl) > 0 ||
        (SSL_has_pending(state.ssl) != 1 && !state.link.socket.Wait(true, std::chrono::milliseconds(0))))
        return false;
    ERR_clear_error();
    char byte = 0;
    std::size_t got = 0;
    const int result = SSL_peek_ex(state.ssl, &byte, 1, &got);
    if (result == 1)
        return false;
    const int error = SSL_get_error(state.ssl, result);
    ERR_clear_error();
    if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) && !state.renegotiationAsked)
        return false;
    state.failed = error != SSL_ERROR_ZERO_RETURN || state.renegotiationAsked;
    return true;
}

} // namespace morvel
