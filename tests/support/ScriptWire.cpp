/*
 * Turns scripts into flat messages of fields and back, and messages into bytes and back. On the
 * way out AppendScript adds its fields to a message and EncodeMessage frames them by size, so a
 * field may hold newlines or NULs. On the way in MessageReader gathers whole messages from
 * whatever pieces arrive, and ScriptFrom walks the fields with an index that each read moves on.
 * Writer and reader must keep the same order of fields, and broken input raises
 * std::runtime_error.
 */
#include "tests/support/ScriptWire.h"

#include <charconv>
#include <stdexcept>
#include <utility>

namespace morvel::test {

namespace {

using StepKind = ScriptedResponse::StepKind;

// Each kind of step by the name it travels under; a new kind needs its line here.
const std::pair<StepKind, std::string_view> kStepNames[] = {
    {StepKind::Send, "send"},
    {StepKind::Pause, "pause"},
    {StepKind::Close, "close"},
    {StepKind::Cut, "cut"},
    {StepKind::Reset, "reset"},
    {StepKind::TrickleRecord, "trickle-record"},
    {StepKind::KeyUpdate, "key-update"},
    {StepKind::RequestRenegotiation, "request-renegotiation"},
    {StepKind::DamagedRecord, "damaged-record"},
};

// Raises for a kind missing from the table, so a forgotten entry shows at the sender, before
// anything travels.
std::string_view NameOf(StepKind kind)
{
    for (const auto& [known, name] : kStepNames)
        if (known == kind)
            return name;
    throw std::runtime_error("script wire: step kind " + std::to_string(static_cast<int>(kind)) +
                             " has no name in the table of kinds");
}

StepKind KindNamed(std::string_view name)
{
    for (const auto& [kind, known] : kStepNames)
        if (known == name)
            return kind;
    throw std::runtime_error("script wire: no step kind is named \"" + std::string(name) + "\"");
}

// Every read of a script's field goes through here, so a script cut short raises instead of
// reading past the message. The reference points into message and lives no longer than it.
const std::string& FieldAt(const WireMessage& message, std::size_t& at)
{
    if (at >= message.size())
        throw std::runtime_error("script wire: the script ends early");
    return message[at++];
}

// Every field of a step, whatever its kind: the same fields go out and come back.
constexpr std::size_t kStepFields = 5;

// Pushes exactly kStepFields fields, in the order StepFrom takes them. A field added to Step needs
// a line in both and a higher kStepFields, on which ScriptFrom's length check rests.
void AppendStep(WireMessage& message, const ScriptedResponse::Step& step)
{
    message.emplace_back(NameOf(step.Kind));
    message.push_back(step.Bytes);
    message.push_back(NumberField(step.Times));
    message.push_back(NumberField(static_cast<std::int64_t>(step.PieceSize)));
    message.push_back(NumberField(step.Wait.count()));
}

// Each field is read in a statement of its own, because every FieldAt moves at and the order of
// the reads is the order on the wire.
ScriptedResponse::Step StepFrom(const WireMessage& message, std::size_t& at)
{
    ScriptedResponse::Step step;
    step.Kind = KindNamed(FieldAt(message, at));
    step.Bytes = FieldAt(message, at);
    step.Times = NumberFrom(FieldAt(message, at), "a step's times");
    step.PieceSize = CountFrom(FieldAt(message, at), "a step's piece size");
    step.Wait = std::chrono::milliseconds(NumberFrom(FieldAt(message, at), "a step's wait"));
    return step;
}

} // namespace

std::string EncodeMessage(const WireMessage& message)
{
    // The message {"stop", "8080"} becomes "2\n4\nstop4\n8080": no separator follows a field,
    // since its size tells where the next size line starts.
    std::string out = std::to_string(message.size()) + "\n";
    for (const auto& field : message)
        out += std::to_string(field.size()) + "\n" + field;
    return out;
}

std::optional<WireMessage> MessageReader::Next()
{
    // Only here, with nothing buffered before a message's first byte, is the end of the connection
    // an ordinary end; Line and Bytes raise for it.
    if (at_ == buffer_.size() && !Fill())
        return std::nullopt;
    const std::size_t count = CountFrom(Line(), "a message's field count");
    WireMessage message;
    // Fields are added as they arrive and no room is reserved for count, so a huge count with few
    // fields behind it ends at the connection's end, not in a huge allocation.
    for (std::size_t i = 0; i < count; ++i)
        message.push_back(Bytes(CountFrom(Line(), "a field's size")));
    return message;
}

std::string MessageReader::Line()
{
    for (;;) {
        const auto end = buffer_.find('\n', at_);
        if (end != std::string::npos) {
            std::string line = buffer_.substr(at_, end - at_);
            at_ = end + 1;
            return line;
        }
        // Fill moves the unread bytes to the front and sets at_ to 0, so the next search starts
        // again at the line's first byte.
        if (!Fill())
            throw std::runtime_error("script wire: the connection ended within a message");
    }
}

std::string MessageReader::Bytes(std::size_t size)
{
    // at_ never passes the buffer's end, so the subtraction cannot wrap.
    while (buffer_.size() - at_ < size)
        if (!Fill())
            throw std::runtime_error("script wire: the connection ended within a message");
    std::string bytes = buffer_.substr(at_, size);
    at_ += size;
    return bytes;
}

// Reads more into the buffer, first dropping what was taken; false at the end of the connection.
bool MessageReader::Fill()
{
    buffer_.erase(0, at_);
    at_ = 0;
    char block[65536];
    const std::size_t got = receive_(block, sizeof block);
    buffer_.append(block, got);
    return got > 0;
}

std::string NumberField(std::int64_t number)
{
    return std::to_string(number);
}

std::int64_t NumberFrom(std::string_view field, std::string_view what)
{
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
    // from_chars stops at the first character that is no digit, so the end is compared too: "12x"
    // is refused, not read as 12. A number too large for 64 bits comes back as an error.
    if (error != std::errc() || end != field.data() + field.size() || field.empty())
        throw std::runtime_error("script wire: " + std::string(what) + " is no number: \"" +
                                 std::string(field) + "\"");
    return number;
}

std::size_t CountFrom(std::string_view field, std::string_view what)
{
    const std::int64_t number = NumberFrom(field, what);
    if (number < 0)
        throw std::runtime_error("script wire: " + std::string(what) + " is negative: " + std::string(field));
    return static_cast<std::size_t>(number);
}

void AppendScript(WireMessage& message, const std::vector<ScriptedResponse>& script)
{
    message.push_back(NumberField(static_cast<std::int64_t>(script.size())));
    for (const auto& response : script) {
        message.push_back(NumberField(static_cast<std::int64_t>(response.Steps().size())));
        for (const auto& step : response.Steps())
            AppendStep(message, step);
    }
}

std::vector<ScriptedResponse> ScriptFrom(const WireMessage& message, std::size_t& at)
{
    const std::size_t responses = CountFrom(FieldAt(message, at), "a script's length");
    std::vector<ScriptedResponse> script;
    for (std::size_t r = 0; r < responses; ++r) {
        const std::size_t steps = CountFrom(FieldAt(message, at), "a response's step count");
        // Divides what is left instead of multiplying steps, which could overflow. With 7 fields
        // and at now 2, 5 / 5 gives 1, so a claim of 2 steps is refused before any is read.
        if ((message.size() - at) / kStepFields < steps)
            throw std::runtime_error("script wire: a response has fewer steps than it says");
        // Starts with no steps; building it from a string, even an empty one, would put a Send
        // step in front. The reference holds until the next emplace_back.
        ScriptedResponse& response = script.emplace_back();
        for (std::size_t i = 0; i < steps; ++i)
            response.Add(StepFrom(message, at));
    }
    return script;
}

} // namespace morvel::test
