#pragma once

#include <exception>
#include <string>

namespace morvel {

// The application object on Win32: its title, the message loop, the end of the program as a request
// that waits in the message queue, and the error box for failures nothing else caught.
class Application
{
  public:
    Application();
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    static Application& Instance();

    // The caption of every message box and of the error box (UTF-8).
    std::string Title;
    // Windows always has a desktop to draw on.
    static constexpr bool NoDisplay = false;

    // Posts the end of the application and returns at once; the loop ends when it takes the request,
    // also when the request was made before the loop started.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // Dispatches messages until the end is requested.
    void Run();

    // The error box: modal, the title as caption, the stop icon, one OK button, the failure's text.
    void ShowException(std::exception_ptr failure);

  private:
    bool terminated_ = false;
};

} // namespace morvel
