// Shows the Win32 window for the picture in the README: as it first shows, then, once the start timer
// fires, a fake download that fills the bar slowly. No network and no files are touched.
#include "app/win32/RunApplication.h"
#include "ui/CreateForm.h"
#include "ui/WindowLayout.h"

#include <windows.h>

#include <thread>

namespace {

// In place of the window's own start timer, which would run the real update.
void CALLBACK FakeDownload(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    morvel::Tclntact& window = *morvel::clntact;
    morvel::HttpClient& http = window.Http;
    window.SetBarMax(100);
    window.SetBarPosition(0);
    window.ShowDownloadLine();
    window.ShowBar();
    window.SetCaption("Quendal General Web 3.1.");
    window.HttpConnected(http);
    window.HttpWorkBegin(http, 327680);
    for (std::int64_t count = 32768; count <= 327680; count += 32768) {
        window.HttpWork(http, count);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    window.Close();
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return morvel::RunApplication(GetCommandLineW(), [](int argc, const char* const* argv) {
        auto window = morvel::CreateForm(morvel::clntact, argc, argv);
        window->DisableStartTimer();
        SetTimer(nullptr, 0, morvel::layout::StartDelayMs, &FakeDownload);
        return window;
    });
}
