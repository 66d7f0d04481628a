#pragma once

#include <QApplication>
#include <QString>

#include <exception>

namespace morvel {

// The application object: its title, the error box for failures nothing else caught, and the end of the
// program as a request that waits in the event queue.
class Application : public QApplication
{
  public:
    // Qt may take options out of argv; callers pass a copy when the arguments must stay as they are.
    Application(int& argc, char** argv);

    static Application& Instance();

    // The caption of every message box and of the error box.
    QString Title;
    // No display could be opened, and the window is drawn offscreen.
    bool NoDisplay = false;
    // Whether a message box can have its click: not on a platform that shows nothing, where a box would
    // wait for ever; the run's record says what it would have said. A test that answers boxes sets it.
    bool BoxesCanBeAnswered = true;

    // Posts the end of the application and returns at once; the event loop ends when it takes the
    // request, also when the request was made before the loop started.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // The error box: modal, the title as caption, the stop icon, one OK button, the failure's text.
    void ShowException(std::exception_ptr failure);

    bool notify(QObject* receiver, QEvent* event) override;

  private:
    bool terminated_ = false;
};

} // namespace morvel
