#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace morvel::posix {

// What a question put to a child process came to.
struct ChildAnswer
{
    enum class Outcome {
        Answered, // Text holds the answer
        Failed,   // the child raised, or ended without answering
        TimedOut, // the child was still at it when the time-out ran out, and was killed
    };
    Outcome Result = Outcome::Failed;
    std::string Text;
};

// Asks question in a child forked from this process and waits at most timeout for its answer (of at most
// 64 KiB). The child shares nothing with this process once forked: what question changes (the
// environment, signal handlers) stays in the child, and a question stuck in a call that cannot be
// interrupted (a name lookup, a server that never answers) is ended by killing the child rather than left
// running. The child writes nothing to this process's standard output or error (both are /dev/null there),
// and ends with _exit, so this process's exit handlers never run twice. question runs in a child of a
// process that may have threads: it must not wait for anything another thread of this one would release.
// Never raises but std::bad_alloc.
ChildAnswer AnswerInChild(const std::function<std::string()>& question, std::chrono::milliseconds timeout);

} // namespace morvel::posix
