// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the program's own controls say to a screen reader through Qt's
// accessibility framework: a PictureButton is a button with a press action,
// a SliderFrame a slider with its value, a TProgressIndicator a progress bar
// with its position. Installed once, before the first window; UI thread.

namespace brelisko {

void InstallAccessibleControls();

} // namespace brelisko
