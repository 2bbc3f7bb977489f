// SPDX-License-Identifier: GPL-3.0-or-later

#include "ModalBoxes.h"

#include <QAbstractButton>
#include <QApplication>

namespace brelisko::testing {

// Polls by timer for an active message box, because a modal box's own event loop still lets timers
// fire.
ModalBoxes::ModalBoxes()
{
    poll_.setInterval(5);
    connect(&poll_, &QTimer::timeout, this, [this] { AnswerOpenBox(); });
    poll_.start();
}

void ModalBoxes::AnswerOpenBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || box == answered_)
        return;
    // Noted before the click, so that a later tick finding the same box neither records nor
    // answers it twice.
    answered_ = box;
    seen_.push_back({box->windowTitle().toStdString(), box->text().toStdString(), box->icon()});
    box->button(QMessageBox::Ok)->click();
}

} // namespace brelisko::testing
