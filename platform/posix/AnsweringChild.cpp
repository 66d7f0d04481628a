#include "platform/posix/AnsweringChild.h"

#include "platform/Waits.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace morvel::posix {

namespace {

constexpr std::size_t kMessageLimit = 64 * 1024;
constexpr std::chrono::milliseconds kNoLimit{-1};

using FileStatus = struct stat;

// A message on the socket: its length in four bytes, most significant first, then its bytes; an answer
// has a byte before them, 1 when it is one and 0 when the question raised.

bool SendAll(int socket, const std::string& bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t count = ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

enum class Receipt {
    Whole,
    Ended,    // the other end closed or failed first
    TimedOut, // the deadline passed first
};

Receipt ReceiveAll(int socket, std::string& bytes, std::size_t count,
                   std::chrono::steady_clock::time_point deadline, std::chrono::milliseconds timeout)
{
    bytes.resize(count);
    for (std::size_t got = 0; got < count;) {
        pollfd ready{socket, POLLIN, 0};
        const int polled = ::poll(&ready, 1, PollMilliseconds(TimeLeft(deadline, timeout)));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled == 0)
            return Receipt::TimedOut;
        const ssize_t received = polled < 0 ? -1 : ::recv(socket, bytes.data() + got, count - got, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            return Receipt::Ended;
        got += static_cast<std::size_t>(received);
    }
    return Receipt::Whole;
}

std::string LengthOf(std::size_t length)
{
    std::string bytes(4, '\0');
    for (int index = 0; index < 4; ++index)
        bytes[static_cast<std::size_t>(index)] = static_cast<char>((length >> (8 * (3 - index))) & 0xff);
    return bytes;
}

std::size_t ReadLength(const std::string& bytes)
{
    std::size_t length = 0;
    for (const char byte : bytes)
        length = (length << 8) | static_cast<unsigned char>(byte);
    return length;
}

// A message of at most kMessageLimit bytes; Ended for a longer one.
Receipt ReceiveMessage(int socket, std::string& message, std::chrono::steady_clock::time_point deadline,
                       std::chrono::milliseconds timeout)
{
    std::string length;
    Receipt receipt = ReceiveAll(socket, length, 4, deadline, timeout);
    if (receipt != Receipt::Whole)
        return receipt;
    if (ReadLength(length) > kMessageLimit)
        return Receipt::Ended;
    return ReceiveAll(socket, message, ReadLength(length), deadline, timeout);
}

// In the child, first thing: it ends with this process, and holds none of the files, folders and
// connections it was forked with but its socket. A file it held open would keep this process's lock on it
// (flock) and, once renamed into place as the new program, could not be started (ETXTBSY); a connection
// would not close when this process closes it. Pipes and event descriptors stay: libraries of this
// process may still hold their numbers, and write to them.
void LetGoOfInherited(pid_t parent, int socket)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        ::_exit(1);
    std::vector<int> inherited;
    if (DIR* open = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(open)) {
            const int descriptor = std::atoi(entry->d_name);
            FileStatus status{};
            if (descriptor > STDERR_FILENO && descriptor != socket && descriptor != ::dirfd(open) &&
                ::fstat(descriptor, &status) == 0 &&
                (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode) || S_ISSOCK(status.st_mode)))
                inherited.push_back(descriptor);
        }
        ::closedir(open);
    }
    for (const int descriptor : inherited)
        ::close(descriptor);
}

// In the child: answers until the parent closes its end, then ends. Never returns.
[[noreturn]] void AnswerUntilClosed(const AnsweringChild::SetUp& setUp, pid_t parent, int socket)
{
    LetGoOfInherited(parent, socket);
    const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nothing >= 0) {
        ::dup2(nothing, STDOUT_FILENO);
        ::dup2(nothing, STDERR_FILENO);
    }
    try {
        AnsweringChild::State answer = setUp();
        const auto never = std::chrono::steady_clock::now();
        std::string question;
        while (ReceiveMessage(socket, question, never, kNoLimit) == Receipt::Whole) {
            std::string reply;
            try {
                const std::string text = answer(question);
                reply = text.size() <= kMessageLimit ? std::string(1, '\1') + LengthOf(text.size()) + text
                                                     : std::string(1, '\0') + LengthOf(0);
            } catch (...) { // deliberate: a question that raises gets no answer, and the next one is asked
                reply = std::string(1, '\0') + LengthOf(0);
            }
            if (!SendAll(socket, reply))
                break;
        }
    } catch (...) { // deliberate: whatever the set-up or the end raises, the child ends without an answer
        ::_exit(1);
    }
    ::_exit(0);
}

} // namespace

AnsweringChild::AnsweringChild(SetUp setUp) : setUp_(std::move(setUp)) {}

AnsweringChild::~AnsweringChild()
{
    End();
}

void AnsweringChild::Start()
{
    started_ = true;
    // Close-on-exec: a program the child starts does not hold the socket open past the child's end.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        AnswerUntilClosed(setUp_, parent, ends[1]);
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return;
    }
    child_ = child;
    socket_ = ends[0];
}

void AnsweringChild::End()
{
    if (child_ < 0)
        return;
    ::close(socket_);
    ::kill(child_, SIGKILL);
    while (::waitpid(child_, nullptr, 0) < 0 && errno == EINTR) {
    }
    child_ = -1;
    socket_ = -1;
}

ChildAnswer AnsweringChild::Ask(const std::string& question, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!started_)
        Start();
    if (child_ < 0 || question.size() > kMessageLimit)
        return {};
    ChildAnswer answer;
    std::string kind;
    Receipt receipt =
        SendAll(socket_, LengthOf(question.size()) + question) ? Receipt::Whole : Receipt::Ended;
    if (receipt == Receipt::Whole)
        receipt = ReceiveAll(socket_, kind, 1, deadline, timeout);
    if (receipt == Receipt::Whole)
        receipt = ReceiveMessage(socket_, answer.Text, deadline, timeout);
    if (receipt == Receipt::Whole && kind == "\1") {
        answer.Result = ChildAnswer::Outcome::Answered;
        return answer;
    }
    answer.Text.clear();
    if (receipt == Receipt::TimedOut) {
        answer.Result = ChildAnswer::Outcome::TimedOut;
        End();
    } else if (receipt == Receipt::Ended) {
        End();
    }
    return answer;
}

} // namespace morvel::posix
