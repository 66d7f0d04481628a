#include "platform/posix/AnswerInChild.h"

#include "platform/Waits.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace morvel::posix {

namespace {

constexpr std::size_t kAnswerLimit = 64 * 1024;

// In the child: the answer down the pipe, and the child's end. Never returns.
[[noreturn]] void AnswerAndEnd(const std::function<std::string()>& question, int pipeEnd)
{
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDOUT_FILENO);
        ::dup2(nothing, STDERR_FILENO);
    }
    std::string answer;
    try {
        answer = question();
    } catch (...) { // deliberate: whatever question raises, the child ends without an answer
        ::_exit(1);
    }
    for (std::size_t written = 0; written < answer.size();) {
        const ssize_t count = ::write(pipeEnd, answer.data() + written, answer.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            ::_exit(1);
        written += static_cast<std::size_t>(count);
    }
    ::_exit(0);
}

enum class Reading {
    Closed,   // the child closed its end: its status says whether that is an answer
    TooLong,  // more than kAnswerLimit
    TimedOut, // the deadline passed first
};

// Reads the answer until the child closes its end, it grows too long or the deadline passes.
Reading ReadUntilClosed(int pipeEnd, std::string& answer, std::chrono::steady_clock::time_point deadline,
                        std::chrono::milliseconds timeout)
{
    char buffer[4096];
    for (;;) {
        pollfd ready{pipeEnd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, PollMilliseconds(TimeLeft(deadline, timeout)));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0)
            return Reading::TimedOut;
        const ssize_t count = polled < 0 ? -1 : ::read(pipeEnd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return Reading::Closed; // a pipe that cannot be read too: the child's status tells
        if (answer.size() + static_cast<std::size_t>(count) > kAnswerLimit)
            return Reading::TooLong;
        answer.append(buffer, static_cast<std::size_t>(count));
    }
}

int WaitForEnd(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return status;
}

} // namespace

ChildAnswer AnswerInChild(const std::function<std::string()>& question, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Close-on-exec: a program the question starts does not hold the pipe open past the child's end.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        AnswerAndEnd(question, ends[1]);
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return {};
    }
    ChildAnswer answer;
    const Reading reading = ReadUntilClosed(ends[0], answer.Text, deadline, timeout);
    ::close(ends[0]);
    if (reading != Reading::Closed)
        ::kill(child, SIGKILL);
    const int status = WaitForEnd(child);
    if (reading == Reading::TimedOut)
        answer.Result = ChildAnswer::Outcome::TimedOut;
    else if (reading == Reading::Closed && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        answer.Result = ChildAnswer::Outcome::Answered;
    if (answer.Result != ChildAnswer::Outcome::Answered)
        answer.Text.clear();
    return answer;
}

} // namespace morvel::posix
