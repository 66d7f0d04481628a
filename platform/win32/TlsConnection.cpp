#include "platform/TlsConnection.h"
#include "platform/Waits.h"

#include "platform/IpAddressText.h"
#include "platform/NetworkError.h"
#include "platform/win32/CertificateCheck.h"
#include "platform/win32/SystemText.h"

#include <winsock2.h>
#define SCHANNEL_USE_BLACKLISTS
#include <subauth.h>
// After subauth.h, whose UNICODE_STRING the TLS parameters use.
#include <schannel.h>
#include <security.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace morvel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                  ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                                  ISC_REQ_MANUAL_CRED_VALIDATION;
// The certificate is checked here, after the handshake, against the store and the host; SChannel's own
// automatic check would stop the handshake with a reason that says less.
constexpr DWORD kCredentialFlags =
    SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
constexpr DWORD kAllowedProtocols = SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT;
constexpr DWORD kOldProtocols =
    SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;
// A handshake message after the handshake (a TLS 1.3 key update) needs no answer from the server; found
// by a look that may not wait (PeerHasClosed), it has this long to be whole.
constexpr std::chrono::milliseconds kPostHandshakeTimeout(10000);
// The content type of a TLS 1.2 record that carries an alert, the TLS close among them.
constexpr unsigned char kAlertRecord = 0x15;
// The largest TLS record with its header and trailer, read from the socket at a time.
constexpr std::size_t kReceiveChunk = 16 * 1024 + 512;

std::string StatusText(SECURITY_STATUS status)
{
    return win32::ErrorText(static_cast<unsigned long>(status));
}

// Client credentials that allow TLS 1.2 and later only. SCH_CREDENTIALS, which TLS 1.3 needs, came with
// Windows 10 1809; older systems take only SCHANNEL_CRED, and there TLS 1.2.
CredHandle AcquireCredentials(const std::string& peer)
{
    CredHandle credentials{};
    TimeStamp expiry{};
    TLS_PARAMETERS parameters{};
    parameters.grbitDisabledProtocols = ~kAllowedProtocols;
    SCH_CREDENTIALS modern{};
    modern.dwVersion = SCH_CREDENTIALS_VERSION;
    modern.dwFlags = kCredentialFlags;
    modern.cTlsParameters = 1;
    modern.pTlsParameters = &parameters;
    wchar_t package[] = UNISP_NAME_W;
    if (AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &modern, nullptr, nullptr,
                                  &credentials, &expiry) == SEC_E_OK)
        return credentials;
    SCHANNEL_CRED older{};
    older.dwVersion = SCHANNEL_CRED_VERSION;
    older.dwFlags = kCredentialFlags;
    older.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
    const SECURITY_STATUS status = AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr,
                                                             &older, nullptr, nullptr, &credentials, &expiry);
    if (status != SEC_E_OK)
        throw NetworkError("cannot connect to " + peer + ": cannot set up TLS: " + StatusText(status));
    return credentials;
}

} // namespace

struct TlsConnection::State
{
    explicit State(TcpSocket connected) : socket(std::move(connected)) {}
    ~State() { Close(); }

    // Runs InitializeSecurityContextW until it is done, feeding it what the server sends: the handshake,
    // or a later handshake message (a TLS 1.3 session ticket or key update) left in received. Waits
    // until deadline at most, then raises NetworkTimeoutError with failure and timedOut.
    void Negotiate(const std::string& failure, Clock::time_point deadline, std::chrono::milliseconds timeout,
                   const std::string& timedOut);
    // Decrypts the first whole record in received. False when no whole record is there; otherwise the
    // record's data is in plain, or ended or broken is set. A handshake message that follows it may
    // wait for its rest until deadline.
    bool DecryptRecord(Clock::time_point deadline, std::chrono::milliseconds timeout);
    // Waits at most timeout for more bytes from the socket and appends them to received; false when none
    // came in time. The end of the connection or its failure sets broken.
    bool Receive(std::chrono::milliseconds timeout);
    void Send(const SecBuffer& token, std::chrono::milliseconds timeout);
    void Close();

    TcpSocket socket;
    std::wstring target; // the name sent as SNI and bound to the context; empty for an address
    CredHandle credentials{};
    CtxtHandle context{};
    bool haveCredentials = false;
    bool haveContext = false;
    bool established = false;
    bool tls13 = false; // whose handshake messages after the handshake are housekeeping, not renegotiation
    SecPkgContext_StreamSizes sizes{};
    std::string received;      // bytes from the socket not yet decrypted: the start of a record
    std::string plain;         // decrypted data not yet read
    bool ended = false;        // the server sent the TLS close
    std::exception_ptr broken; // the failure the next read raises, once plain is empty
};

