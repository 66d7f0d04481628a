#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace morvel {

class Label;
class ProgressBar;

// What the parts of the window that change during a run look like: the two status lines, the bar's fill
// and the button's state. Nothing else in the window changes once it is built.
struct WindowPicture
{
    QString Line1;
    QString Line2;    // empty when the line is hidden
    int BarFill = -1; // the bar's filled width in pixels; -1 when the bar is hidden
    bool ButtonEnabled = true;

    bool operator==(const WindowPicture&) const = default;
};

// Follows the paints of those parts, so that a forced repaint that would change no pixel can be left out.
class PaintedPicture : public QObject
{
  public:
    PaintedPicture(QWidget& statusArea, Label& line1, Label& line2, ProgressBar& bar, QWidget& button);

    // The picture the parts would paint now.
    WindowPicture Current() const;
    // Whether the screen shows picture; never before every part has been painted once.
    bool Shows(const WindowPicture& picture) const;
    // The same, whatever the bar's fill.
    bool ShowsAllButTheFill(const WindowPicture& picture) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& statusArea_;
    Label& line1_;
    Label& line2_;
    ProgressBar& bar_;
    QWidget& button_;

    WindowPicture shown_;
    bool statusAreaPainted_ = false;
    bool line1Painted_ = false;
    bool buttonPainted_ = false;
};

} // namespace morvel
