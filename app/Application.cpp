// SPDX-License-Identifier: GPL-3.0-or-later

#include "Application.h"

#include "ErrorBox.h"

#include <sys/resource.h>

namespace brelisko {
namespace {

// A batch starts all its downloads together, each with its file and up to
// three connections, so a long batch needs more descriptors than the usual
// soft limit of 1,024. Nothing here waits on select(), so the soft limit can
// go up to the hard one.
void RaiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Brelisko"));
    setApplicationDisplayName(QStringLiteral("Brelisko"));
    // The desktop finds the menu entry, and with it the icon, by this name
    // (the Wayland app id); under X11 the window class is the application
    // name, which the entry's StartupWMClass names.
    setDesktopFileName(QStringLiteral(BRELISKO_APP_ID));
    RaiseOpenFileLimit();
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
