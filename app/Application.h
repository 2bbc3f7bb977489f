// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The Qt application of the program. Its handlers report their own errors
// (ErrorBox.h); an exception that still reaches the event dispatch, from a
// path no handler wraps, is shown in the same error box and the event loop
// goes on. UI thread.

#include <QApplication>

namespace brelisko {

class Application : public QApplication {
public:
    Application(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace brelisko
