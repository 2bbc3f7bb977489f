// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Turns the signals that ask a program to end (SIGTERM from the session or
// `kill`, SIGINT from a terminal, SIGHUP when the terminal goes) into a call
// on the UI thread, so the program can end in order: the signal handler only
// writes a byte to a pipe, whose reading end the event loop watches. Owned
// by start-up for the whole run; UI thread.

#include <QObject>

#include <functional>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace brelisko {

class UnixSignalWatcher : public QObject {
public:
    // `onSignal` runs on the UI thread once for each signal that arrives.
    UnixSignalWatcher(std::initializer_list<int> signals, std::function<void()> onSignal);
    ~UnixSignalWatcher() override;
    UnixSignalWatcher(const UnixSignalWatcher&) = delete;
    UnixSignalWatcher& operator=(const UnixSignalWatcher&) = delete;

private:
    static void Handle(int signal);

    std::function<void()> onSignal_;
    std::vector<int> signals_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace brelisko
