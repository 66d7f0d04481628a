#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <map>
#include <ostream>
#include <utility>

class QWidget;

namespace morvel {
class MainWindow;
}

namespace morvel::test {

// What the screen shows of the window: each control as it was when last painted, the title and the
// pointer as they are (the window system shows those at once).
struct Picture
{
    QString Title;
    QString StatusLine;   // StatusLine
    QString DownloadLine;   // DownloadLine; empty when not on screen
    double Bar = -1; // the share of the bar's length its drawn fill covers, 0 .. 1; -1 when not on screen
    bool ButtonEnabled = true;
    bool Busy = false; // the busy pointer

    bool operator==(const Picture&) const = default;
};
void PrintTo(const Picture& picture, std::ostream* out);

// Watches the paint events of the window's controls: counts them and keeps the picture they left. The
// bar's part of it is what Qt draws for the range and position the bar had at its last paint.
class ScreenLog : public QObject
{
  public:
    explicit ScreenLog(MainWindow& window);

    Picture Shown() const;
    // The share of its length that the window's bar draws filled at this range and position, measured on
    // a bar of the same size drawn afresh.
    double DrawnFill(std::int64_t max, std::int64_t position) const;
    int Paints(const QWidget& control) const { return paints_.value(static_cast<const QObject*>(&control)); }
    void ResetCounts() { paints_.clear(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    MainWindow& window_;
    Picture shown_;
    std::pair<std::int64_t, std::int64_t> paintedBar_; // range and position at the bar's last paint
    QHash<const QObject*, int> paints_;
    mutable std::map<std::pair<std::int64_t, std::int64_t>, double> drawnFills_;
    mutable int fullPixels_ = -1;
};

} // namespace morvel::test
