#include "Application.h"

#include "ErrorBox.h"

namespace brelisko {

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Brelisko"));
    setApplicationDisplayName(QStringLiteral("Brelisko"));
    // The desktop finds the menu entry, and with it the icon, by this name
    // (the Wayland app id); under X11 the window class is the application
    // name, which the entry's StartupWMClass names.
    setDesktopFileName(QStringLiteral(BRELISKO_APP_ID));
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowErrorBox(std::current_exception());
        return false;
    }
}

} // namespace brelisko
