// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// TForm1: the settings window, without content and never shown. It only
// owns the folder-choice dialog of the downloads tab, so that the main window
// stays usable while that dialog is open. Owned by the application; UI thread.

#include <QWidget>

namespace brelisko {

class TForm1 : public QWidget {
public:
    TForm1();
};

} // namespace brelisko
