// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Waiting in a test for what arrives through the Qt event loop.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace brelisko::testing {

// Runs the event loop until `done` holds or `ms` pass; whether it held.
inline bool RunUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

inline void RunFor(int ms)
{
    RunUntil([] { return false; }, ms);
}

} // namespace brelisko::testing
