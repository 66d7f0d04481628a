// The form in which the Windows tests send their scripts to the Linux host: what goes out comes back the
// same, however the connection cuts it, and what is broken is refused with a reason.
#include "tests/support/ScriptWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace morvel::test {
namespace {

using namespace std::chrono_literals;

// Reads messages from bytes handed out at most `piece` at a time.
MessageReader ReaderOf(const std::string& bytes, std::size_t piece)
{
    // The position is shared because std::function may copy the lambda; every copy must go on from
    // the same byte.
    auto at = std::make_shared<std::size_t>(0);
    return MessageReader([bytes, piece, at](char* buffer, std::size_t size) {
        // Once all bytes are handed out this is 0, which the reader takes as the end of the
        // connection.
        const std::size_t count = std::min({size, piece, bytes.size() - *at});
        std::memcpy(buffer, bytes.data() + *at, count);
        *at += count;
        return count;
    });
}

TEST(ScriptWire, AScriptComesBackAsItWasSentHoweverTheBytesArrive)
{
    // Picks what a careless form would lose: a newline, digits and a NUL within the bytes (hence
    // the explicit length of 6), a count past 32 bits, a response with no steps, and empty Send
    // steps.
    const std::vector<ScriptedResponse> script = {
        ScriptedResponse()
            .Send("HTTP/1.1 200 OK\r\n\r\n")
            .SendInPieces(std::string("12\n3\0x", 6), 2, 7ms)
            .SendRepeated("block", 1LL << 40)
            .Pause(250ms)
            .Close(),
        ScriptedResponse(),
        ScriptedResponse("").Reset(),
        ScriptedResponse("").Cut(),
    };
    // Three fields stand before the script, one empty and one with a newline in it, so the script
    // begins at index 3.
    WireMessage sent{"serve", "", "key\nfile"};
    AppendScript(sent, script);
    // A second message follows directly, to show that the reader stops exactly at the first one's
    // end.
    const std::string bytes = EncodeMessage(sent) + EncodeMessage({"stop", "8080"});
    // Pieces of 1 split every size line of more than one digit from its newline; the whole length
    // puts both messages in the buffer at once.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, bytes.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        auto reader = ReaderOf(bytes, piece);
        const auto first = reader.Next();
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->at(2), "key\nfile");
        std::size_t at = 3;
        const auto back = ScriptFrom(*first, at);
        EXPECT_EQ(at, first->size());
        ASSERT_EQ(back.size(), script.size());
        for (std::size_t r = 0; r < script.size(); ++r) {
            ASSERT_EQ(back[r].Steps().size(), script[r].Steps().size());
            for (std::size_t s = 0; s < script[r].Steps().size(); ++s) {
                const auto& want = script[r].Steps()[s];
                const auto& got = back[r].Steps()[s];
                EXPECT_EQ(got.Kind, want.Kind);
                EXPECT_EQ(got.Bytes, want.Bytes);
                EXPECT_EQ(got.Times, want.Times);
                EXPECT_EQ(got.PieceSize, want.PieceSize);
                EXPECT_EQ(got.Wait, want.Wait);
            }
        }
        EXPECT_EQ(reader.Next(), (WireMessage{"stop", "8080"}));
        EXPECT_EQ(reader.Next(), std::nullopt);
    }
}

TEST(ScriptWire, RefusesBrokenMessagesAndScripts)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* says;
    };
    // The first five break the framing and raise in Next; the last three are whole messages whose
    // script is wrong and raise in ScriptFrom. In "fewer steps than said", 2 steps are claimed but
    // 5 fields remain, enough for one. In "script ends early", the first of 2 responses has 0
    // steps and the second has no step count.
    const Case cases[] = {
        {"ends within a field", "2\n3\nabc5\nab", "ended within a message"},
        {"ends before a field's size", "2\n3\nabc", "ended within a message"},
        {"count not a number", "x\n", "field count is no number"},
        {"count far past the fields", "99999999999999\n1\na", "ended within a message"},
        {"size negative", "1\n-1\n", "field's size is negative"},
        {"unknown step kind", EncodeMessage({"1", "1", "trickle", "", "1", "0", "0"}), "no step kind"},
        {"fewer steps than said", EncodeMessage({"1", "2", "send", "", "1", "0", "0"}), "fewer steps"},
        {"script ends early", EncodeMessage({"2", "0"}), "ends early"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = ReaderOf(c.bytes, 1);
        try {
            const auto message = reader.Next();
            ASSERT_TRUE(message.has_value());
            std::size_t at = 0;
            ScriptFrom(*message, at);
            // Reached only when neither the reader nor ScriptFrom raised.
            ADD_FAILURE() << "taken";
        } catch (const std::runtime_error& error) {
            // Looks for the reason too, so that a case refused on other grounds than its own does
            // not pass.
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

} // namespace
} // namespace morvel::test
