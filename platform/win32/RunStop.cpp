#include "platform/RunStop.h"

#include "platform/Waits.h"

#include <windows.h>

#include <atomic>

namespace morvel {
namespace {

// The status of a run the end of the session stopped: ERROR_SHUTDOWN_IN_PROGRESS, whose system text
// says why.
constexpr int kSessionEndStatus = ERROR_SHUTDOWN_IN_PROGRESS;
// How long the answer to the end of the session waits for the run to end cleanly: the process may be
// ended once it is given. Above the waits for a held file (30 s each) that a replacement may be in.
constexpr DWORD kCleanEndWaitMs = 40000;

std::atomic<bool> stopRequested{false};
HANDLE stopEvent = nullptr; // manual reset, set with the request
HANDLE runThread = nullptr; // the thread of the run, which ends the process when it returns
DWORD runThreadId = 0;

void RequestStop()
{
    if (stopRequested.exchange(true))
        return;
    ::SetEvent(stopEvent);
    // The message loop, where it runs (the start delay, a message box), ends; a run under way finds the
    // request at its next wait or step, and its window's close ends the loop after.
    ::PostThreadMessageW(runThreadId, WM_QUIT, 0, 0);
}

// The system asks each top-level window whether the session may end, then tells it that it does. The
// window of the run cannot answer while its thread runs the update; this one, on a thread of its own,
// takes the question as the end: the run stops at once (a session whose end is then cancelled still
// had its update stopped, which is safe), and the answer to the end waits for the run to be over, since
// the process may be ended as soon as it is given.
LRESULT CALLBACK WatchSession(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        RequestStop();
        return TRUE;
    case WM_ENDSESSION:
        if (wParam != FALSE) {
            RequestStop();
            ::WaitForSingleObject(runThread, kCleanEndWaitMs);
        }
        return 0;
    default:
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
}

DWORD WINAPI RunWatcher(void* madeEvent)
{
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WatchSession;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"MorvelT_actual session watcher";
    ::RegisterClassExW(&windowClass);
    // Top-level and never shown: a message-only window would not be asked.
    const HWND window = ::CreateWindowExW(WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0,
                                          0, nullptr, nullptr, windowClass.hInstance, nullptr);
    ::SetEvent(static_cast<HANDLE>(madeEvent));
    if (window == nullptr)
        return 1;
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0)
        ::DispatchMessageW(&message);
    return 0;
}

} // namespace

void WatchForStopRequests()
{
    if (stopEvent != nullptr)
        return;
    stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent == nullptr || !::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(),
                                                   ::GetCurrentProcess(), &runThread, SYNCHRONIZE, FALSE, 0))
        return;
    runThreadId = ::GetCurrentThreadId();
    const HANDLE made = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (made == nullptr)
        return;
    // The window is up before the run begins, so that no end of the session passes it by.
    if (const HANDLE watcher = ::CreateThread(nullptr, 0, RunWatcher, made, 0, nullptr)) {
        ::WaitForSingleObject(made, INFINITE);
        ::CloseHandle(watcher);
    }
    ::CloseHandle(made);
}

std::optional<StopRequest> StopRequested()
{
    if (!stopRequested.load())
        return std::nullopt;
    return StopRequest{"the end of the session", kSessionEndStatus};
}

void RaiseIfStopRequested()
{
    if (std::optional<StopRequest> request = StopRequested())
        throw RunInterrupted(std::move(*request));
}

void PauseUnlessStopped(std::chrono::milliseconds wait)
{
    RaiseIfStopRequested();
    if (wait.count() <= 0)
        return;
    if (stopEvent == nullptr) {
        ::Sleep(static_cast<DWORD>(PollMilliseconds(wait)));
        return;
    }
    ::WaitForSingleObject(stopEvent, static_cast<DWORD>(PollMilliseconds(wait)));
    RaiseIfStopRequested();
}

void ForgetStopRequest()
{
    stopRequested.store(false);
    if (stopEvent != nullptr)
        ::ResetEvent(stopEvent);
}

} // namespace morvel
