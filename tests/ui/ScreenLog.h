#pragma once

#include "tests/ui/WindowPixels.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <ostream>

namespace morvel {
class MainWindow;
}

namespace morvel::test {

// What the screen shows of the window: each control as its pixels on screen show it, the title and the
// pointer as they are (the window system shows those at once).
struct Picture
{
    QString Title;
    QString StatusLine;   // StatusLine
    QString DownloadLine; // DownloadLine; empty when not on screen
    double Bar = -1; // the share of the bar's length its drawn fill covers, 0 .. 1; -1 when not on screen
    bool ButtonEnabled = true;
    bool Busy = false; // the busy pointer

    bool operator==(const Picture&) const = default;
};
void PrintTo(const Picture& picture, std::ostream* out);

// Reads what the screen shows of the window from the pixels it holds, and counts the paint events of the
// window's controls.
class ScreenLog : public QObject
{
  public:
    explicit ScreenLog(MainWindow& window);

    Picture Shown() const;
    // The share of its length that the window's bar draws filled at this range and position, measured on
    // a bar of the same size drawn afresh; Shown measures the bar on screen the same way.
    double DrawnFill(std::int64_t max, std::int64_t position) const
    {
        return pixels_.DrawnFill(max, position);
    }
    int Paints(const QWidget& control) const { return paints_.value(static_cast<const QObject*>(&control)); }
    void ResetCounts() { paints_.clear(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    MainWindow& window_;
    WindowPixels pixels_;
    QHash<const QObject*, int> paints_;
};

} // namespace morvel::test
