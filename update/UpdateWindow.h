#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace morvel {

// Where a forced repaint reaches.
enum class RepaintArea {
    Window,     // the whole window
    StatusArea, // both lines and the bar
};

// The main window, as the update run and the window's own handlers of the client's events work it. Each
// toolkit's window implements it; tests use fakes. The window's fixed texts are its own: the run says
// what happened, and the window picks the words.
class UpdateWindow
{
  public:
    virtual ~UpdateWindow() = default;

    virtual void DisableStartTimer() = 0;
    // The caption the window bears once the update has begun.
    virtual void ShowUpdateCaption() = 0;
    // The modal message boxes; each returns once the user has dismissed it.
    virtual void ShowNoArguments() = 0;  // the program was given nothing to update
    virtual void ShowSetUpFailure() = 0; // the download could not be set up
    // A try of the download failed and try number tryNumber of tries follows after a wait: the status line
    // says so and the bar stays as it stood.
    virtual void ShowRetrying(int tryNumber, int tries) = 0;
    // The download goes on from byte from of the file, which an earlier try or run fetched.
    virtual void ShowResuming(std::int64_t from) = 0;
    // Requests the end of the application; returns at once.
    virtual void Close() = 0;
    // How long the window pauses after each body read it is told of, a failed one too: the run counts
    // it among its waits.
    virtual std::chrono::milliseconds PauseAfterEachBody() const { return {}; }

    // Texts are UTF-8.
    virtual void SetStatusLine(const std::string& text) = 0;   // the connection line, at the top
    virtual void SetDownloadLine(const std::string& text) = 0; // the line below it
    virtual void ShowDownloadLine() = 0;
    virtual void ShowBar() = 0;
    virtual void HideBar() = 0;
    virtual void SetBarMax(std::int64_t max) = 0;
    virtual void SetBarPosition(std::int64_t position) = 0;
    virtual void SetButtonEnabled(bool enabled) = 0; // the close button
    virtual void SetBusyPointer(bool busy) = 0;
    // Brings area, and whatever else in the window is marked, to the screen at once, but only where a
    // pixel would change.
    virtual void RepaintChanges(RepaintArea area) = 0;
};

} // namespace morvel
