// Shows the Win32 window for the picture in the README: as it first shows, then, once the start timer
// fires, a fake download that fills the bar slowly. No network and no files are touched.
#include "app/win32/RunApplication.h"
#include "ui/WindowLayout.h"
#include "update/UpdateSequence.h"

#include <windows.h>

#include <memory>
#include <thread>

namespace {

morvel::MainWindow* shownWindow = nullptr;

// In place of the window's own start timer, which would run the real update.
void CALLBACK FakeDownload(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    morvel::MainWindow& window = *shownWindow;
    morvel::PrepareDisplay(window);
    window.OnConnected();
    window.OnResponseBytesBegin(327680);
    for (std::int64_t count = 32768; count <= 327680; count += 32768) {
        window.OnResponseBytesRead(count);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    window.Close();
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return morvel::RunApplication(GetCommandLineW(), [](int argc, const char* const* argv) {
        auto window = std::make_unique<morvel::MainWindow>(argc, argv);
        shownWindow = window.get();
        window->DisableStartTimer();
        SetTimer(nullptr, 0, morvel::layout::StartDelayMs, &FakeDownload);
        return window;
    });
}
