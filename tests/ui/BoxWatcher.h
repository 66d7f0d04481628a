#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

namespace morvel::test {

// What a modal box showed.
struct SeenBox
{
    QString Title;
    QString Text;
    int Icon = 0; // QMessageBox::Icon
    QStringList Buttons;
    QString DefaultButton;
    bool CentredOnScreen = false;
};

// Checks a box the program showed: its title, the text, the icon, one default "OK" button, and its place
// in the middle of the screen.
void ExpectProgramBox(const SeenBox& box, int icon, const QString& text);

// Watches for modal message boxes while the event loop (or a box's own loop) runs, records each one
// and dismisses it with the Escape key. onBox runs while the box is open, before it is dismissed.
// Needs the application object to exist; the watching stops when either goes away.
class BoxWatcher
{
  public:
    explicit BoxWatcher(std::function<void()> onBox = {});
    ~BoxWatcher();
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;

    const std::vector<SeenBox>& Boxes() const { return boxes_; }

  private:
    void Poll();

    std::function<void()> onBox_;
    std::vector<SeenBox> boxes_;
    QPointer<QTimer> timer_;
};

} // namespace morvel::test
