// SPDX-License-Identifier: GPL-3.0-or-later

#include "DownloadsTab.h"

#include "DownloadActions.h"
#include "ErrorBox.h"
#include "ListView.h"
#include "MainState.h"
#include "Pictures.h"
#include "TaskListView.h"
#include "WindowParts.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

namespace brelisko {
namespace {

// Builds the downloads page and ties its buttons to TTasks, which does the transfers, and to
// TaskListView, through which they appear in lvTasks. Starting a batch clears the old tasks,
// copies the ticked rows of the audio list into new ones and starts them; from then on Timer1
// drives progress and the end of the batch. Pause, resume and abort act on the selected row, whose
// number is also the task's index, and then set which actions are enabled.
QToolBar* ActionBar(QWidget* parent, const DownloadActions& actions)
{
    auto* bar = Placed(new QToolBar(parent), "ActionToolBar2", {0, 0, 801, 26});
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(16, 16));
    bar->setMovable(false);
    bar->setFloatable(false);
    // The bar's near-white background and hover colour.
    bar->setStyleSheet(
        QStringLiteral("QToolBar { background: rgb(253, 252, 252); border: none; spacing: 0px; }"
                       "QToolButton:hover { background: rgb(253, 252, 252); }"));
    // The order here is also the keyboard order, since the constructor walks the bar's actions to
    // chain the Tab key.
    bar->addAction(actions.acStartAllDownloads);
    bar->addSeparator();
    bar->addAction(actions.acResume);
    bar->addAction(actions.acPause);
    bar->addAction(actions.acAbort);
    return bar;
}

QIcon FolderIcon()
{
    QIcon icon(pictures::FolderGlyph(true));
    // Given explicitly because Qt would otherwise make its own greyed version of the normal
    // picture.
    icon.addPixmap(pictures::FolderGlyph(false), QIcon::Disabled);
    return icon;
}

} // namespace

DownloadsTab::DownloadsTab(QWidget* parent, MainState& state, const ImageList& imgsAll,
    const DownloadActions& actions, ListView& lvAudio, QTimer& Timer1,
    std::function<void(const std::string&)> setStatusText, std::function<QWidget*()> folderDialogOwner)
    : QWidget(parent)
    , state_(state)
    , actions_(actions)
    , lvAudio_(lvAudio)
    , folderDialogOwner_(std::move(folderDialogOwner))
{
    setObjectName(QStringLiteral("TabSheet2"));
    ActionToolBar2 = ActionBar(this, actions);
    folder_edit = Placed(new QLineEdit(this), "folder_edit", {8, 32, 761, 21});
    // Read-only, so typing cannot make the text differ from the folder in state_.
    folder_edit->setReadOnly(true);
    btSelDir = Placed(new QPushButton(FolderIcon(), QString(), this), "btSelDir", {768, 32, 25, 21});
    // The column widths add up to 781, just inside the list's width of 785.
    lvTasks = Placed(new ListView(this, imgsAll,
                         {{QStringLiteral("Имя файла"), 200}, {QStringLiteral("Размер"), 150},
                             {QStringLiteral("Скорость"), 120}, {QStringLiteral("%"), 200},
                             {QStringLiteral("Осталось времени"), 111}},
                         {.smallImages = true}),
        "lvTasks", {8, 64, 785, 361});
    // Rows as high as the indicators' steps, under a header as high as the
    // first indicator's top, as the indicators were laid out.
    lvTasks->header()->setFixedHeight(TTasks::kFirstTop);
    lvTasks->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(TTasks::kRowStep));

    // The keyboard goes from the folder to the actions to the list.
    folder_edit->setAccessibleName(QStringLiteral("Папка для загрузки"));
    btSelDir->setAccessibleName(QStringLiteral("Выбрать папку"));
    btSelDir->setToolTip(btSelDir->accessibleName());
    // Lets Enter press the button, not only Space.
    btSelDir->setAutoDefault(true);
    lvTasks->setAccessibleName(QStringLiteral("Загрузки"));
    QWidget* previous = btSelDir;
    setTabOrder(folder_edit, btSelDir);
    // Each button is chained after the previous one and separators are skipped, giving folder,
    // folder button, start, resume, pause, abort, list.
    for (QAction* action : ActionToolBar2->actions()) {
        if (QWidget* button = ActionToolBar2->widgetForAction(action); button && !action->isSeparator()) {
            // Tab reaches the button, but clicking it leaves the focus where it was.
            button->setFocusPolicy(Qt::TabFocus);
            setTabOrder(previous, button);
            previous = button;
        }
    }
    setTabOrder(previous, lvTasks);

    // The view comes first because tasks_ is built on it; the destructor ends tasks_ first for the
    // same reason.
    view_ = std::make_unique<TaskListView>(*lvTasks, Timer1, std::move(setStatusText));
    tasks_ = std::make_unique<TTasks>(*view_);

    connect(btSelDir, &QPushButton::clicked, this, Guarded([this] { btSelDirClick(); }));
    // The actions and the timer come from outside the tab. With `this` as the context, Qt drops
    // these connections when the tab is destroyed.
    connect(actions.acStartAllDownloads, &QAction::triggered, this,
        Guarded([this] { acStartAllDownloadsExecute(); }));
    connect(actions.acPause, &QAction::triggered, this, Guarded([this] { acPauseExecute(); }));
    connect(actions.acResume, &QAction::triggered, this, Guarded([this] { acResumeExecute(); }));
    connect(actions.acAbort, &QAction::triggered, this, Guarded([this] { acAbortExecute(); }));
    connect(&Timer1, &QTimer::timeout, this, Guarded([this] { Timer1Timer(); }));
    connect(lvTasks, &QTreeWidget::itemSelectionChanged, this, Guarded([this] { lvTasksChange(); }));
}

