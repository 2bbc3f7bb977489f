// SPDX-License-Identifier: GPL-3.0-or-later

// The player panel in the main window: clicks on its pictures, the stop
// button, the position bar and the volume slider, and the way through the
// result list (play on, next and previous, a row pointed at), with the demo
// site's MP3s played on SDL's dummy audio driver and the player's timer
// running for real.

#include "PlayerPanel.h"
#include "ListView.h"
#include "LocalListener.h"
#include "QtText.h"
#include "ResultsWindow.h"
#include "SearchTab.h"
#include "TestHttp.h"
#include "Windows1251.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <sys/stat.h>

namespace brelisko::testing {
namespace {

// Drives the player panel through real clicks and keys, then checks the shared state, the widgets,
// the status bar and the demo site's request log against each other. The helpers pick a row by its
// track length, rewrite its entry in RowUrls to give it another track or a fault, and press play.
// Whatever the player does on its own happens in timer ticks, so a test must run the event loop
// through TicksUntil before it looks at the outcome. URLs are read by duration before rows are
// overwritten, since a rewritten row still shows its old length and name. The closing tests at the
// end destroy the window and afterwards ask just the site, the thread count and the message boxes.
class PlayerPanelWindow : public ResultsWindow {
protected:
    TBassStream& Stream() { return State().Stream; }

    void Click(QWidget* control) { QTest::mouseClick(control, Qt::LeftButton); }

    // Selecting comes first because play opens the selected row. While a track is paused the same
    // click resumes that track instead, so a test can't assume that this row is the one now
    // playing.
    void PlayRow(int row)
    {
        Select(row);
        Click(panel_->playImg);
    }

