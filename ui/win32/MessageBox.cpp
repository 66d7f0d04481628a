#include "ui/win32/MessageBox.h"

#include "platform/win32/SystemText.h"
#include "ui/win32/Application.h"

#include <windows.h>

#include <commctrl.h>
#include <uxtheme.h>

namespace morvel {
namespace {

using TaskDialogIndirectCall = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Only the version 6 common controls, which the program's manifest asks for, offer the task dialog; it
// is looked up rather than linked so that the program still starts where they are missing.
TaskDialogIndirectCall TaskDialogWhereOffered()
{
    if (!IsAppThemed())
        return nullptr;
    HMODULE controls = GetModuleHandleW(L"comctl32.dll");
    if (controls == nullptr)
        return nullptr;
    return reinterpret_cast<TaskDialogIndirectCall>(
        reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")));
}

} // namespace

void ShowMessageBox(const std::string& text)
{
    const std::wstring caption = win32::Widen(Application::Instance().Title);
    const std::wstring content = win32::Widen(text);
    HWND owner = GetActiveWindow();
    if (TaskDialogIndirectCall taskDialog = TaskDialogWhereOffered()) {
        TASKDIALOG_BUTTON ok{IDOK, L"OK"};
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof(config);
        config.hwndParent = owner;
        config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
        config.pszWindowTitle = caption.c_str();
        config.pszContent = content.c_str();
        config.cButtons = 1;
        config.pButtons = &ok;
        config.nDefaultButton = IDOK;
        if (SUCCEEDED(taskDialog(&config, nullptr, nullptr, nullptr)))
            return;
    }
    MessageBoxW(owner, content.c_str(), caption.c_str(), MB_OK | MB_TASKMODAL);
}

void ShowErrorBox(const std::string& text)
{
    MessageBoxW(GetActiveWindow(), win32::Widen(text).c_str(),
                win32::Widen(Application::Instance().Title).c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

} // namespace morvel
