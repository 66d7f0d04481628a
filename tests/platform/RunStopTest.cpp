// The system's request to end the program, as the system gives it (a signal; the end of the session on
// Windows), ends each kind of wait of a run at once with RunInterrupted, however long the wait was to be.
#include "platform/RunStop.h"
#include "platform/TcpSocket.h"
#include "tests/support/LoopbackListener.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

#include <chrono>
#include <functional>
#include <thread>

namespace morvel {
namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
BOOL CALLBACK AskIfOurs(HWND window, LPARAM)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (process == GetCurrentProcessId() && std::wstring(name) == L"MorvelT_actual session watcher") {
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, 0, SMTO_NORMAL, 5000, &answer);
    }
    return TRUE;
}
#endif

// As the system asks: the question of the session's end to this process's top-level windows on Windows,
// SIGTERM elsewhere.
void AskTheSystemsStop()
{
#ifdef _WIN32
    EnumWindows(AskIfOurs, 0);
#else
    ::kill(::getpid(), SIGTERM);
#endif
}

class RunStopTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        WatchForStopRequests();
        ForgetStopRequest();
    }
    void TearDown() override { ForgetStopRequest(); }
};

// Each wait is asked to last 60 s; the request comes from another thread 300 ms in.
TEST_F(RunStopTest, EveryWaitOfARunEndsAtTheRequest)
{
    const test::LoopbackListener live("127.0.0.1", false);
    const test::LoopbackListener dead("127.0.0.1", true);
    struct Case
    {
        const char* name;
        std::function<void()> wait;
    };
    const Case cases[] = {
        {"a read from a server that sends nothing",
         [&] {
             TcpSocket socket;
             socket.Connect({live.Address()}, "live", 10s);
             char byte = 0;
             socket.Read(&byte, 1, 60s);
         }},
        {"a connection that gets no answer",
         [&] {
             TcpSocket socket;
             socket.Connect({dead.Address()}, "dead", 60s);
         }},
        {"the pause between tries", [] { PauseUnlessStopped(60s); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetStopRequest();
        std::thread asker([] {
            std::this_thread::sleep_for(300ms);
            AskTheSystemsStop();
        });
        const auto began = std::chrono::steady_clock::now();
        EXPECT_THROW(c.wait(), RunInterrupted);
        asker.join();
        // Far below the 60 s asked: the wait ended at the request, not at its time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
    }
}

// Once asked, every later wait and step raises at once, and the request says what the record and the
// exit status tell; a look at a socket (a wait of 0, as when a connection is closed) never raises.
TEST_F(RunStopTest, TheRequestStaysAndNamesItself)
{
    EXPECT_FALSE(StopRequested());
    EXPECT_NO_THROW(RaiseIfStopRequested());
    std::thread asker(AskTheSystemsStop);
    asker.join();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!StopRequested() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const std::optional<StopRequest> request = StopRequested();
    ASSERT_TRUE(request);
#ifdef _WIN32
    EXPECT_EQ(request->Cause, "the end of the session");
    EXPECT_EQ(request->Status, ERROR_SHUTDOWN_IN_PROGRESS);
#else
    EXPECT_EQ(request->Cause, "SIGTERM");
    EXPECT_EQ(request->Status, 128 + SIGTERM);
#endif
    EXPECT_THROW(RaiseIfStopRequested(), RunInterrupted);
    EXPECT_THROW(PauseUnlessStopped(0ms), RunInterrupted);

    const test::LoopbackListener live("127.0.0.1", false);
    TcpSocket socket;
    ForgetStopRequest();
    socket.Connect({live.Address()}, "live", 10s);
    AskTheSystemsStop();
    while (!StopRequested() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_NO_THROW(EXPECT_FALSE(socket.PeerHasClosed()));
    char byte = 0;
    EXPECT_THROW(socket.Read(&byte, 1, 60s), RunInterrupted);
}

} // namespace
} // namespace morvel
