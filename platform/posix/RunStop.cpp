#include "platform/RunStop.h"

#include "platform/Waits.h"
#include "platform/posix/StopNotice.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace morvel {
namespace {

// The signals that ask a program to end and that it may end cleanly on: a service stopped or a session
// ending (SIGTERM), Ctrl+C (SIGINT), the terminal gone (SIGHUP).
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler may touch nothing but these: a lock-free atomic and a write to a pipe.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> stopSignal{0};
int notice[2] = {-1, -1};

extern "C" void NoteStopSignal(int signal)
{
    const int saved = errno;
    int none = 0;
    // The first request is the one told; the notice is written once, and never read, so that every
    // later wait sees it.
    if (stopSignal.compare_exchange_strong(none, signal)) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(notice[1], &byte, 1);
    } else if (signal == SIGINT) {
        // Ctrl+C once more: the person will not wait for the clean end (a host name lookup under way, say),
        // and the program ends at once, as a kill at any instant leaves the program file whole.
        ::signal(SIGINT, SIG_DFL);
        ::raise(SIGINT);
    }
    errno = saved;
}

std::string SignalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

} // namespace

namespace posix {

int StopNoticeFile()
{
    return notice[0];
}

} // namespace posix

void WatchForStopRequests()
{
    if (notice[0] >= 0)
        return;
    if (::pipe2(notice, O_CLOEXEC | O_NONBLOCK) != 0) {
        notice[0] = notice[1] = -1;
        return;
    }
    struct sigaction stop = {};
    stop.sa_handler = NoteStopSignal;
    // The waits see the notice on the pipe; every other call carries on as if nothing had come.
    stop.sa_flags = SA_RESTART;
    sigemptyset(&stop.sa_mask);
    for (const int signal : kStopSignals)
        sigaddset(&stop.sa_mask, signal);
    for (const int signal : kStopSignals) {
        struct sigaction before = {};
        if (::sigaction(signal, nullptr, &before) != 0)
            continue;
        // A signal the caller had the program ignore (nohup, a job started in the background) stays
        // ignored.
        if (before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &stop, nullptr);
    }
}

std::optional<StopRequest> StopRequested()
{
    const int signal = stopSignal.load();
    if (signal == 0)
        return std::nullopt;
    return StopRequest{SignalName(signal), 128 + signal};
}

void RaiseIfStopRequested()
{
    if (std::optional<StopRequest> request = StopRequested())
        throw RunInterrupted(std::move(*request));
}

void PauseUnlessStopped(std::chrono::milliseconds wait)
{
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        RaiseIfStopRequested();
        const std::chrono::milliseconds left = TimeLeft(deadline, wait);
        if (left.count() <= 0)
            return;
        pollfd stop{notice[0], POLLIN, 0};
        ::poll(&stop, 1, PollMilliseconds(left));
    }
}

void ForgetStopRequest()
{
    char bytes[16];
    while (notice[0] >= 0 && ::read(notice[0], bytes, sizeof bytes) > 0) {
    }
    stopSignal.store(0);
}

} // namespace morvel