    // Lets the player's timer tick until `done` holds.
    bool TicksUntil(const std::function<bool()>& done, int limitMs = 10'000)
    {
        // The wait processes events while it polls, which is what lets the timer fire. It returns
        // false at the limit without failing the test, so callers put it in ASSERT_TRUE.
        return QTest::qWaitFor(done, limitMs);
    }

    std::string Status() const
    {
        // The text goes back to Windows-1251 bytes so that it can be compared with the w1251
        // literals and with Name, which use that encoding.
        return ToWindows1251(main_->stBar->findChild<QLabel*>(QStringLiteral("stBarPanel0"))->text());
    }

    bool Bold(int row) const
    {
        // The draw handler is called directly on a fresh option, so the weight read back is the
        // handler's answer for this row and needs no repaint.
        QStyleOptionViewItem option;
        rows_->OnCustomDrawItem(row, option);
        return option.font.bold();
    }

    // Holds what a stop, a natural end and a failure have in common. The bars, the texts and the
    // row's picture are left to each test because they differ: a stop clears them, while a track
    // played to its end keeps a full bar and picture 11.
    void ExpectIdle()
    {
        EXPECT_FALSE(State().IsPlaying);
        EXPECT_FALSE(State().IsPaused);
        EXPECT_EQ(State().PlayingRow, -1);
        EXPECT_FALSE(panel_->playImg->isHidden());
        EXPECT_TRUE(panel_->pauseImg->isHidden());
        EXPECT_FALSE(panel_->btStop->isEnabled());
        EXPECT_FALSE(main_->Timer2->isActive());
    }

    // The path of a row's MP3 on its storage host.
    std::string UrlPath(int row)
    {
        const std::string& url = State().RowUrls.at(static_cast<std::size_t>(row));
        return url.substr(url.find('/', url.find("//") + 2));
    }

    bool Requested(const std::string& path) const
    {
        // The log is held in a local so that begin and end belong to the same object. Paths are
        // compared whole, and requests made earlier in the test count too unless ClearSiteLog ran
        // before.
        const nlohmann::json log = SiteLog();
        return std::any_of(
            log.begin(), log.end(), [&](const nlohmann::json& entry) { return entry["path"] == path; });
    }

    // The row's URL answered with an error status.
    void Fail(int row)
    {
        std::string& url = State().RowUrls.at(static_cast<std::size_t>(row));
        url.insert(url.find('/', url.find("//") + 2), "/fault/status=404");
    }

    // The URL of a row whose track lasts `duration`, as the search gave it.
    std::string UrlLasting(const std::string& duration)
    {
        return State().RowUrls.at(static_cast<std::size_t>(RowLasting(duration)));
    }

    // The row plays the track at `url`.
    void SetUrl(int row, const std::string& url) { State().RowUrls.at(static_cast<std::size_t>(row)) = url; }

    // Built from the row's own columns and not from its URL, so a row given another track by
    // SetUrl is still expected under its own name.
    std::string Name(int row) const { return TrackName(rows_->Caption(row), rows_->SubItem(row, 0)); }

    // A mouse event of the test's own making, sent straight to `control`.
    static void Send(QWidget* control, QEvent::Type type, int x, Qt::MouseButton button,
        Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // The event skips hit testing, so x may lie outside the control, as in a drag that has
        // left the slider. sendEvent returns after the handler has run, and the result can be
        // checked at once.
        const QPointF local(x, 5);
        QMouseEvent event(type, local, control->mapToGlobal(local), button, buttons, modifiers);
        QApplication::sendEvent(control, &event);
    }
};

TEST_F(PlayerPanelWindow, PauseThenPlayOnAnotherRowResumesTheOldTrackUnderItsOldName)
{
    const int first = RowLasting("3:01");
    PlayRow(first);
    // Taken before another row is selected, to be compared again after the resume.
    const std::string name = TrackName(rows_->Caption(first), rows_->SubItem(first, 0));
    EXPECT_EQ(ToWindows1251(panel_->lbFront1->text()), name);
    EXPECT_EQ(panel_->lbShadow1->text(), panel_->lbFront1->text());
    EXPECT_EQ(State().PlayingRow, first);
    EXPECT_TRUE(Bold(first));
    EXPECT_FALSE(Bold(first + 1));
    // The row's picture tells its state: 11 while its track plays, 12 while it is paused, and 0
    // for a row without a track.
    EXPECT_EQ(rows_->ImageIndex(first), 11);
    EXPECT_TRUE(panel_->playImg->isHidden());
    EXPECT_FALSE(panel_->pauseImg->isHidden());
    EXPECT_TRUE(panel_->btStop->isEnabled());
    EXPECT_TRUE(main_->Timer2->isActive());

    // The first tick draws the bar and the position text.
    ASSERT_TRUE(TicksUntil([&] { return !panel_->lbFront->text().isEmpty(); }));
    // The bit rate is the whole file's, tags included: about 128.
    EXPECT_TRUE(panel_->lbFront->text().contains(
        QRegularExpression(QStringLiteral("^00:0\\d / 03:01, 1\\d\\d kbps$"))))
        << panel_->lbFront->text().toStdString();
    EXPECT_EQ(panel_->lbShadow->text(), panel_->lbFront->text());
    EXPECT_GT(panel_->lbFront->width(), 0);
    EXPECT_GT(panel_->pbImage->width(), 2);

    Click(panel_->pauseImg);
    EXPECT_TRUE(State().IsPaused);
    EXPECT_EQ(rows_->ImageIndex(first), 12);
    EXPECT_FALSE(panel_->playImg->isHidden());
    EXPECT_TRUE(panel_->btStop->isEnabled());
    EXPECT_TRUE(main_->Timer2->isActive());

    const int other = RowLasting("0:07");
    // The selection moves to the other row, yet a paused track has priority: play resumes it, and
    // the name, the picture and PlayingRow stay with the first row.
    PlayRow(other);
    EXPECT_TRUE(State().IsPlaying);
    EXPECT_EQ(State().PlayingRow, first);
    EXPECT_EQ(ToWindows1251(panel_->lbFront1->text()), name);
    EXPECT_EQ(rows_->ImageIndex(first), 11);
    EXPECT_EQ(rows_->ImageIndex(other), 0);
    // 3:01 is 3 * 60 + 1 = 181 seconds. The other track would give 7,000 ms, so the length proves
    // which stream is open.
    EXPECT_EQ(Stream().GetLengthMs(), 181'000) << "still the old track";
}

TEST_F(PlayerPanelWindow, PauseAndResumeKeepTheTimersRhythm)
{
    // A long interval makes a restart plain: it would start the wait anew.
    // A precise timer keeps it exact; a coarse one may move it by a second.
    main_->Timer2->setInterval(60'000);
    main_->Timer2->setTimerType(Qt::PreciseTimer);
    PlayRow(RowLasting("3:01"));
    QTest::qWait(500);
    Click(panel_->pauseImg);
    Click(panel_->playImg);
    EXPECT_TRUE(State().IsPlaying);
    EXPECT_TRUE(main_->Timer2->isActive());
    // A timer left alone has about 60,000 - 500 = 59,500 ms to go, while one restarted by the
    // pause or the resume would have nearly 60,000. The limit lies halfway between the two.
    EXPECT_LT(main_->Timer2->remainingTime(), 59'750);
}

TEST_F(PlayerPanelWindow, WhileTheFileArrivesTheStatusBarShowsTheDownload)
{
    const int row = RowLasting("3:01");
    std::string& url = State().RowUrls[static_cast<std::size_t>(row)];
    // The slowed answer keeps the download unfinished long enough for a tick to show it. At full
    // speed the bar could be full before the first look.
    url.insert(url.find('/', url.find("//") + 2), "/fault/rate=100000");
    PlayRow(row);
    const std::string active = std::string(w1251<"Активная загрузка: ">);
    ASSERT_TRUE(TicksUntil([&] { return Status().starts_with(active); }));
    EXPECT_TRUE(Status().ends_with(" MB)")) << Status();
    EXPECT_GT(panel_->pbImage->width(), 2);
    EXPECT_LT(panel_->pbImage->width(), panel_->bkImage->width()) << "the file has not arrived yet";
}

TEST_F(PlayerPanelWindow, StopClearsTheBarTheTextsAndTheRow)
{
    const int row = RowLasting("3:01");
    PlayRow(row);
    ASSERT_TRUE(TicksUntil([&] { return panel_->pbImage->width() > 2; }));
    // Kept to show below that stop clears the panel but leaves the status bar's last text alone.
    const std::string status = Status();
    EXPECT_FALSE(status.empty());

    Click(panel_->btStop);
    ExpectIdle();
    EXPECT_EQ(panel_->pbImage->width(), 0);
    EXPECT_EQ(panel_->psImage->width(), 0);
    for (const QLabel* label : {panel_->lbShadow, panel_->lbFront, panel_->lbShadow1, panel_->lbFront1})
        EXPECT_EQ(label->text(), QString()) << label->objectName().toStdString();
    EXPECT_EQ(rows_->ImageIndex(row), 0);
    EXPECT_FALSE(Bold(row));
    EXPECT_EQ(Status(), status);
    EXPECT_EQ(Stream().GetLength(), PreviewStream::kNoLength) << "the stream is released";
}

TEST_F(PlayerPanelWindow, AShortTrackPlayedToItsEndKeepsTheBarAndTheNextPlayOpensTheSelectedRow)
{
    panel_->SetPlayOn(false); // the end of a track without play on
    const int row = RowLasting("0:03");
    PlayRow(row);
    ASSERT_TRUE(TicksUntil([&] { return !State().IsPlaying; }));
    ExpectIdle();
    EXPECT_EQ(Stream().GetLength(), PreviewStream::kNoLength) << "the stream is released";
    // Unlike after a stop, both bars stay at full width here, and the texts and the row's picture
    // stay too. The bold type goes, since no row counts as playing any more.
    EXPECT_EQ(panel_->pbImage->width(), panel_->bkImage->width());
    EXPECT_EQ(panel_->psImage->width(), panel_->bkImage->width());
    EXPECT_TRUE(
        panel_->lbFront->text().contains(QRegularExpression(QStringLiteral("^00:03 / 00:03, 1\\d\\d kbps$"))))
        << panel_->lbFront->text().toStdString();
    EXPECT_FALSE(panel_->lbFront1->text().isEmpty());
    EXPECT_EQ(rows_->ImageIndex(row), 11);
    EXPECT_FALSE(Bold(row));
    EXPECT_EQ(Status(), std::string(w1251<" Загрузка завершена">));

    const int next = RowLasting("0:07");
    // Nothing is paused after a natural end, so this play opens the newly selected row instead of
    // resuming the old one.
    PlayRow(next);
    EXPECT_EQ(State().PlayingRow, next);
    EXPECT_EQ(
        ToWindows1251(panel_->lbFront1->text()), TrackName(rows_->Caption(next), rows_->SubItem(next, 0)));
    // The length is known once enough of the file has arrived, so it is waited for and not read
    // right after the click.
    ASSERT_TRUE(TicksUntil([&] { return Stream().GetLengthMs() == 7000; }));
}

TEST_F(PlayerPanelWindow, APressAndReleaseOnTheNameSeeksThereOnlyWhilePlaying)
{
    PlayRow(RowLasting("3:01"));
    // A place on the bar becomes a time through the track's length, so the seek has to wait until
    // the length is known.
    ASSERT_TRUE(TicksUntil([&] { return Stream().GetLengthMs() == 181'000; }));
    const int width = panel_->bkImage->width();
    const int x = width * 3 / 5; // about 108.6 s in

    QTest::mousePress(panel_->lbFront1, Qt::LeftButton, {}, QPoint(x, 6));
    // The press already moves the drawn position. The stream's own position is checked after the
    // release.
    EXPECT_EQ(panel_->psImage->width(), x);
    QTest::mouseRelease(panel_->lbFront1, Qt::LeftButton, {}, QPoint(x, 6));
    ASSERT_TRUE(TicksUntil([&] { return Stream().GetPositionMs() >= 108'000; }));
    EXPECT_LT(Stream().GetPositionMs(), 112'000);

    Click(panel_->pauseImg);
    QTest::qWait(200);
    // A paused stream stands still, so the exact position can be compared after the click. Any
    // difference would mean that the press or the release had moved it.
    const std::int64_t paused = Stream().GetPositionMs();
    const int played = panel_->psImage->width();
    QTest::mousePress(panel_->lbFront1, Qt::LeftButton, {}, QPoint(10, 6));
    EXPECT_EQ(panel_->psImage->width(), played);
    QTest::mouseRelease(panel_->lbFront1, Qt::LeftButton, {}, QPoint(10, 6));
    EXPECT_EQ(Stream().GetPositionMs(), paused);
    EXPECT_TRUE(State().IsPaused);
}

TEST_F(PlayerPanelWindow, TheVolumeFollowsTheLeftButtonAloneWithinTheSlidersEnds)
{
    struct Case {
        const char* what;
        QWidget* control;
        QEvent::Type type;
        int x;
        Qt::MouseButton button;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        std::int32_t volume; // and the fill's width, where it changes
        int fill;
    };
    QWidget* background = panel_->Image4;
    QWidget* fill = panel_->Image5;
    const auto press = QEvent::MouseButtonPress;
    const auto move = QEvent::MouseMove;
    // The cases run in this order on one slider, and each starts from what the one before left.
    // The fill is x held within 0 and 103, and the volume is its rounded percentage: 51 * 100 /
    // 103 is 49.5, so 50, and 26 gives 25.2, so 25. From "move without a button" on, nothing may
    // change, so 25 and 26 repeat; a new case put in between would shift what follows.
    const Case cases[] = {
        {"press at 51 of 103", background, press, 51, Qt::LeftButton, Qt::LeftButton, {}, 50, 51},
        {"press at the end", fill, press, 103, Qt::LeftButton, Qt::LeftButton, {}, 100, 103},
        {"press at 0", fill, press, 0, Qt::LeftButton, Qt::LeftButton, {}, 0, 0},
        {"drag past the right end", background, move, 180, Qt::NoButton, Qt::LeftButton, {}, 100, 103},
        {"drag past the left end", fill, move, -25, Qt::NoButton, Qt::LeftButton, {}, 0, 0},
        {"drag to 26", fill, move, 26, Qt::NoButton, Qt::LeftButton, {}, 25, 26},
        {"move without a button", background, move, 80, Qt::NoButton, Qt::NoButton, {}, 25, 26},
        {"drag with Shift", background, move, 80, Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier, 25, 26},
        {"press with Ctrl", background, press, 80, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier, 25,
            26},
        {"press with the right button", background, press, 80, Qt::RightButton, Qt::RightButton, {}, 25, 26},
        {"press with both", background, press, 80, Qt::LeftButton, Qt::LeftButton | Qt::RightButton, {}, 25,
            26},
        {"second press of a double click", background, QEvent::MouseButtonDblClick, 80, Qt::LeftButton,
            Qt::LeftButton, {}, 25, 26},
    };
    // The starting values differ from those of the first case, so its press has to change both.
    EXPECT_EQ(panel_->Image5->width(), 78);
    EXPECT_EQ(State().Volume, 75);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Send(c.control, c.type, c.x, c.button, c.buttons, c.modifiers);
        EXPECT_EQ(State().Volume, c.volume);
        EXPECT_EQ(panel_->Image5->width(), c.fill);
    }
}

TEST_F(PlayerPanelWindow, ARowWithoutAUrlReportsTheErrorAndStaysIdle)
{
    Select(3);
    // The row is selected first and stays in the list while its URL goes, so play asks for index 3
    // of an empty list. That index is the number in the message.
    State().RowUrls.clear(); // as a failed search leaves it
    Click(panel_->playImg);
    ASSERT_EQ(boxes_->Seen().size(), 1u);
    EXPECT_EQ(boxes_->Seen()[0].text, "List index out of bounds (3)");
    ExpectIdle();
    EXPECT_EQ(panel_->lbFront1->text(), QString());
    EXPECT_EQ(rows_->ImageIndex(3), 0);
}

// Rows a hostile page gave: a line whose URL is whatever the page wrote
// stays in the list as given, and play refuses it before any connection,
// with the error box.
TEST_F(PlayerPanelWindow, ARowThatIsNoHttpLinkIsRefusedWithTheErrorBox)
{
    // Two traps show whether a link was followed: the listener notes a connection and its bytes,
    // and the fifo shows a reader that opened it as a file.
    LocalListener listener;
    const std::filesystem::path fifo = config_.filePath(QStringLiteral("fifo")).toStdString();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& url : LinksOutOfHttp(listener.Port(), fifo)) {
        SCOPED_TRACE(url);
        // Emptied for each link, so that the count of one below belongs to this link alone.
        boxes_->Forget();
        State().RowUrls[3] = url;
        PlayRow(3);
        ASSERT_EQ(boxes_->Seen().size(), 1u);
        EXPECT_EQ(boxes_->Seen()[0].text, "Not an http or https link: \"" + url + "\"");
        ExpectIdle();
        EXPECT_EQ(State().RowUrls[3], url);
    }
    // Checked once after the loop, so the traps cover all the links together.
    EXPECT_EQ(listener.Received(), "");
    EXPECT_FALSE(listener.Connected());
    EXPECT_TRUE(NobodyReads(fifo));
}

TEST_F(PlayerPanelWindow, AUrlThatCannotBeOpenedPlaysAndReturnsToIdleOnTheFirstTick)
{
    const int row = RowLasting("0:07");
    std::string& url = State().RowUrls[static_cast<std::size_t>(row)];
    url.insert(url.find('/', url.find("//") + 2), "/fault/status=404");
    // A known text, so that the check below can tell that the failure wrote nothing to the status
    // bar.
    main_->SetStatusText(0, "downloads");
    panel_->SetPlayOn(false); // no row is skipped without play on
    PlayRow(row);
    // The click returns before the server has answered, so the panel counts as playing until a
    // tick finds the stream dead.
    EXPECT_TRUE(State().IsPlaying);
    ASSERT_TRUE(TicksUntil([&] { return !State().IsPlaying; }));
    ExpectIdle();
    EXPECT_EQ(panel_->lbFront->text(), QString()) << "no figures to show";
    EXPECT_EQ(panel_->pbImage->width(), 0);
    EXPECT_EQ(Status(), "downloads");
    EXPECT_TRUE(boxes_->Seen().empty());
}

TEST_F(PlayerPanelWindow, ATrackPlayedToItsEndGoesOnWithTheNextRowsMp3)
{
    const std::string shortUrl = UrlLasting("0:03");
    const std::string longUrl = UrlLasting("3:01");
    const int row = 2;
    SetUrl(row, shortUrl);
    SetUrl(row + 1, longUrl);
    // Emptied before play, so that a request found later comes from this playback.
    ClearSiteLog();
    PlayRow(row);
    ASSERT_TRUE(TicksUntil([&] { return State().PlayingRow == row + 1; }, 15'000));
    ASSERT_TRUE(TicksUntil([&] { return Stream().GetPosition() > 0; }));
    EXPECT_TRUE(Requested(UrlPath(row + 1)));
    EXPECT_TRUE(State().IsPlaying);
    EXPECT_EQ(ToWindows1251(panel_->lbFront1->text()), Name(row + 1));
    EXPECT_EQ(rows_->ImageIndex(row), 0) << "the picture follows the track";
    EXPECT_EQ(rows_->ImageIndex(row + 1), 11);
    EXPECT_FALSE(Bold(row));
    EXPECT_TRUE(Bold(row + 1));
    EXPECT_TRUE(boxes_->Seen().empty());
}

TEST_F(PlayerPanelWindow, NextAndPreviousByKeyAndButtonAndALatePreviousStartsTheTrackAgain)
{
    const std::string longUrl = UrlLasting("3:01");
    const int row = 3;
    // Rows 2 to 5 get the long track, so none ends by itself while the keys and buttons are tried.
    // They share one URL, which is why PlayingRow and Name tell them apart.
    for (int r = row - 1; r <= row + 2; ++r)
        SetUrl(r, longUrl);
    EXPECT_FALSE(panel_->prevImg->isEnabled());
    EXPECT_FALSE(panel_->nextImg->isEnabled());
    PlayRow(row);
    EXPECT_TRUE(panel_->prevImg->isEnabled());
    EXPECT_TRUE(panel_->nextImg->isEnabled());
    EXPECT_EQ(panel_->nextImg->accessibleName(), QStringLiteral("Следующая запись"));
    EXPECT_EQ(panel_->prevImg->accessibleName(), QStringLiteral("Предыдущая запись"));

    // Alt with an arrow in the search box leaves its text and its cursor.
    search_->search_edit->setFocus();
    search_->search_edit->setCursorPosition(1);
    QTest::keyClick(search_->search_edit, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(State().PlayingRow, row + 1);
    EXPECT_EQ(search_->search_edit->text(), QStringLiteral("a"));
    EXPECT_EQ(search_->search_edit->cursorPosition(), 1);
    Click(panel_->nextImg);
    EXPECT_EQ(State().PlayingRow, row + 2);
    // The walk is 3, 4, 5, 4, 3. These steps back come within the first three seconds of each
    // track, where previous means the row before.
    Click(panel_->prevImg);
    EXPECT_EQ(State().PlayingRow, row + 1);
    rows_->setFocus();
    QTest::keyClick(rows_, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(State().PlayingRow, row);
    EXPECT_EQ(ToWindows1251(panel_->lbFront1->text()), Name(row));
    EXPECT_EQ(rows_->ImageIndex(row), 11);
    EXPECT_EQ(rows_->ImageIndex(row + 1), 0);
    EXPECT_EQ(rows_->ImageIndex(row + 2), 0);

    // Later than three seconds in, previous starts the track again.
    ASSERT_TRUE(TicksUntil([&] { return Stream().GetLengthMs() == 181'000; }));
    panel_->RemoteSeekTo(60'000);
    // Previous must be pressed after the seek has taken effect; near the start it would go back a
    // row instead of starting the track again.
    ASSERT_TRUE(TicksUntil([&] { return Stream().GetPositionMs() >= 60'000; }));
    // PlayingRow is the same whether the track is rewound or opened anew, so this counter is what
    // shows that the stream was kept.
    const std::uint64_t opened = State().OpenedTracks;
    Click(panel_->prevImg);
    EXPECT_EQ(State().PlayingRow, row);
    EXPECT_EQ(State().OpenedTracks, opened) << "the same stream";
    ASSERT_TRUE(TicksUntil([&] { return Stream().GetPositionMs() < 3'000; }));
    EXPECT_TRUE(State().IsPlaying);
    EXPECT_TRUE(boxes_->Seen().empty());
}

TEST_F(PlayerPanelWindow, AFailingRowIsSkippedWithItsErrorInTheStatusBar)
{
    const std::string shortUrl = UrlLasting("0:03");
    const std::string longUrl = UrlLasting("3:01");
    const int row = 2;
    SetUrl(row, shortUrl);
    Fail(row + 1);
    SetUrl(row + 2, longUrl);
    PlayRow(row);
    // Row 3 fails between the two good tracks, and PlayingRow reaching 4 shows that it was passed
    // over. The limit leaves time for the short track and for the failed attempt.
    ASSERT_TRUE(TicksUntil([&] { return State().PlayingRow == row + 2; }, 20'000));
    // Read before the next tick shows the new track's download.
    EXPECT_EQ(Status(), Name(row + 1) + std::string(w1251<": ошибка потока">));
    EXPECT_TRUE(State().IsPlaying);
    EXPECT_EQ(rows_->ImageIndex(row + 1), 0);
    EXPECT_EQ(rows_->ImageIndex(row + 2), 11);
    EXPECT_TRUE(boxes_->Seen().empty()) << "no box for one row";
}

TEST_F(PlayerPanelWindow, ThreeFailingRowsInARowStopThePreviewWithOneBox)
{
    const std::string shortUrl = UrlLasting("0:03");
    const std::string longUrl = UrlLasting("3:01");
    const int row = 2;
    SetUrl(row, shortUrl);
    for (int r = row + 1; r <= row + 3; ++r)
        Fail(r);
    // A good row after the three bad ones makes the stop visible: rows 3, 4 and 5 fail, and row 6
    // would play if the preview went on.
    SetUrl(row + 4, longUrl);
    PlayRow(row);
    ASSERT_TRUE(TicksUntil([&] { return !boxes_->Seen().empty(); }, 30'000));
    QTest::qWait(1500); // a tick more: still one box
    ASSERT_EQ(boxes_->Seen().size(), 1u);
    // The box's text is UTF-8 while Name gives Windows-1251, so the name is converted first. It is
    // that of the last failing row, 5.
    EXPECT_TRUE(boxes_->Seen()[0].text.starts_with(Windows1251ToUtf8(Name(row + 3))))
        << boxes_->Seen()[0].text;
    EXPECT_EQ(Status(), Name(row + 3) + std::string(w1251<": ошибка потока">));
    ExpectIdle();
    EXPECT_EQ(panel_->lbFront1->text(), QString());
    EXPECT_FALSE(Requested(UrlPath(row + 4))) << "the preview stopped before it";
}

TEST_F(PlayerPanelWindow, ADoubleClickOrEnterOnARowPlaysItAndTheCheckBoxKeepsItsClicks)
{
    const int first = RowLasting("3:01");
    const int second = RowLasting("3:01", 1);
    QTreeWidgetItem* item = rows_->topLevelItem(first);
    // The left edge moves 300 pixels to the right, so the centre of what is left falls on the
    // row's text and not on the check box.
    const QRect title = rows_->visualItemRect(item).adjusted(300, 0, 0, 0);
    QTest::mouseDClick(rows_->viewport(), Qt::LeftButton, {}, title.center());
    EXPECT_EQ(State().PlayingRow, first);
    EXPECT_TRUE(State().IsPlaying);
    EXPECT_FALSE(rows_->IsChecked(first));

    // Enter on the current row, while the first plays.
    Select(second);
    rows_->setFocus();
    QTest::keyClick(rows_, Qt::Key_Return);
    EXPECT_EQ(State().PlayingRow, second);
    EXPECT_EQ(rows_->ImageIndex(first), 0);
    EXPECT_EQ(rows_->ImageIndex(second), 11);

    // Space ticks the row and plays nothing.
    Select(first);
    QTest::keyClick(rows_, Qt::Key_Space);
    EXPECT_TRUE(rows_->IsChecked(first));
    EXPECT_EQ(State().PlayingRow, second);

    // A double click on the check box is the check box's.
    QStyleOptionViewItem option;
    option.initFrom(rows_);
    option.rect = rows_->visualRect(rows_->model()->index(first, 0));
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box = rows_->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, rows_);
    QTest::mouseDClick(rows_->viewport(), Qt::LeftButton, {}, box.center());
    // The click landed on the first row, so PlayingRow would have changed had it counted as a
    // double click on the row.
    EXPECT_EQ(State().PlayingRow, second);
    EXPECT_TRUE(boxes_->Seen().empty());
}

TEST_F(PlayerPanelWindow, ANewSearchLetsTheTrackPlayOnAndThenItsFirstRowComes)
{
    const int row = RowLasting("3:01");
    PlayRow(row);
    ASSERT_TRUE(TicksUntil([&] { return Stream().GetPosition() > 0; }));
    const std::uint64_t opened = State().OpenedTracks;

    search_->search_edit->setText(QStringLiteral("b"));
    QTest::keyClick(search_->search_edit, Qt::Key_Return);
    ASSERT_GT(rows_->RowCount(), 1);
    EXPECT_TRUE(State().IsPlaying);
    EXPECT_EQ(State().OpenedTracks, opened) << "the track plays on";
    EXPECT_TRUE(panel_->nextImg->isEnabled());

    ClearSiteLog();
    Click(panel_->nextImg);
    // The playing track is not in the new list, so next starts at row 0 and does not count on from
    // the old row's number.
    EXPECT_EQ(State().PlayingRow, 0);
    EXPECT_EQ(ToWindows1251(panel_->lbFront1->text()), Name(0));
    EXPECT_EQ(rows_->ImageIndex(0), 11);
    // The download starts apart from the click, so the request may reach the site's log a little
    // later.
    ASSERT_TRUE(TicksUntil([&] { return Requested(UrlPath(0)); }));
}

// Closing the window while a track plays, or while it still arrives, ends
// the preview with the window: the download's connection and the stream's
// threads go, and at once, not when the track would end or the file arrive.
struct ClosingCase {
    const char* what;
    // An empty string leaves the URL as it is, so both cases go through the same insertion.
    std::string faults; // before the MP3's path
    bool arriving; // the file still arrives when the window closes
};

// GoogleTest finds this by its name and prints the case's description where it would otherwise
// dump the struct's bytes.
void PrintTo(const ClosingCase& c, std::ostream* out)
{
    *out << c.what;
}

class ClosingPlayerPanelWindow : public PlayerPanelWindow, public ::testing::WithParamInterface<ClosingCase> {
protected:
    // Linux keeps one entry in this directory for each thread of the process, so the number of
    // entries is the number of threads, those of Qt and SDL included. Because of these it is
    // compared with a count taken before play.
    static std::ptrdiff_t Threads()
    {
        return std::distance(
            std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator());
    }

    // Storage answers the demo site is still sending.
    int StorageAnswers() const
    {
        // Asked of the site and not of the player, so it shows the server's side of the connection
        // and still works when the window is gone.
        return nlohmann::json::parse(Http({.url = site_->MainUrl("/__active")}).body)["answers"].get<int>();
    }
};

TEST_P(ClosingPlayerPanelWindow, ClosingTheWindowEndsThePreviewAtOnce)
{
    const ClosingCase& c = GetParam();
    const std::ptrdiff_t idle = Threads(); // before any track plays
    const int row = RowLasting("3:01");
    std::string& url = State().RowUrls[static_cast<std::size_t>(row)];
    url.insert(url.find('/', url.find("//") + 2), c.faults);
    PlayRow(row);
    // Each case waits for its own proof of being under way. A slowed file may have bytes long
    // before there is enough to play, so the arriving case looks at the download and not at the
    // position.
    if (c.arriving) {
        ASSERT_TRUE(TicksUntil([&] { return Stream().GetDownloadedBytes() > 0; }));
        ASSERT_EQ(StorageAnswers(), 1) << "the file is on its way";
    } else {
        ASSERT_TRUE(TicksUntil([&] { return Stream().GetPosition() > 0; }));
    }
    // Without this the check for leftover threads at the end could pass although none had ever
    // started.
    ASSERT_GT(Threads(), idle) << "the stream's own threads run";

    QElapsedTimer closing;
    closing.start();
    main_->close();
    // The window and its widgets are gone from here on, so the checks below must not touch the
    // panel, the rows or the stream.
    main_.reset(); // as the program ends: the stream goes with the window
    // Seconds at most, not the minutes the file would take to arrive.
    EXPECT_LT(closing.elapsed(), 5000) << "the window goes at once";
    // The server may notice the closed connection a moment late, so its count is polled for up to
    // two seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return StorageAnswers() == 0; }, 2000)) << "the connection is closed";
    // At most, not exactly: a thread counted at the start that has nothing to do with the stream
    // may have ended meanwhile.
    EXPECT_LE(Threads(), idle) << "no thread of the stream is left";
    EXPECT_TRUE(boxes_->Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ClosingPlayerPanelWindow,
    ::testing::Values(ClosingCase{"while the track plays", "", false},
        ClosingCase{"while the track still arrives", "/fault/rate=2000", true}),
    [](const ::testing::TestParamInfo<ClosingCase>& info) {
        // GoogleTest takes letters and digits in a test's name, so the descriptions with their
        // spaces can't serve, and each case needs a name of its own.
        return info.param.arriving ? std::string("WhileTheTrackArrives") : std::string("WhileTheTrackPlays");
    });

} // namespace
} // namespace brelisko::testing
