#pragma once

#include <cstddef>
#include <string>

namespace morvel::posix {

// What the last script JavaScriptCore evaluated in this process came to: libproxy's configuration-script
// module runs FindProxyForURL there, and libproxy does not pass its answer on as it was. It drops each
// entry of a kind it does not know ("HTTPS host:port", a malformed one) and, once none is left, answers
// direct://, as for DIRECT; it gives nothing at all for an answer that is not text. This process defines
// JSEvaluateScript and exports it, so that the module, loaded later in libproxy's child, calls this one
// first, which calls JavaScriptCore's own and keeps what the evaluation came to.
struct ScriptAnswer
{
    enum class Outcome {
        NoScript, // nothing was evaluated since ForgetScriptAnswer
        Text,     // Text holds the answer
        TooLong,  // text longer than kLongestScriptAnswer
        NotText,  // a value other than a string
        Raised,   // the evaluation raised
    };
    Outcome Result = Outcome::NoScript;
    std::string Text;
};

// The longest answer read: a list of proxies' addresses needs no more.
constexpr std::size_t kLongestScriptAnswer = 16 * 1024;

void ForgetScriptAnswer();
ScriptAnswer LastScriptAnswer();

} // namespace morvel::posix
