// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Answers every message box the program opens while a test runs: records
// its title, text and icon and presses OK, so that no modal box can hold a
// test up.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <string>
#include <vector>

namespace brelisko::testing {

class ModalBoxes : public QObject {
public:
    struct Box {
        std::string title; // UTF-8
        std::string text;
        QMessageBox::Icon icon;
    };

    ModalBoxes();
    const std::vector<Box>& Seen() const { return seen_; }
    void Forget() { seen_.clear(); }

private:
    void AnswerOpenBox();

    QTimer poll_;
    std::vector<Box> seen_;
    QPointer<QMessageBox> answered_;
};

} // namespace brelisko::testing
