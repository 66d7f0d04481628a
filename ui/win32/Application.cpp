/*
 * Runs the thread's message loop and gives the program one global Application. Construction
 * registers the progress bar's class, so it must precede the creation of the bar, and Instance may
 * be called only while the object lives.
 */
#include "ui/win32/Application.h"

#include "ui/win32/MessageBox.h"
#include "update/FailureText.h"

#include <windows.h>

#include <commctrl.h>

namespace morvel {
namespace {

Application* instance = nullptr;

} // namespace

Application::Application()
{
    INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&classes);
    instance = this;
}

Application::~Application()
{
    instance = nullptr;
}

Application& Application::Instance()
{
    return *instance;
}

void Application::Terminate()
{
    terminated_ = true;
    PostQuitMessage(0);
}

void Application::Run()
{
    MSG message;
    // GetMessageW gives 0 for the quit request and -1 for an error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void Application::ShowException(std::exception_ptr failure)
{
    ShowErrorBox(FailureText(failure));
}

} // namespace morvel
