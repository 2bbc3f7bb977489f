#include "ErrorBox.h"

#include "DisplayFormat.h"
#include "QtText.h"

#include <QApplication>
#include <QMessageBox>

namespace brelisko {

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

void ShowErrorBox(std::exception_ptr error)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Brelisko"), FromWindows1251(ErrorText(error)),
        QMessageBox::Ok, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

} // namespace brelisko
