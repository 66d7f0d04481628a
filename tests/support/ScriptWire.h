#pragma once

#include "tests/support/ScriptedServer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvel::test {

// What the Windows tests and the Linux host that runs their scripted servers say to each other over
// 127.0.0.1: messages of fields, each field any bytes. A message is its field count on a line, then each
// field as its size on a line and its bytes.
using WireMessage = std::vector<std::string>;

std::string EncodeMessage(const WireMessage& message);

// Takes messages from a connection, through receive: it fills at most size bytes and gives how many,
// 0 at the end of the connection.
class MessageReader
{
  public:
    using Receive = std::function<std::size_t(char* buffer, std::size_t size)>;
    explicit MessageReader(Receive receive) : receive_(std::move(receive)) {}

    // The next message; nullopt when the connection ended between messages. Raises std::runtime_error
    // when it ends within one or a message is malformed.
    std::optional<WireMessage> Next();

  private:
    std::string Line();
    std::string Bytes(std::size_t size);
    bool Fill();

    Receive receive_;
    std::string buffer_;
    std::size_t at_ = 0;
};

// A number field and back; the reading raises std::runtime_error naming what when it is no number, and
// CountFrom also when it is negative.
std::string NumberField(std::int64_t number);
std::int64_t NumberFrom(std::string_view field, std::string_view what);
std::size_t CountFrom(std::string_view field, std::string_view what);

// A script as fields appended to a message, and read back from the message at `at`, which it moves past.
void AppendScript(WireMessage& message, const std::vector<ScriptedResponse>& script);
std::vector<ScriptedResponse> ScriptFrom(const WireMessage& message, std::size_t& at);

} // namespace morvel::test
