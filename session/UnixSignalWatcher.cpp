// SPDX-License-Identifier: GPL-3.0-or-later

#include "UnixSignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace brelisko {
namespace {

// The pipe's two ends; one watcher a process.
int pipeEnds[2] = {-1, -1};

} // namespace

UnixSignalWatcher::UnixSignalWatcher(std::initializer_list<int> signals, std::function<void()> onSignal)
    : onSignal_(std::move(onSignal)), signals_(signals)
{
    // The pipe is process-wide because a signal handler receives no object, so a second watcher
    // would overwrite the descriptors of the first.
    if (pipeEnds[0] >= 0)
        throw std::logic_error("one signal watcher a process");
    // Non-blocking on both ends: the read loop below stops once the pipe is drained instead of
    // freezing the event loop, and a write to a full pipe returns at once inside the handler.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot watch for signals");
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (::read(pipeEnds[0], &byte, 1) == 1)
            onSignal_();
    });
    // Installed last, so that the handler finds an open pipe from its first run.
    struct sigaction action { };
    action.sa_handler = &UnixSignalWatcher::Handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : signals)
        ::sigaction(signal, &action, nullptr);
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    // The default actions come back before the pipe closes, so no later signal writes to a closed
    // descriptor.
    for (const int signal : signals_)
        std::signal(signal, SIG_DFL);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    // Lets a later watcher pass the constructor's check.
    pipeEnds[0] = pipeEnds[1] = -1;
}

void UnixSignalWatcher::Handle(int)
{
    // Only what a signal handler may do.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
}

} // namespace brelisko
