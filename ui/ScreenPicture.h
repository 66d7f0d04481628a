#pragma once

#include <string>

namespace morvel {

// What the parts of the window that change during a run look like: the two status lines, the bar's fill
// and the button's state. Nothing else in the window changes once it is built.
struct WindowPicture
{
    std::string StatusLine;
    std::string DownloadLine; // empty when the line is hidden
    int BarFill = -1;         // the bar's filled width in pixels; -1 when the bar is hidden
    bool ButtonEnabled = true;

    bool operator==(const WindowPicture&) const = default;
};

// The least a forced repaint must paint to bring the window's picture to the screen.
enum class NeededRepaint {
    Nothing, // the screen shows it already
    BarOnly, // only the bar's fill moved
    Area,    // the area the handler names
};

// Follows what the window's paints have put on the screen, as each window reports them, so that a forced
// repaint that would change no pixel can be left out.
class ScreenPicture
{
  public:
    // The status area painted over the place of a hidden line 2 or a hidden bar, or not; a part that is
    // shown paints itself after it.
    void StatusAreaPainted(bool overHiddenDownloadLine, bool overHiddenBar);
    void StatusLinePainted(const std::string& text);
    void DownloadLinePainted(const std::string& text);
    void BarPainted(int fill);
    void ButtonPainted(bool enabled);

    // Whether the screen shows picture; never before every part has been painted once.
    bool Shows(const WindowPicture& picture) const;
    // The same, whatever the bar's fill.
    bool ShowsAllButTheFill(const WindowPicture& picture) const;

    NeededRepaint RepaintFor(const WindowPicture& now) const;

  private:
    WindowPicture shown_;
    bool statusAreaPainted_ = false;
    bool statusLinePainted_ = false;
    bool buttonPainted_ = false;
};

} // namespace morvel
