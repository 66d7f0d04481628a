#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QWidget>

#include <ostream>

class QWidget;

namespace morvel {
class Tclntact;
}

namespace morvel::test {

// What the screen shows of the window: each control as it was when last painted, the title and the
// pointer as they are (the window system shows those at once).
struct Picture
{
    QString Title;
    QString Line1;   // Label1
    QString Line2;   // Label2; empty when not on screen
    double Bar = -1; // the bar's fill, 0 .. 1; -1 when not on screen
    bool ButtonEnabled = true;
    bool Busy = false; // the busy pointer

    bool operator==(const Picture&) const = default;
};
void PrintTo(const Picture& picture, std::ostream* out);

// Watches the paint events of the window's controls: counts them and keeps the picture they left.
class ScreenLog : public QObject
{
  public:
    explicit ScreenLog(Tclntact& window);

    Picture Shown() const;
    int Paints(const QWidget& control) const { return paints_.value(static_cast<const QObject*>(&control)); }
    void ResetCounts() { paints_.clear(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Tclntact& window_;
    Picture shown_;
    QHash<const QObject*, int> paints_;
};

} // namespace morvel::test
