#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace morvel {

// Where a handler asks for a forced repaint.
enum class RepaintArea {
    Window,     // the whole window
    StatusArea, // both lines and the bar
};

// The window operations that the handlers of the client's events use; each window implements them on
// its own toolkit. Texts are UTF-8.
class StatusView
{
  public:
    virtual ~StatusView() = default;

    virtual void SetStatusLine(const std::string& text) = 0;   // the connection line, at the top
    virtual void SetDownloadLine(const std::string& text) = 0; // the line below it
    virtual void HideBar() = 0;
    virtual void SetBarMax(std::int64_t max) = 0;
    virtual void SetBarPosition(std::int64_t position) = 0;
    virtual void SetButtonEnabled(bool enabled) = 0; // the close button
    virtual void SetBusyPointer(bool busy) = 0;
    // Brings area, and whatever else in the window is marked, to the screen at once, but only where a
    // pixel would change.
    virtual void RepaintChanges(RepaintArea area) = 0;
};

// What the window shows at each event of the client. Only the work begin and each report force a
// repaint; the other changes wait for a paint that, during a run, nobody gives.
void ShowConnected(StatusView& view);
void ShowWorkBegin(StatusView& view, std::int64_t expectedResponseBytes);
void ShowWork(StatusView& view, std::int64_t responseBytesRead);
// Sleeps for pause with the full bar on screen before the end texts are set.
void ShowWorkEnd(StatusView& view, std::chrono::milliseconds pause);
void ShowDisconnected(StatusView& view);

} // namespace morvel
