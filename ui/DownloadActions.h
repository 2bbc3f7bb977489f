// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// ActionManager1: the main window's actions. The four download actions sit
// on the downloads tab's tool bar; acSettings (Ctrl+,) sits on the main
// window's banner and opens the settings window; the other three appear on
// no bar and do nothing. Owned by the main window; UI thread.

#include <QAction>

namespace brelisko {

class ImageList;

class DownloadActions {
public:
    DownloadActions(QObject* owner, const ImageList& imgsAll);

    QAction* acStartAllDownloads;
    QAction* acPause;
    QAction* acResume;
    QAction* acAbort;
    QAction* acSettings;
    QAction* acFriends;
    QAction* acGroups;
    QAction* acSearchAs;
};

} // namespace brelisko
