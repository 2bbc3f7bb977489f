// SPDX-License-Identifier: GPL-3.0-or-later

#include "MainForm.h"

#include "BatchNotification.h"
#include "DownloadSettings.h"
#include "DownloadsTab.h"
#include "ErrorBox.h"
#include "GroupsFriendsTab.h"
#include "MprisPlayer.h"
#include "Pictures.h"
#include "PlayerPanel.h"
#include "PlayerPanelHost.h"
#include "PlayerSettings.h"
#include "QtText.h"
#include "SavedTracks.h"
#include "SearchTab.h"
#include "SiteSettings.h"
#include "TaskListFile.h"
#include "WindowParts.h"
#include "Windows1251.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

namespace brelisko {
namespace {

constexpr QSize kClientSize(824, 535);
constexpr QPoint kScreenPosition(298, 178);
constexpr int kSearchImage = 1;
constexpr int kDownloadsImage = 5;
constexpr int kGroupsFriendsImage = 2;
// How long the end of the program waits for the downloads to pause.
constexpr std::chrono::milliseconds kKeepDownloadsLimit{1500};

QTimer* DisabledTimer(QObject* owner, const char* name)
{
    auto* timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(1000);
    return timer;
}

} // namespace

TMainForm::TMainForm(SiteConnection& connection) : ActionManager1(this, imgsAll)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("V Kontakte | Search, Download, Preeveiew ..."));
    // The installed theme icon, so the window matches the menu entry; the
    // drawn one when the program runs from its build folder.
    setWindowIcon(QIcon::fromTheme(QStringLiteral("brelisko"), pictures::MainWindowIcon()));
    setFont(WindowFont());
    setFixedSize(kClientSize);
    move(kScreenPosition);

    FormCreate(connection);
    // Before the tabs: the search tab's player runs on Timer2.
    Timer1 = DisabledTimer(this, "Timer1");
    Timer2 = DisabledTimer(this, "Timer2");

    Image3 = Picture(this, "Image3", {0, 0, 824, 49}, pictures::MainBanner());
    PageControl1 = Placed(new QTabWidget(this), "PageControl1", {8, 56, 809, 457});
    TabSheet1 = new SearchTab(
        PageControl1, *state_, imgsAll, *Timer2, [this](const std::string& text) { SetStatusText(0, text); });
    TabSheet2 = new DownloadsTab(
        PageControl1, *state_, imgsAll, ActionManager1, *TabSheet1->lvAudio, *Timer1,
        [this](const std::string& text) { SetStatusText(0, text); }, [this] { return folderDialogOwner_; });
    TabSheet4 = new GroupsFriendsTab(
        PageControl1, *state_, imgsAll, *TabSheet1, [this] { PageControl1->setCurrentWidget(TabSheet1); });
    PageControl1->addTab(TabSheet1, imgsAll[kSearchImage], QStringLiteral("Поиск"));
    PageControl1->addTab(TabSheet2, imgsAll[kDownloadsImage], QStringLiteral("Загрузчик"));
    PageControl1->addTab(TabSheet4, imgsAll[kGroupsFriendsImage], QStringLiteral("Группы и друзья"));
    PageControl1->setCurrentWidget(TabSheet1);
    PageControl1->setAccessibleName(QStringLiteral("Вкладки"));
    // The player's next and previous rows, from any tab: Alt with an arrow
    // is not text editing in the search box, and the keyboard's own media
    // keys where the desktop leaves them to the window.
    const auto playerKeys = [this](const char* name, const QList<QKeySequence>& keys, RemoteCommand command) {
        auto* shortcut = new QShortcut(this);
        shortcut->setObjectName(QString::fromLatin1(name));
        shortcut->setKeys(keys);
        connect(shortcut, &QShortcut::activated, this,
            Guarded([this, command] { TabSheet1->player_panel->RemoteClick(ClickFor(command, *state_)); }));
    };
    playerKeys("nextShortcut", {QKeySequence(Qt::ALT | Qt::Key_Right), QKeySequence(Qt::Key_MediaNext)},
        RemoteCommand::Next);
    playerKeys("previousShortcut",
        {QKeySequence(Qt::ALT | Qt::Key_Left), QKeySequence(Qt::Key_MediaPrevious)}, RemoteCommand::Previous);
    // To the search box, from any tab.
    auto* findShortcut = new QShortcut(QKeySequence::Find, this);
    connect(findShortcut, &QShortcut::activated, this, [this] {
        PageControl1->setCurrentWidget(TabSheet1);
        TabSheet1->search_edit->setFocus(Qt::ShortcutFocusReason);
        TabSheet1->search_edit->selectAll();
    });

    // "Настройки" on the banner, in reach from every tab.
    btSettings = Placed(new QToolButton(this), "btSettings", {712, 12, 104, 25});
    btSettings->setDefaultAction(ActionManager1.acSettings);
    btSettings->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btSettings->setAutoRaise(true);
    btSettings->setFocusPolicy(Qt::TabFocus);

    stBar = Placed(new QStatusBar(this), "stBar", {0, 516, 824, 19});
    stBar->setSizeGripEnabled(false);
    const int panelWidths[] = {300, 50};
    for (std::size_t panel = 0; panel < statusPanels_.size(); ++panel) {
        auto* label = new QLabel(stBar);
        label->setObjectName(QStringLiteral("stBarPanel%1").arg(panel));
        // Read by its text, which a screen reader is told of as it changes;
        // what the panel is for is its description.
        label->setAccessibleDescription(QStringLiteral("Состояние"));
        label->setFixedWidth(panelWidths[panel]);
        SetBevel(*label, Bevel::Lowered);
        stBar->addWidget(label);
        statusPanels_[panel] = label;
    }

    TabSheet2->OnBatchEnd
        = [this] { NotifyBatchEnd(isActiveWindow(), TabSheet2->Tasks(), state_->DownloadFolder); };
    // The downloads the last run left unfinished.
    ApplySettings();
    TabSheet2->Tasks().SetSavedTracksFile(SavedTracks::DefaultPath());
    TabSheet2->Tasks().SetListFile(TaskListFilePath());
    TabSheet2->Tasks().Restore(LoadDownloadSettings(SettingsFilePath()).ResumeOnStart);
    playerHost_ = new PlayerPanelHost(*this, *state_, *TabSheet1->player_panel, *TabSheet1->lvAudio);
    mpris_ = new MprisPlayer(*playerHost_, this);
}

