#include "ui/qt/Application.h"

#include "ui/qt/Glyphs.h"
#include "ui/qt/MessageBox.h"
#include "update/FailureText.h"

#include <QIcon>
#include <QMetaObject>
#include <QPixmap>
#include <QStyle>
#include <QStyleFactory>

namespace morvel {

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // The classic bevelled look, with the white and sky-blue panels painted by the window itself.
    if (QStyle* classic = QStyleFactory::create("Windows")) {
        setStyle(classic);
        setPalette(classic->standardPalette());
    }
    setWindowIcon(QIcon(QPixmap::fromImage(ApplicationIcon())));
    // The program ends by its own request only, never because its last window went away.
    setQuitOnLastWindowClosed(false);
    BoxesCanBeAnswered = platformName() != "offscreen" && platformName() != "minimal";
}

Application& Application::Instance()
{
    return *static_cast<Application*>(QCoreApplication::instance());
}

void Application::Terminate()
{
    terminated_ = true;
    // A quit made before exec() is lost, and quit() can be refused by a window: a queued exit is neither.
    QMetaObject::invokeMethod(
        this, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void Application::ShowException(std::exception_ptr failure)
{
    ShowErrorBox(QString::fromStdString(FailureText(failure)));
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) { // a failure escaping an event handler is shown, and the program goes on
        ShowException(std::current_exception());
        return false;
    }
}

} // namespace morvel
