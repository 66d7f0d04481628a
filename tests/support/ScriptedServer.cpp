// What the scripted server is on both systems: its scripts, the replies they are made of, its address.
// Where it runs and how it plays them is each system's own.
#include "tests/support/ScriptedServer.h"

namespace morvel::test {

// Like the other builders, appends one step and returns the same object for chaining. On a
// temporary, the result must be copied within the same expression, as a script's initializer list
// does.
ScriptedResponse& ScriptedResponse::Send(std::string bytes)
{
    steps_.push_back(Step{StepKind::Send, std::move(bytes), 1, 0, {}});
    return *this;
}

ScriptedResponse& ScriptedResponse::SendInPieces(std::string bytes, std::size_t pieceSize,
                                                 std::chrono::milliseconds pause)
{
    steps_.push_back(Step{StepKind::Send, std::move(bytes), 1, pieceSize, pause});
    return *this;
}

ScriptedResponse& ScriptedResponse::SendRepeated(std::string block, std::int64_t times)
{
    // The block is kept once with its count: "block" with times 1000 stands for 5000 bytes but
    // holds 5.
    steps_.push_back(Step{StepKind::Send, std::move(block), times, 0, {}});
    return *this;
}

ScriptedResponse& ScriptedResponse::Pause(std::chrono::milliseconds duration)
{
    steps_.push_back(Step{StepKind::Pause, {}, 1, 0, duration});
    return *this;
}

ScriptedResponse& ScriptedResponse::Close()
{
    steps_.push_back(Step{StepKind::Close, {}, 1, 0, {}});
    return *this;
}

ScriptedResponse& ScriptedResponse::Cut()
{
    steps_.push_back(Step{StepKind::Cut, {}, 1, 0, {}});
    return *this;
}

ScriptedResponse& ScriptedResponse::Reset()
{
    steps_.push_back(Step{StepKind::Reset, {}, 1, 0, {}});
    return *this;
}

ScriptedResponse& ScriptedResponse::TrickleRecord(std::string bytes, std::chrono::milliseconds pause)
{
    // The piece size of 1 records that the bytes go out one at a time, with pause as the step's
    // wait.
    steps_.push_back(Step{StepKind::TrickleRecord, std::move(bytes), 1, 1, pause});
    return *this;
}

ScriptedResponse& ScriptedResponse::KeyUpdates(std::int64_t times, std::chrono::milliseconds pause)
{
    // Here times counts the updates, not writes of Bytes, which stays empty.
    steps_.push_back(Step{StepKind::KeyUpdate, {}, times, 0, pause});
    return *this;
}

ScriptedResponse& ScriptedResponse::RequestRenegotiation()
{
    steps_.push_back(Step{StepKind::RequestRenegotiation, {}, 1, 0, {}});
    return *this;
}

ScriptedResponse& ScriptedResponse::DamagedRecord(std::string bytes)
{
    steps_.push_back(Step{StepKind::DamagedRecord, std::move(bytes), 1, 0, {}});
    return *this;
}

// Takes the step's fields unchanged, so ScriptFrom gets back what was sent without choosing a
// builder for each kind.
ScriptedResponse& ScriptedResponse::Add(Step step)
{
    steps_.push_back(std::move(step));
    return *this;
}

std::string HttpReply(int status, std::string_view reason,
                      const std::vector<std::pair<std::string, std::string>>& headers, std::string_view body)
{
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    for (const auto& [name, value] : headers)
        out += name + ": " + value + "\r\n";
    // The empty line is written even with no headers, for it is what ends the head. Nothing here
    // tells the body's length: the caller gives it in headers, or ends the body by closing the
    // connection.
    out += "\r\n";
    out += body;
    return out;
}

std::string HttpReplyWithLength(int status, std::string_view reason,
                                const std::vector<std::pair<std::string, std::string>>& headers,
                                std::string_view body)
{
    auto all = headers;
    // Goes after the caller's headers and does not look for a Content-Length among them; one given
    // there would be sent as well.
    all.emplace_back("Content-Length", std::to_string(body.size()));
    return HttpReply(status, reason, all, body);
}

std::string ChunkedBody(const std::vector<std::string>& chunks)
{
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    for (const auto& chunk : chunks) {
        std::string size;
        // The remainders give the lowest digit first, so each goes in at the front: for 26 bytes,
        // 26 % 16 gives "a", then 1 makes it "1a".
        for (std::size_t n = chunk.size(); n > 0; n /= 16)
            size.insert(size.begin(), kHex[n % 16]);
        out += size + "\r\n" + chunk + "\r\n";
    }
    // The chunk of size 0 ends the body; with no chunks given it is the whole body.
    out += "0\r\n\r\n";
    return out;
}

std::string ScriptedServer::Url(std::string_view target) const
{
    return (tls_ ? "https://" : "http://") + HostAndPort() + std::string(target);
}

std::string ScriptedServer::HostAndPort() const
{
    return "127.0.0.1:" + std::to_string(Port());
}

} // namespace morvel::test
