#include "ui/ScreenPicture.h"

namespace morvel {

void ScreenPicture::StatusAreaPainted(bool overHiddenDownloadLine, bool overHiddenBar)
{
    if (overHiddenDownloadLine)
        shown_.DownloadLine.clear();
    if (overHiddenBar)
        shown_.BarFill = -1;
    statusAreaPainted_ = true;
}

void ScreenPicture::StatusLinePainted(const std::string& text)
{
    shown_.StatusLine = text;
    statusLinePainted_ = true;
}

void ScreenPicture::DownloadLinePainted(const std::string& text)
{
    shown_.DownloadLine = text;
}

void ScreenPicture::BarPainted(int fill)
{
    shown_.BarFill = fill;
}

void ScreenPicture::ButtonPainted(bool enabled)
{
    shown_.ButtonEnabled = enabled;
    buttonPainted_ = true;
}

bool ScreenPicture::Shows(const WindowPicture& picture) const
{
    return statusAreaPainted_ && statusLinePainted_ && buttonPainted_ && shown_ == picture;
}

bool ScreenPicture::ShowsAllButTheFill(const WindowPicture& picture) const
{
    WindowPicture sameFill = picture;
    sameFill.BarFill = shown_.BarFill;
    return picture.BarFill >= 0 && shown_.BarFill >= 0 && Shows(sameFill);
}

// Between two progress reports the bar's fill is all that changes, so a body costs at most as many
// repaints as the bar has chunks.
NeededRepaint ScreenPicture::RepaintFor(const WindowPicture& now) const
{
    if (Shows(now))
        return NeededRepaint::Nothing;
    return ShowsAllButTheFill(now) ? NeededRepaint::BarOnly : NeededRepaint::Area;
}

} // namespace morvel
