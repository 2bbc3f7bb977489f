#include "Application.h"

#include "DisplayFormat.h"
#include "QtText.h"

#include <QMessageBox>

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
        ShowException(std::current_exception());
        return false;
    }
}

std::string ErrorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return ErrorBoxText(e.what());
    } catch (...) {
        return ErrorBoxText("Unknown error");
    }
}

void Application::ShowException(std::exception_ptr error)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Brelisko"), FromWindows1251(ErrorText(error)),
        QMessageBox::Ok, activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

} // namespace brelisko
