// SPDX-License-Identifier: GPL-3.0-or-later

#include "BringToFront.h"

#include "SingleInstance.h"

#include <QGuiApplication>
#include <QWidget>
#include <qpa/qplatformnativeinterface.h>

namespace brelisko {
namespace {

// A window manager lets a window take the focus from the one the user works
// in only with the token of the start the user made; Qt reads it when the
// window asks to be activated, each window system its own way.
void PassToken(const ActivationTokens& tokens)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb") && !tokens.startupId.isEmpty()) {
        // Qt's X11 plugin keeps the startup id it started with; this is its
        // way to take a new one, the one QX11Info::setNextStartupId used.
        using SetStartupId = void (*)(const char*);
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        if (native == nullptr)
            return;
        if (auto* set
            = reinterpret_cast<SetStartupId>(native->nativeResourceFunctionForIntegration("setstartupid")))
            set(tokens.startupId.toUtf8().constData());
    } else if (platform.startsWith(QLatin1String("wayland")) && !tokens.activationToken.isEmpty()) {
        // Qt's Wayland plugin takes the token from here when a window asks
        // to be activated.
        qputenv("XDG_ACTIVATION_TOKEN", tokens.activationToken.toUtf8());
    }
}

} // namespace

void BringToFront(QWidget& window, const ActivationTokens& tokens)
{
    PassToken(tokens);
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

void BringProgramToFront(QWidget& mainWindow, QWidget& signInWindow, const ActivationTokens& tokens)
{
    BringToFront(mainWindow.isVisible() ? mainWindow : signInWindow, tokens);
}

} // namespace brelisko
