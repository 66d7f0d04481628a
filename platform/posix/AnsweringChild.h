#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>

namespace morvel::posix {

// What a question put to an AnsweringChild came to.
struct ChildAnswer
{
    enum class Outcome {
        Answered, // Text holds the answer
        Failed,   // the child could not be started, raised, or has ended
        TimedOut, // the child was still at it when the time-out ran out, and was killed
    };
    Outcome Result = Outcome::Failed;
    std::string Text;
};

// A child forked from this process, at the first question, that answers questions one at a time for as
// long as this object lives, and no longer than this process. It shares nothing with this process once
// forked: what it changes (its environment, signal handlers) stays in it; it lets go of the files, folders
// and connections it was forked with; and a question stuck in a call that cannot be interrupted (a name
// lookup, a server that never answers) is ended by killing the child rather than left running. It writes
// nothing to this process's standard output or error (both are /dev/null there), and ends with _exit, so
// that this process's exit handlers never run twice. The questions and answers are at most 64 KiB. One
// caller at a time, from the thread that asked first: the child ends with that thread.
class AnsweringChild
{
  public:
    // In the child: setUp once, before the first question (what it returns is the child's state, which
    // answer is given and which is destroyed when this object is); then answer for each question. They
    // run in a child of a process that may have threads: they must not wait for anything another thread
    // of this one would release.
    using State = std::function<std::string(const std::string& question)>;
    using SetUp = std::function<State()>;
    explicit AnsweringChild(SetUp setUp);
    ~AnsweringChild(); // kills the child and waits for its end
    AnsweringChild(const AnsweringChild&) = delete;
    AnsweringChild& operator=(const AnsweringChild&) = delete;

    // The child's answer to question within timeout; a child that has run out of time once, or could not
    // be started, answers nothing more. Never raises but std::bad_alloc.
    ChildAnswer Ask(const std::string& question, std::chrono::milliseconds timeout);
    // Forks the child now rather than at the first question, for a caller that knows this process has a
    // single thread at this moment; setUp then runs in the child while this process goes on.
    void StartNow()
    {
        if (!started_)
            Start();
    }

  private:
    void Start();
    void End();

    SetUp setUp_;
    bool started_ = false;
    pid_t child_ = -1;
    int socket_ = -1; // this process's end of the child's socket pair
};

} // namespace morvel::posix
