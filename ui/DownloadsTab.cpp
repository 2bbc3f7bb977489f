#include "DownloadsTab.h"

#include "DownloadActions.h"
#include "ErrorBox.h"
#include "ListView.h"
#include "MainState.h"
#include "Pictures.h"
#include "ProgressIndicator.h"
#include "QtText.h"
#include "WindowParts.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

namespace brelisko {
namespace {

constexpr int kPercentColumn = 3;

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
    icon.addPixmap(pictures::FolderGlyph(false), QIcon::Disabled);
    return icon;
}

// An indicator over its row. The list deletes its children when it goes,
// so the indicator may already be gone when its task is.
class Indicator : public TTaskIndicator {
public:
    explicit Indicator(TProgressIndicator* widget) : widget_(widget) { }
    ~Indicator() override { delete widget_.data(); }
    void SetMax(std::int32_t max) override
    {
        if (widget_)
            widget_->SetMax(max);
    }
    void SetPosition(std::int32_t position) override
    {
        if (widget_)
            widget_->SetPosition(position);
    }
    void SetLeft(int left) override
    {
        if (widget_)
            widget_->move(left, widget_->y());
    }

private:
    QPointer<TProgressIndicator> widget_;
};

} // namespace

// The task list's view of the tab: lvTasks, its indicators, panel 0 and
// Timer1.
class DownloadsTab::View : public TTasksView {
public:
    View(ListView& list, QTimer& timer, std::function<void(const std::string&)> setStatusText)
        : list_(list), timer_(timer), setStatusText_(std::move(setStatusText))
    {
    }

    std::unique_ptr<TTaskIndicator> CreateIndicator(int top, int height) override
    {
        auto* widget = new TProgressIndicator(&list_);
        widget->setGeometry(0, top, list_.columnWidth(kPercentColumn), height);
        widget->show();
        return std::make_unique<Indicator>(widget);
    }
    int ColumnWidth(int column) const override { return list_.columnWidth(column); }
    void SetSubItem(int row, int subItem, const std::string& text) override
    {
        list_.SetSubItem(row, subItem, text);
    }
    void SetImageIndex(int row, int imageIndex) override { list_.SetImageIndex(row, imageIndex); }
    void SetStatusText(const std::string& text) override { setStatusText_(text); }
    void SetTimerEnabled(bool enabled) override
    {
        if (enabled)
            timer_.start();
        else
            timer_.stop();
    }

private:
    ListView& list_;
    QTimer& timer_;
    std::function<void(const std::string&)> setStatusText_;
};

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
    folder_edit->setReadOnly(true);
    btSelDir = Placed(new QPushButton(FolderIcon(), QString(), this), "btSelDir", {768, 32, 25, 21});
    lvTasks = Placed(new ListView(this, imgsAll,
                         {{QStringLiteral("Имя файла"), 200}, {QStringLiteral("Размер"), 150},
                             {QStringLiteral("Скорость"), 120}, {QStringLiteral("%"), 200},
                             {QStringLiteral("Осталось времени"), 111}},
                         {.smallImages = true}),
        "lvTasks", {8, 64, 785, 361});
    // Rows as high as the indicators' steps, under a header as high as the
    // first indicator's top, so every indicator lies over its own row.
    lvTasks->header()->setFixedHeight(TTasks::kFirstTop);
    lvTasks->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(TTasks::kRowStep));

    view_ = std::make_unique<View>(*lvTasks, Timer1, std::move(setStatusText));
    tasks_ = std::make_unique<TTasks>(*view_);

    connect(btSelDir, &QPushButton::clicked, this, Guarded([this] { btSelDirClick(); }));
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
    lvTasks->Clear();
    for (int row = 0; row < lvAudio_.RowCount(); ++row) {
        if (!lvAudio_.IsChecked(row))
            continue;
        const std::string name = lvAudio_.Caption(row) + " - " + lvAudio_.SubItem(row, 0) + ".mp3";
        tasks_->AddTask(state_.DownloadFolder, name, ListItem(state_.RowUrls, row));
        lvTasks->AddRow(name, {"???", "???", "???", "???"}, 0);
    }
}

void DownloadsTab::acStartAllDownloadsExecute()
{
    tasks_->ClearTasks();
    QueueCheckedRows();
    tasks_->StartAll();
}

void DownloadsTab::Timer1Timer()
{
    tasks_->UpdateProgress();
    tasks_->AlignIndicators();
    if (tasks_->ActiveCount == 0 && OnBatchEnd)
        OnBatchEnd();
}

void DownloadsTab::btSelDirClick()
{
    // Modal to the hidden owner only: the main window stays usable while the
    // dialog is open.
    auto* dialog = new QFileDialog(
        folderDialogOwner_ ? folderDialogOwner_() : nullptr, QStringLiteral("Please specify a directory"));
    dialog->setObjectName(QStringLiteral("FolderDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    connect(dialog, &QFileDialog::fileSelected, this,
        Guarded([this, dialog] { SetFolder(dialog->selectedFiles().value(0)); }));
    dialog->open();
}

void DownloadsTab::SetFolder(const QString& folder)
{
    if (folder.isEmpty())
        return;
    state_.DownloadFolder = ToWindows1251(folder) + "/";
    folder_edit->setText(FromWindows1251(state_.DownloadFolder));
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
    if (row < 0)
        return;
    tasks_->PauseTask(row);
    SetActionStates(false, true, true);
}

void DownloadsTab::acResumeExecute()
{
    const int row = lvTasks->SelectedRow();
    if (row < 0)
        return;
    tasks_->ResumeTask(state_.DownloadFolder, lvTasks->Caption(row), row);
    SetActionStates(true, false, true);
}

void DownloadsTab::acAbortExecute()
{
    const int row = lvTasks->SelectedRow();
    if (row < 0)
        return;
    tasks_->AbortTask(row);
    SetActionStates(false, false, false);
}

void DownloadsTab::lvTasksChange()
{
    const int row = lvTasks->SelectedRow();
    if (row < 0 || row >= tasks_->Count)
        return;
    const std::string& status = tasks_->TaskStatus(row);
    if (status == "played")
        SetActionStates(true, false, true);
    else if (status == "paused")
        SetActionStates(false, true, true);
    else if (status == "aborted" || status == "done")
        SetActionStates(false, false, false);
}

} // namespace brelisko
