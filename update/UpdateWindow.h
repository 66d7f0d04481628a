#pragma once

#include <cstdint>
#include <string>

namespace morvel {

// What the update run asks of the main window. The window implements it; tests use a fake.
class UpdateWindow
{
  public:
    virtual ~UpdateWindow() = default;

    virtual void DisableStartTimer() = 0;
    virtual void SetBarMax(std::int64_t max) = 0;
    virtual void SetBarPosition(std::int64_t position) = 0;
    virtual void ShowDownloadLine() = 0; // the second status line
    virtual void ShowBar() = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    // The modal message box; returns once the user has dismissed it.
    virtual void ShowMessage(const std::string& text) = 0;
    // Requests the end of the application; returns at once.
    virtual void Close() = 0;
};

} // namespace morvel
