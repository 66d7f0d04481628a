#include "ui/ScreenPicture.h"

namespace morvel {

void ScreenPicture::StatusAreaPainted(bool overHiddenLine2, bool overHiddenBar)
{
    if (overHiddenLine2)
        shown_.Line2.clear();
    if (overHiddenBar)
        shown_.BarFill = -1;
    statusAreaPainted_ = true;
}

void ScreenPicture::Line1Painted(const std::string& text)
{
    shown_.Line1 = text;
    line1Painted_ = true;
}

void ScreenPicture::Line2Painted(const std::string& text)
{
    shown_.Line2 = text;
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
    return statusAreaPainted_ && line1Painted_ && buttonPainted_ && shown_ == picture;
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