TMainForm::~TMainForm()
{
    // The media player on the bus controls the player panel: it goes first.
    delete mpris_;
    delete playerHost_;
    // The tabs draw from the state: they must go before it does, not with
    // the other children after it.
    delete PageControl1;
}

void TMainForm::FormCreate(SiteConnection& connection)
{
    // The start values (no page, no row playing or opened, volume 75) come
    // with the state itself.
    state_ = std::make_unique<MainState>(connection);
}

void TMainForm::ApplySettings()
{
    const std::filesystem::path file = SettingsFilePath();
    const DownloadSettings downloadSettings = LoadDownloadSettings(file);
    TTasks& tasks = TabSheet2->Tasks();
    tasks.SetSkipSaved(downloadSettings.SkipSaved);
    tasks.SetFileNames(downloadSettings.FileNames);
    tasks.SetWriteTags(downloadSettings.WriteTags);
    tasks.SetMaxSpeed(downloadSettings.MaxSpeedKiB);
    tasks.SetMaxActive(downloadSettings.MaxActive);
    state_->Stream.Engine().SetOptions(LoadPlayerSettings(file));
    state_->Connection.SetSettings(LoadSiteSettings(file));
    TabSheet1->player_panel->SetPlayOn(LoadPlayOn(file));
}

void TMainForm::FillGroupsAndFriends()
{
    TabSheet4->FillGroupsAndFriends();
}

void TMainForm::SetStatusText(int panel, const std::string& text)
{
    statusPanels_.at(static_cast<std::size_t>(panel))->setText(FromWindows1251(text));
}

void TMainForm::ShowRequestCancelled()
{
    SetStatusText(0, std::string(w1251<" Запрос к сайту отменён">));
}

void TMainForm::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TMainForm::FormClose()
{
    // The sign-in window, hidden by now, is the application's main window,
    // so closing this one has to end the program itself.
    EndProgram();
}

void TMainForm::KeepDownloads()
{
    TabSheet2->Tasks().Suspend(kKeepDownloadsLimit);
}

void TMainForm::EndProgram()
{
    KeepDownloads();
    QApplication::exit(0);
}

} // namespace brelisko
