// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The "Загрузчик" tab: the download actions' tool bar, the download folder
// with its choose button, and the download list lvTasks. It holds the task
// list, turns the search tab's ticked rows into tasks, refreshes them on
// Timer1 and carries out the actions on the selected task. Owned by the main
// window's tab control; UI thread.

#include "Tasks.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QLineEdit;
class QPushButton;
class QTimer;
class QToolBar;

namespace brelisko {

class DownloadActions;
class ImageList;
class ListView;
struct MainState;
class TaskListView;

class DownloadsTab : public QWidget {
public:
    // `lvAudio` is the search tab's result list; Timer1 and panel 0 of the
    // status bar are the main window's; the folder dialog belongs to the
    // window that `folderDialogOwner` gives at the moment of the click.
    DownloadsTab(QWidget* parent, MainState& state, const ImageList& imgsAll, const DownloadActions& actions,
        ListView& lvAudio, QTimer& Timer1, std::function<void(const std::string&)> setStatusText,
        std::function<QWidget*()> folderDialogOwner);
    ~DownloadsTab() override;

    QToolBar* ActionToolBar2;
    QLineEdit* folder_edit;
    QPushButton* btSelDir;
    ListView* lvTasks;

    TTasks& Tasks() { return *tasks_; }

    // Told after the refresh that found every task of the batch stopped,
    // once each time it ends: the refresh that finds it also stops Timer1.
    std::function<void()> OnBatchEnd;

    void QueueCheckedRows();
    void acStartAllDownloadsExecute();
    void Timer1Timer();
    void btSelDirClick();
    void acPauseExecute();
    void acResumeExecute();
    void acAbortExecute();
    void lvTasksChange();
    // The download folder, as the folder dialog gives it; an empty one
    // changes nothing.
    void SetFolder(const QString& folder);

private:
    void SetActionStates(bool pause, bool resume, bool abort);

    MainState& state_;
    const DownloadActions& actions_;
    ListView& lvAudio_;
    std::function<QWidget*()> folderDialogOwner_;
    std::unique_ptr<TaskListView> view_;
    std::unique_ptr<TTasks> tasks_;
};

} // namespace brelisko
