#include "tests/ui/ScreenLog.h"

#include "ui/qt/GlyphButton.h"
#include "ui/qt/Label.h"
#include "ui/qt/MainWindow.h"
#include "ui/qt/Panel.h"
#include "ui/qt/ProgressBar.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>

namespace morvel::test {
namespace {

// The pixels of the fill's colour along the middle row of the bar.
int FilledPixels(const ProgressBar& like, std::int64_t max, std::int64_t position)
{
    ProgressBar bar(nullptr);
    bar.setPalette(like.palette());
    bar.resize(like.size());
    bar.SetMax(max);
    bar.SetPosition(position);
    const QImage image = bar.grab().toImage();
    const QRgb fill = like.palette().color(QPalette::Highlight).rgb();
    int filled = 0;
    for (int x = 0; x < image.width(); ++x)
        filled += image.pixel(x, image.height() / 2) == fill;
    return filled;
}

} // namespace

void PrintTo(const Picture& p, std::ostream* out)
{
    *out << "{title \"" << p.Title.toStdString() << "\", status line \"" << p.StatusLine.toStdString()
         << "\", download line \"" << p.DownloadLine.toStdString() << "\", bar " << p.Bar << ", button "
         << (p.ButtonEnabled ? "enabled" : "greyed") << (p.Busy ? ", busy pointer}" : "}");
}

ScreenLog::ScreenLog(MainWindow& window) : window_(window)
{
    for (QWidget* control :
         std::initializer_list<QWidget*>{window.Background, window.CloseButton, window.StatusArea,
                                         window.StatusLine, window.DownloadLine, window.Bar})
        control->installEventFilter(this);
}

Picture ScreenLog::Shown() const
{
    Picture picture = shown_;
    if (picture.Bar >= 0)
        picture.Bar = DrawnFill(paintedBar_.first, paintedBar_.second);
    picture.Title = window_.windowTitle();
    picture.Busy = QGuiApplication::overrideCursor() != nullptr;
    return picture;
}

double ScreenLog::DrawnFill(std::int64_t max, std::int64_t position) const
{
    const auto known = drawnFills_.find({max, position});
    if (known != drawnFills_.end())
        return known->second;
    if (fullPixels_ < 0)
        fullPixels_ = FilledPixels(*window_.Bar, 1, 1);
    const double fill = double(FilledPixels(*window_.Bar, max, position)) / fullPixels_;
    drawnFills_[{max, position}] = fill;
    return fill;
}

bool ScreenLog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Paint)
        return false;
    ++paints_[watched];
    // The status area paints over whatever hidden control it holds; a shown one paints itself after.
    if (watched == window_.StatusArea) {
        if (window_.DownloadLine->isHidden())
            shown_.DownloadLine.clear();
        if (window_.Bar->isHidden())
            shown_.Bar = -1;
    } else if (watched == window_.StatusLine) {
        shown_.StatusLine = window_.StatusLine->Caption();
    } else if (watched == window_.DownloadLine) {
        shown_.DownloadLine = window_.DownloadLine->Caption();
    } else if (watched == window_.Bar) {
        shown_.Bar = 0; // drawn from paintedBar_ when asked
        paintedBar_ = {window_.Bar->Max(), window_.Bar->Position()};
    } else if (watched == window_.CloseButton) {
        shown_.ButtonEnabled = window_.CloseButton->isEnabled();
    }
    return false;
}

} // namespace morvel::test
