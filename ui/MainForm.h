// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// TMainForm: the program's working window. Created hidden at start-up and
// shown after a successful sign-in; it owns the state its tabs share and
// assembles the three tabs, the banner and the status bar. Closing it ends
// the program. Owned by the application; UI thread.

#include "DownloadActions.h"
#include "ImageList.h"
#include "MainState.h"

#include <QWidget>

#include <array>
#include <memory>
#include <string>

class QLabel;
class QStatusBar;
class QTabWidget;
class QTimer;
class QToolButton;

namespace brelisko {

class DownloadsTab;
class GroupsFriendsTab;
class MprisPlayer;
class PlayerPanelHost;
class SearchTab;
class SiteConnection;

class TMainForm : public QWidget {
public:
    explicit TMainForm(SiteConnection& connection);
    ~TMainForm() override;

    MainState& State() { return *state_; }

    // Fills the groups and friends tab; the sign-in runs it before showing
    // this window.
    void FillGroupsAndFriends();
    // The hidden window that owns the folder-choice dialog.
    void SetFolderDialogOwner(QWidget& owner) { folderDialogOwner_ = &owner; }
    // Replaces the text of a status bar panel (0 or 1).
    void SetStatusText(int panel, const std::string& text);
    // Tells, in panel 0, that a site request the user cancelled has ended.
    void ShowRequestCancelled();
    // Pauses every transferring download and keeps the download list for
    // the next start: what the program does before it ends, however it is
    // told to.
    void KeepDownloads();
    // Keeps the downloads and ends the program.
    void EndProgram();
    // Reads settings.ini anew and has the downloads, the player and the site
    // connection act on it: at start, and after the settings window's OK.
    // The queue size, the speed limit, the tags, the skipping of saved
    // tracks and the file names act on the batch under way; the hosts and
    // the site's limits from the next sign-in (SiteConnection::SetSettings).
    void ApplySettings();

    QLabel* Image3;
    QTabWidget* PageControl1;
    SearchTab* TabSheet1;
    DownloadsTab* TabSheet2;
    GroupsFriendsTab* TabSheet4;
    QToolButton* btSettings;
    QStatusBar* stBar;
    QTimer* Timer1;
    QTimer* Timer2;
    const ImageList imgsAll;
    DownloadActions ActionManager1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate(SiteConnection& connection);
    void FormClose();

    std::unique_ptr<MainState> state_;
    std::array<QLabel*, 2> statusPanels_{};
    PlayerPanelHost* playerHost_ = nullptr;
    MprisPlayer* mpris_ = nullptr;
    QWidget* folderDialogOwner_ = nullptr;
};

} // namespace brelisko
