// Shows the Win32 window for the picture in the README: as it first shows, then, once the start timer
// fires, a fake download that fills the bar slowly. No network and no files are touched.
#include "app/win32/RunApplication.h"

#include <windows.h>

#include <thread>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    morvel::WindowServices services;
    services.RunUpdate = [](morvel::Tclntact& window) {
        window.DisableStartTimer();
        window.SetBarMax(100);
        window.SetBarPosition(0);
        window.ShowDownloadLine();
        window.ShowBar();
        window.SetCaption("Quendal General Web 3.1.");
        window.HttpConnected();
        window.HttpWorkBegin(morvel::TWorkMode::wmRead, 327680);
        for (std::int64_t count = 32768; count <= 327680; count += 32768) {
            window.HttpWork(morvel::TWorkMode::wmRead, count);
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        }
        window.Close();
    };
    return morvel::RunApplication(GetCommandLineW(), services);
}