void TlsConnection::State::Send(const SecBuffer& token, std::chrono::milliseconds timeout)
{
    if (token.pvBuffer == nullptr || token.cbBuffer == 0)
        return;
    const std::string_view bytes(static_cast<const char*>(token.pvBuffer), token.cbBuffer);
    try {
        socket.WriteAll(bytes, timeout);
    } catch (...) { // the buffer SChannel allocated is freed on every path; the failure goes on
        FreeContextBuffer(token.pvBuffer);
        throw;
    }
    FreeContextBuffer(token.pvBuffer);
}

bool TlsConnection::State::Receive(std::chrono::milliseconds timeout)
{
    if (!socket.Wait(true, timeout))
        return false;
    char chunk[kReceiveChunk];
    std::size_t got = 0;
    try {
        got = socket.Read(chunk, sizeof chunk, std::chrono::milliseconds(0));
    } catch (const NetworkTimeoutError&) { // readiness without bytes: the caller waits again
        return true;
    } catch (const NetworkError&) { // kept for the read that comes to it
        broken = std::current_exception();
        return true;
    }
    if (got == 0) {
        socket.Close();
        broken = std::make_exception_ptr(ConnectionResetError(
            "cannot read from " + socket.Peer() + ": the connection ended without the TLS close"));
        return true;
    }
    received.append(chunk, got);
    return true;
}

