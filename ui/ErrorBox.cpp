// SPDX-License-Identifier: GPL-3.0-or-later

#include "ErrorBox.h"

#include "DisplayFormat.h"
#include "QtText.h"
#include "SiteClient.h"
#include "TaskFile.h"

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

namespace {

// The error's text for the screen. A file's error names its path as the
// file system does, in UTF-8; every other text is Windows-1251.
QString ShownText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TaskFileError& e) {
        return QString::fromStdString(ErrorBoxText(e.what()));
    } catch (...) {
        return FromWindows1251(ErrorText(error));
    }
}

bool Cancelled(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RequestCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void ShowErrorBox(std::exception_ptr error)
{
    // A request the user gave up is no error: the request's runner tells
    // the user it ended.
    if (Cancelled(error))
        return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Brelisko"), ShownText(error), QMessageBox::Ok,
        QApplication::activeWindow());
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

} // namespace brelisko
