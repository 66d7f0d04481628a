#pragma once

#include "tests/support/TlsVersions.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvel::test {

struct ServerCertificate;

// The bytes the server plays for one request, as a list of steps run in order. A response that does
// not end with Close or Reset leaves the connection open, and the server then waits for the next
// request on it.
class ScriptedResponse
{
  public:
    enum class StepKind {
        Send,
        Pause,
        Close,
        Cut,
        Reset,
        TrickleRecord,
        KeyUpdate,
        RequestRenegotiation,
        DamagedRecord
    };
    struct Step
    {
        StepKind Kind = StepKind::Send;
        std::string Bytes;                 // Send, TrickleRecord: what to write
        std::int64_t Times = 1;            // Send: how often Bytes is written in a row; KeyUpdate: how many
        std::size_t PieceSize = 0;         // Send: 0 writes whole, else pieces of this size...
        std::chrono::milliseconds Wait{0}; // ...with this pause between them (and between the bytes of a
                                           // TrickleRecord, the KeyUpdates); Pause: how long
    };

    ScriptedResponse() = default;
    // A response that is these bytes written at once, the connection left open.
    ScriptedResponse(std::string bytes) { Send(std::move(bytes)); } // NOLINT: implicit on purpose

    ScriptedResponse& Send(std::string bytes);
    // Writes bytes in pieces of pieceSize with a pause after each piece but the last.
    ScriptedResponse& SendInPieces(std::string bytes, std::size_t pieceSize, std::chrono::milliseconds pause);
    // Writes block `times` times in a row; a large body without holding it whole.
    ScriptedResponse& SendRepeated(std::string block, std::int64_t times);
    ScriptedResponse& Pause(std::chrono::milliseconds duration);
    // Closes the connection in order (FIN); steps after it are not run.
    ScriptedResponse& Close();
    // Closes the connection (FIN) without the TLS close message, as a server that was stopped does; the
    // same as Close over plain HTTP. Steps after it are not run.
    ScriptedResponse& Cut();
    // Aborts the connection (RST); steps after it are not run.
    ScriptedResponse& Reset();
    // Writes bytes as one TLS record whose wire bytes go out one at a time, pause after each but the
    // last: data that comes whole only after the whole wait (over plain HTTP, the bytes one at a time).
    ScriptedResponse& TrickleRecord(std::string bytes, std::chrono::milliseconds pause);
    // Writes `times` TLS 1.3 key updates, each asking for the client's own, pause between them: TLS
    // housekeeping with no data (nothing over plain HTTP or TLS 1.2).
    ScriptedResponse& KeyUpdates(std::int64_t times, std::chrono::milliseconds pause);
    // Writes a TLS 1.2 request to renegotiate (nothing over plain HTTP or TLS 1.3).
    ScriptedResponse& RequestRenegotiation();
    // Writes bytes as one TLS record whose last byte is changed on the wire, so that it fails the client's
    // check of the record: TLS broken after its handshake (over plain HTTP, the bytes with the last
    // changed).
    ScriptedResponse& DamagedRecord(std::string bytes);
    // Appends a step as it is: a script rebuilt from the form it travels in.
    ScriptedResponse& Add(Step step);

    const std::vector<Step>& Steps() const { return steps_; }

  private:
    std::vector<Step> steps_;
};

// A response head and body, byte for byte: the status line "HTTP/1.1 <status> <reason>", the given
// header lines in order, the empty line, the body. Adds no header of its own.
std::string HttpReply(int status, std::string_view reason,
                      const std::vector<std::pair<std::string, std::string>>& headers = {},
                      std::string_view body = {});
// The same with a Content-Length header for the body added after the given headers.
std::string HttpReplyWithLength(int status, std::string_view reason,
                                const std::vector<std::pair<std::string, std::string>>& headers,
                                std::string_view body);
// A chunked body: each chunk as a hexadecimal size line and its data, then "0" and an empty trailer.
std::string ChunkedBody(const std::vector<std::string>& chunks);

struct RecordedRequest
{
    std::size_t Connection = 0; // index of the connection it came on, in accept order
    std::string Head;           // raw bytes up to and including the empty line
};

// An HTTP server on 127.0.0.1 for tests. Binds port 0 and serves each connection on its own thread;
// the Nth request head received (counted over all connections) is answered by the Nth scripted
// response, and a request beyond the script closes its connection. It reads a whole request head
// before answering, so closing never discards unread request bytes (which would reset the
// connection). The destructor stops the server and closes every connection. On Linux the server runs in
// the test's own process; the Windows tests, under Wine, have it run by the Linux host that started them
// (tests/support/posix/ScriptHost.cpp), and ask it for what it saw.
class ScriptedServer
{
  public:
    explicit ScriptedServer(std::vector<ScriptedResponse> script);
    // The same over TLS with the given certificate; a Close step then sends the TLS close message first.
    ScriptedServer(std::vector<ScriptedResponse> script, const ServerCertificate& certificate,
                   TlsVersions versions = TlsVersions::FromTls12);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::uint16_t Port() const;
    // "http://127.0.0.1:<port>" (https for a TLS server) followed by target, e.g. Url("/dir/file.exe").
    std::string Url(std::string_view target = "/") const;
    // "127.0.0.1:<port>", the Host value a request to this server carries.
    std::string HostAndPort() const;

    std::vector<RecordedRequest> Requests() const;
    // The raw bytes received on each connection, in accept order.
    std::vector<std::string> ConnectionBytes() const;
    std::size_t ConnectionCount() const;
    // Waits until the client has closed connection `index`; false when it has not within timeout.
    bool WaitForClientClose(std::size_t index, std::chrono::milliseconds timeout) const;

  private:
    // The server itself on Linux, the link to it on Windows: each system's file says.
    class Server;
    std::unique_ptr<Server> server_;
    bool tls_ = false;
};

} // namespace morvel::test