DownloadsTab::~DownloadsTab()
{
    // The transfers end and the files close before the list goes.
    tasks_.reset();
}

void DownloadsTab::QueueCheckedRows()
{
    // Every ticked row is read before any file is touched: a row without a
    // URL stops the batch while nothing has changed.
    std::vector<QueuedTrack> tracks;
    for (int row = 0; row < lvAudio_.RowCount(); ++row) {
        if (!lvAudio_.IsChecked(row))
            continue;
        QueuedTrack track;
        track.performer = lvAudio_.Caption(row);
        track.title = lvAudio_.SubItem(row, 0);
        track.duration = lvAudio_.SubItem(row, 1);
        // The list shows no URL; it is looked up by row number, so RowUrls must stay in the same
        // order as the rows of lvAudio.
        track.url = ListItem(state_.RowUrls, row);
        tracks.push_back(std::move(track));
    }
    tasks_->AddTasks(state_.DownloadFolder, tracks);
}

void DownloadsTab::acStartAllDownloadsExecute()
{
    // The old batch goes first, so the new tracks are not added to it. If queueing throws,
    // StartAll is not reached.
    tasks_->ClearTasks();
    QueueCheckedRows();
    tasks_->StartAll();
}

void DownloadsTab::Timer1Timer()
{
    tasks_->UpdateProgress();
    tasks_->AlignIndicators();
    // Asked after UpdateProgress, so the batch is judged by this tick's state. The callback runs
    // on every tick that finds the tasks stopped, not just the first.
    if (tasks_->Stopped() && OnBatchEnd)
        OnBatchEnd();
}

void DownloadsTab::btSelDirClick()
{
    // Modal to the hidden owner only: the main window stays usable while the
    // dialog is open.
    auto* dialog = new QFileDialog(
        folderDialogOwner_ ? folderDialogOwner_() : nullptr, QStringLiteral("Please specify a directory"));
    dialog->setObjectName(QStringLiteral("FolderDialog"));
    // open() below returns at once and the dialog lives on after this method, so it deletes itself
    // when closed, whether or not a folder was chosen.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // value(0) gives an empty string when nothing is selected, and SetFolder ignores that.
    connect(dialog, &QFileDialog::fileSelected, this,
        Guarded([this, dialog] { SetFolder(dialog->selectedFiles().value(0)); }));
    dialog->open();
}

void DownloadsTab::SetFolder(const QString& folder)
{
    // An empty name leaves the earlier folder in force.
    if (folder.isEmpty())
        return;
    // The folder as the file system names it, whatever its letters.
    state_.DownloadFolder = std::filesystem::path(QFile::encodeName(folder).toStdString());
    // The slash is for display only: "/home/me/Music" is stored as it is and shown as
    // "/home/me/Music/".
    folder_edit->setText(folder + QStringLiteral("/"));
}

void DownloadsTab::SetActionStates(bool pause, bool resume, bool abort)
{
    actions_.acPause->setEnabled(pause);
    actions_.acResume->setEnabled(resume);
    actions_.acAbort->setEnabled(abort);
}

void DownloadsTab::acPauseExecute()
{
    const int row = lvTasks->SelectedRow();
    // A negative row means nothing is selected, so neither the tasks nor the buttons change.
    if (row < 0)
        return;
    tasks_->PauseTask(row);
    // Set here directly because pausing does not change the selection, so lvTasksChange is not
    // called to do it.
    SetActionStates(false, true, true);
}

void DownloadsTab::acResumeExecute()
{
    const int row = lvTasks->SelectedRow();
    if (row < 0)
        return;
    tasks_->ResumeTask(row);
    SetActionStates(true, false, true);
}

void DownloadsTab::acAbortExecute()
{
    const int row = lvTasks->SelectedRow();
    if (row < 0)
        return;
    tasks_->AbortTask(row);
    // Nothing more can be done with an aborted task, so all three are disabled, as when such a row
    // is selected.
    SetActionStates(false, false, false);
}

void DownloadsTab::lvTasksChange()
{
    const int row = lvTasks->SelectedRow();
    // A row without a task has no status to ask for: with a Count of 3, only rows 0 to 2 pass.
    if (row < 0 || row >= tasks_->Count)
        return;
    const std::string& status = tasks_->TaskStatus(row);
    // A queued task counts as a running one here, so it can be paused or aborted before it starts.
    // A status not named in this chain leaves the buttons as they were.
    if (status == "played" || status == "queued")
        SetActionStates(true, false, true);
    else if (status == "paused")
        SetActionStates(false, true, true);
    else if (status == "aborted" || status == "done")
        SetActionStates(false, false, false);
}

} // namespace brelisko
