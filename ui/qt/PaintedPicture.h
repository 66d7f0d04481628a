#pragma once

#include "ui/ScreenPicture.h"

#include <QObject>

class QWidget;

namespace morvel {

class Label;
class ProgressBar;

// Watches the paints of the parts that change during a run and reports them to a ScreenPicture.
class PaintedPicture : public QObject
{
  public:
    PaintedPicture(QWidget& statusArea, Label& statusLine, Label& downloadLine, ProgressBar& bar,
                   QWidget& button);

    // The picture the parts would paint now.
    WindowPicture Current() const;
    const ScreenPicture& Screen() const { return screen_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& statusArea_;
    Label& statusLine_;
    Label& downloadLine_;
    ProgressBar& bar_;
    QWidget& button_;
    ScreenPicture screen_;
};

} // namespace morvel
