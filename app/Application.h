#pragma once

// The Qt application with the program's one error handler: an exception
// that leaves any event handler ends that handler and is shown in an error
// box (the error's text, a closing full stop where it needs one, the title
// "Brelisko", an error icon and OK); the event loop goes on. UI thread.

#include <QApplication>

#include <exception>
#include <functional>
#include <string>

namespace brelisko {

class Application : public QApplication {
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows the error box for the exception being handled.
    static void ShowException(std::exception_ptr error);
};

// The error box's text for an exception: its message (Windows-1251), with
// the full stop rule applied.
std::string ErrorText(std::exception_ptr error);

} // namespace brelisko
