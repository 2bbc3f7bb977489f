#include "Application.h"

#include "ErrorBox.h"

namespace brelisko {

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Brelisko"));
    setApplicationDisplayName(QStringLiteral("Brelisko"));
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