void TlsConnection::State::Negotiate(const std::string& failure, Clock::time_point deadline,
                                     std::chrono::milliseconds timeout, const std::string& timedOut)
{
    bool needInput = haveContext && received.empty();
    for (;;) {
        if (needInput) {
            if (!Receive(TimeLeft(deadline, timeout)))
                throw NetworkTimeoutError(failure + ": " + timedOut);
            if (broken)
                std::rethrow_exception(broken);
        }
        SecBuffer input[2] = {{static_cast<unsigned long>(received.size()), SECBUFFER_TOKEN, received.data()},
                              {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inputs{SECBUFFER_VERSION, 2, input};
        SecBuffer output[1] = {{0, SECBUFFER_TOKEN, nullptr}};
        SecBufferDesc outputs{SECBUFFER_VERSION, 1, output};
        unsigned long attributes = 0;
        const SECURITY_STATUS status = InitializeSecurityContextW(
            &credentials, haveContext ? &context : nullptr, target.empty() ? nullptr : target.data(),
            kContextRequest, 0, 0, haveContext ? &inputs : nullptr, 0, &context, &outputs, &attributes,
            nullptr);
        const bool first = !haveContext;
        haveContext = haveContext || status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK ||
                      status == SEC_E_INCOMPLETE_MESSAGE;
        // A failure's alert is sent as well, so that the server learns why.
        Send(output[0], TimeLeft(deadline, timeout));
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            needInput = true;
            continue;
        }
        if (!first) {
            if (input[1].BufferType == SECBUFFER_EXTRA && input[1].cbBuffer > 0)
                received.erase(0, received.size() - input[1].cbBuffer);
            else
                received.clear();
        }
        if (status == SEC_E_OK)
            return;
        if (status == SEC_I_CONTINUE_NEEDED || status == SEC_I_INCOMPLETE_CREDENTIALS) {
            needInput = received.empty() && status == SEC_I_CONTINUE_NEEDED;
            continue;
        }
        // In the handshake a failure is TLS refusing, which the next try would meet again; in the
        // housekeeping after it, the connection breaking.
        const std::string reason = failure + ": the TLS handshake failed: " + StatusText(status);
        if (established)
            throw ConnectionLostError(reason);
        throw NetworkError(reason);
    }
}

bool TlsConnection::State::DecryptRecord(Clock::time_point deadline, std::chrono::milliseconds timeout)
{
    if (received.empty() || broken || ended)
        return false;
    SecBuffer buffers[4] = {{static_cast<unsigned long>(received.size()), SECBUFFER_DATA, received.data()},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr},
                            {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
    const bool alert = static_cast<unsigned char>(received[0]) == kAlertRecord;
    const std::size_t plainBefore = plain.size();
    const SECURITY_STATUS status = DecryptMessage(&context, &message, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE)
        return false;
    if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED && status != SEC_I_RENEGOTIATE) {
        broken = std::make_exception_ptr(
            ConnectionLostError("cannot read from " + socket.Peer() + ": TLS error: " + StatusText(status)));
        return true;
    }
    // The data and the rest lie inside received, decrypted in place: copy both out before received changes.
    std::string rest;
    for (const SecBuffer& buffer : buffers) {
        if (buffer.BufferType == SECBUFFER_DATA)
            plain.append(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
        else if (buffer.BufferType == SECBUFFER_EXTRA)
            rest.assign(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
    }
    received = std::move(rest);
    // Windows reports the TLS close as SEC_I_CONTEXT_EXPIRED; Wine as an alert record that held no data.
    if (status == SEC_I_CONTEXT_EXPIRED || (alert && plain.size() == plainBefore))
        ended = true;
    const std::string failure = "cannot read from " + socket.Peer();
    // Before TLS 1.3 this is the server asking for a second handshake, which would run inside a read and
    // brings the client nothing; from TLS 1.3 on, housekeeping (a session ticket, a key update) that
    // SChannel hands back to be fed in, within the read's own deadline.
    if (status == SEC_I_RENEGOTIATE && !tls13) {
        broken = std::make_exception_ptr(
            NetworkError(failure + ": the server asked to renegotiate TLS, which is refused"));
    } else if (status == SEC_I_RENEGOTIATE) {
        try {
            Negotiate(failure, deadline, timeout,
                      "nothing came for " + std::to_string(timeout.count()) + " ms");
        } catch (const NetworkError&) { // kept for the read that comes to it
            broken = std::current_exception();
        }
    }
    return true;
}

void TlsConnection::State::Close()
{
    if (established && !broken && !ended && socket.IsOpen()) {
        // The TLS close, sent without waiting for the server's answer; a courtesy that may fail.
        DWORD shutdown = SCHANNEL_SHUTDOWN;
        SecBuffer control{sizeof shutdown, SECBUFFER_TOKEN, &shutdown};
        SecBufferDesc controls{SECBUFFER_VERSION, 1, &control};
        if (ApplyControlToken(&context, &controls) == SEC_E_OK) {
            SecBuffer output[1] = {{0, SECBUFFER_TOKEN, nullptr}};
            SecBufferDesc outputs{SECBUFFER_VERSION, 1, output};
            unsigned long attributes = 0;
            InitializeSecurityContextW(&credentials, &context, nullptr, kContextRequest, 0, 0, nullptr, 0,
                                       nullptr, &outputs, &attributes, nullptr);
            try {
                Send(output[0], std::chrono::milliseconds(0));
            } catch (const NetworkError&) { // the connection goes anyway
            }
        }
    }
    established = false;
    if (haveContext)
        DeleteSecurityContext(&context);
    if (haveCredentials)
        FreeCredentialsHandle(&credentials);
    haveContext = haveCredentials = false;
    socket.Close();
}

TlsConnection::TlsConnection(TcpSocket socket, const std::string& host, std::chrono::milliseconds timeout)
    : state_(std::make_unique<State>(std::move(socket)))
{
    State& state = *state_;
    const std::string failure = "cannot connect to " + Peer();
    // An address is never sent as SNI; it is checked against the certificate's IP entries instead.
    if (!IsIpAddress(host))
        state.target = win32::Widen(host);
    state.credentials = AcquireCredentials(Peer());
    state.haveCredentials = true;
    state.Negotiate(failure, Clock::now() + timeout, timeout,
                    "the TLS handshake took longer than " + std::to_string(timeout.count()) + " ms");

    SecPkgContext_ConnectionInfo connection{};
    SECURITY_STATUS status =
        QueryContextAttributesW(&state.context, SECPKG_ATTR_CONNECTION_INFO, &connection);
    if (status != SEC_E_OK || (connection.dwProtocol & kOldProtocols) != 0)
        throw NetworkError(failure + ": the TLS handshake failed: the server offers no TLS 1.2 or later");
    state.tls13 = (connection.dwProtocol & SP_PROT_TLS1_3_CLIENT) != 0;
    PCCERT_CONTEXT certificate = nullptr;
    status = QueryContextAttributesW(&state.context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
    if (status != SEC_E_OK || certificate == nullptr)
        throw NetworkError(failure + ": the server sent no certificate");
    const std::string problem = win32::CertificateProblem(certificate, host);
    CertFreeCertificateContext(certificate);
    if (!problem.empty())
        throw NetworkError(failure + ": the server's certificate is not trusted: " + problem);
    status = QueryContextAttributesW(&state.context, SECPKG_ATTR_STREAM_SIZES, &state.sizes);
    if (status != SEC_E_OK)
        throw NetworkError(failure + ": cannot set up TLS: " + StatusText(status));
    state.established = true;
}

TlsConnection::~TlsConnection() = default;

bool TlsConnection::IsOpen() const
{
    return state_->socket.IsOpen();
}

const std::string& TlsConnection::Peer() const
{
    return state_->socket.Peer();
}

void TlsConnection::WriteAll(std::string_view bytes, std::chrono::milliseconds timeout)
{
    State& state = *state_;
    if (!state.established || !state.socket.IsOpen())
        throw NetworkError("cannot send to " + Peer() + ": the connection is closed");
    const SecPkgContext_StreamSizes& sizes = state.sizes;
    const auto deadline = Clock::now() + timeout;
    std::string record;
    while (!bytes.empty()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size(), sizes.cbMaximumMessage);
        record.assign(sizes.cbHeader, '\0');
        record.append(bytes.data(), piece);
        record.append(sizes.cbTrailer, '\0');
        SecBuffer buffers[4] = {
            {sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
            {static_cast<unsigned long>(piece), SECBUFFER_DATA, record.data() + sizes.cbHeader},
            {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes.cbHeader + piece},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = EncryptMessage(&state.context, 0, &message, 0);
        if (status != SEC_E_OK)
            throw ConnectionLostError("cannot send to " + Peer() + ": TLS error: " + StatusText(status));
        try {
            state.socket.WriteAll(std::string_view(record.data(), buffers[0].cbBuffer + buffers[1].cbBuffer +
                                                                      buffers[2].cbBuffer),
                                  TimeLeft(deadline, timeout));
        } catch (const NetworkTimeoutError&) { // the socket's message names what was left, not the time-out
            throw NetworkTimeoutError("cannot send to " + Peer() + ": it took nothing for " +
                                      std::to_string(timeout.count()) + " ms");
        }
        bytes.remove_prefix(piece);
    }
}

std::size_t TlsConnection::Read(char* buffer, std::size_t size, std::chrono::milliseconds timeout)
{
    State& state = *state_;
    if (!state.established)
        throw NetworkError("cannot read from " + Peer() + ": the connection is closed");
    // One deadline for the whole read: the records' parts and the housekeeping that come before the
    // data all count against it, as they would against the plain socket's one wait.
    const auto deadline = Clock::now() + timeout;
    bool looked = false; // at the socket, at least once
    for (;;) {
        if (!state.plain.empty()) {
            const std::size_t given = std::min(size, state.plain.size());
            std::copy_n(state.plain.data(), given, buffer);
            state.plain.erase(0, given);
            return given;
        }
        if (state.ended)
            return 0;
        if (state.broken)
            std::rethrow_exception(state.broken);
        if (state.DecryptRecord(deadline, timeout))
            continue;
        // Once the deadline has passed, bytes that keep coming without data no longer buy another round.
        const bool late = looked && timeout.count() >= 0 && Clock::now() >= deadline;
        looked = true;
        if (late || !state.Receive(TimeLeft(deadline, timeout)))
            throw NetworkTimeoutError("cannot read from " + Peer() + ": nothing came for " +
                                      std::to_string(timeout.count()) + " ms");
    }
}

bool TlsConnection::WaitReadable(std::chrono::milliseconds timeout)
{
    State& state = *state_;
    const auto deadline = Clock::now() + timeout;
    bool looked = false; // at the socket, at least once
    for (;;) {
        // The end or a failure counts too: a read would not block, and reports it.
        if (!state.plain.empty() || state.ended || state.broken || !state.established)
            return true;
        if (state.DecryptRecord(deadline, timeout))
            continue;
        const bool late = looked && timeout.count() >= 0 && Clock::now() >= deadline;
        looked = true;
        if (late || !state.Receive(TimeLeft(deadline, timeout)))
            return false;
    }
}

bool TlsConnection::PeerHasClosed()
{
    State& state = *state_;
    for (;;) {
        if (!state.plain.empty())
            return false;
        if (state.ended || state.broken || !state.established || !state.socket.IsOpen())
            return true;
        if (state.DecryptRecord(Clock::now() + kPostHandshakeTimeout, kPostHandshakeTimeout))
            continue;
        if (!state.Receive(std::chrono::milliseconds(0)))
            return false;
    }
}

} // namespace morvel
