// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Brings the running program forward when a later start (or the desktop)
// asks for it: its main window once signed in, its sign-in window before.
// The window keeps its size (a maximised one stays so) and takes the focus,
// with the asking start's token where the window system takes one. Free
// functions; UI thread.

class QWidget;

namespace brelisko {

struct ActivationTokens;

void BringToFront(QWidget& window, const ActivationTokens& tokens);

// The window the user means: the main window while it is shown, otherwise
// the sign-in window, which is the program's window until the sign-in.
void BringProgramToFront(QWidget& mainWindow, QWidget& signInWindow, const ActivationTokens& tokens);

} // namespace brelisko
