// SPDX-License-Identifier: GPL-3.0-or-later

// The downloads tab in the running program: the folder choice, a batch of
// ticked search rows downloaded into it under names of their own, the bars
// over their rows, the actions on the selected task and what they may do
// next.

#include "ProgramFixture.h"

#include "DownloadActions.h"
#include "DownloadsTab.h"
#include "ListView.h"
#include "ProgressIndicator.h"
#include "SearchTab.h"
#include "TagReader.h"
#include "TaskFile.h"
#include "TaskListFile.h"
#include "TestFiles.h"
#include "TestHttp.h"
#include "UnixSignalWatcher.h"
#include "Windows1251.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace brelisko::testing {
namespace {

// Starts each test with a signed-in program and an empty folder. search_ and tab_ belong to main_:
// a test that resets main_ to start the program again must fetch tab_ anew, and must not use
// search_ until it does the same.
class DownloadsTabTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        SignInAsDemo();
        search_ = main_->TabSheet1;
        tab_ = main_->TabSheet2;
        // These tests compare the saved files with the served bytes; the
        // tags are the business of TemplatedDownloads below.
        tab_->Tasks().SetWriteTags(false);
        ASSERT_TRUE(folder_.isValid());
    }

    // Callers read the rows as soon as this returns, without a wait of their own.
    void Search(const QString& text)
    {
        search_->search_edit->setText(text);
        QTest::keyClick(search_->search_edit, Qt::Key_Return);
    }

    // Clicks the folder button and answers the dialog.
    void ChooseFolder(const QString& folder, bool accept = true)
    {
        QTest::mouseClick(tab_->btSelDir, Qt::LeftButton);
        // The click has to return while the dialog is still open, or the wait below would never be
        // reached; the dialog is then looked up among the program's windows.
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // The active modal widget is only a first guess. A visible file dialog among the
            // top-level windows wins over it, so the lookup also works when the dialog is not
            // modal; hidden ones are passed over.
            dialog = QApplication::activeModalWidget()
                ? qobject_cast<QFileDialog*>(QApplication::activeModalWidget())
                : nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible())
                    dialog = found;
            }
            return dialog != nullptr;
        }));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Please specify a directory"));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_FALSE(main_->isHidden()) << "the main window stays usable";
        if (accept) {
            dialog->selectFile(folder);
            // QFileDialog makes accept() protected; through QDialog it is public, and the virtual
            // call still runs the file dialog's own version.
            static_cast<QDialog*>(dialog)->accept();
        } else {
            dialog->reject();
        }
        // Lets the events of the closed dialog run, so that the tab has taken the answer when the
        // caller looks.
        QTest::qWait(20);
    }

    void Trigger(QAction* action) { action->trigger(); }

    // Fetches what the row's URL serves at this moment. Tests that also slow the row down call
    // this first, since the changed URL would slow this request as well. A row without a URL
    // throws from at().
    std::string Served(int row) const
    {
        return Http({.url = main_->State().RowUrls.at(static_cast<std::size_t>(row))}).body;
    }

    // The lists hold Windows-1251 text, while names on disk are UTF-8, so a caption has to be
    // converted before it can name a file.
    std::filesystem::path Disk(const std::string& name) const
    {
        return std::filesystem::path(folder_.path().toStdString()) / Windows1251ToUtf8(name);
    }

    QString PanelText() const { return main_->findChild<QLabel*>(QStringLiteral("stBarPanel0"))->text(); }

    // A slow storage host for the row's track, so that its download lasts.
    void SlowDown(int row)
    {
        std::string& url = main_->State().RowUrls[static_cast<std::size_t>(row)];
        url.insert(url.find('/', url.find("//") + 2), "/fault/rate=300000");
    }

    // Whether, in the window as the screen shows it, the "%" cell of each of
    // the first `rows` rows that the list shows holds the picture of a
    // progress indicator with that row's figures.
    ::testing::AssertionResult BarsOverTheirRows(int rows)
    {
        ListView& list = *tab_->lvTasks;
        main_->PageControl1->setCurrentWidget(tab_);
        QApplication::processEvents();
        // The repaint comes after the pending layout events, so that the grab shows the list at
        // its present scroll position and column widths.
        list.viewport()->repaint();
        // A grab of the screen, unlike a fresh rendering of the widget, also shows pixels that a
        // scroll left behind. Both pictures are brought to RGB32 because images compare equal only
        // in the same format.
        const QImage window = QGuiApplication::primaryScreen()
                                  ->grabWindow(main_->winId())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        // The list's viewport alone, as the window shows it.
        const QImage shown
            = window.copy(QRect(list.viewport()->mapTo(main_.get(), QPoint(0, 0)), list.viewport()->size()));
        QWidget stage;
        stage.show();
        int visible = 0;
        for (int row = 0; row < rows; ++row) {
            // visualRect answers in viewport coordinates, the same as those of `shown`, so the two
            // can be combined without mapping.
            const QRect cell = list.visualRect(list.model()->index(row, 3));
            if (!cell.intersects(list.viewport()->rect()))
                continue;
            ++visible;
            // A new one for each row: a refused position keeps the picture.
            auto* reference = new TProgressIndicator(&stage);
            reference->setGeometry(0, 0, 200, 16);
            reference->show();
            const TMultipartHttpDownloader& downloader = tab_->Tasks().Downloader(row);
            // The picture is drawn from the downloader's present figures, so the counts must stand
            // still between the list's last refresh and this point. Call this only when the tasks
            // have ended or are paused.
            reference->SetMax(static_cast<std::int32_t>(downloader.ContentLength));
            reference->SetPosition(static_cast<std::int32_t>(downloader.ReceivedCount));
            const QImage expected = reference->grab().toImage().convertToFormat(QImage::Format_RGB32);
            delete reference;
            // The part of the picture the viewport shows, cut at the cell.
            const QRect part
                = QRect(cell.topLeft(), expected.size()).intersected(cell).intersected(shown.rect());
            if (shown.copy(part) != expected.copy(part.translated(-cell.topLeft())))
                return ::testing::AssertionFailure()
                    << "row " << row << " at " << cell.y() << " shows another picture";
            const QPoint below(cell.x() + 5, cell.y() + 16);
            if (shown.rect().contains(below) && shown.pixel(below) == expected.pixel(5, 15))
                return ::testing::AssertionFailure()
                    << "row " << row << ": the frame runs past the indicator";
        }
        // Without this the check would pass when no row at all was compared.
        if (visible == 0)
            return ::testing::AssertionFailure() << "no row in view";
        return ::testing::AssertionSuccess() << visible << " rows in view";
    }

    SearchTab* search_ = nullptr;
    DownloadsTab* tab_ = nullptr;
    QTemporaryDir folder_;
};

TEST_F(DownloadsTabTest, TickedRowsDownloadIntoTheChosenFolder)
{
    EXPECT_TRUE(tab_->folder_edit->text().isEmpty());
    ChooseFolder(folder_.path(), false);
    EXPECT_TRUE(tab_->folder_edit->text().isEmpty()) << "a cancelled dialog changes nothing";
    ChooseFolder(folder_.path());
    // The edit shows the folder with a trailing "/", while the state keeps it without one.
    EXPECT_EQ(tab_->folder_edit->text(), folder_.path() + QStringLiteral("/"));
    EXPECT_EQ(main_->State().DownloadFolder, std::filesystem::path(folder_.path().toStdString()));

    Search(QStringLiteral("кино"));
    ListView& audio = *search_->lvAudio;
    std::vector<int> ticked;
    std::set<std::string> names;
    // Takes three rows whose names differ and hold no "/", so that each file is saved under
    // exactly its row's text; the renaming of others has its own test.
    for (int row = 0; row < audio.RowCount() && ticked.size() < 3; ++row) {
        const std::string name = audio.Caption(row) + " - " + audio.SubItem(row, 0) + ".mp3";
        if (name.find('/') == std::string::npos && names.insert(name).second) {
            audio.SetChecked(row, true);
            ticked.push_back(row);
        }
    }
    ASSERT_EQ(ticked.size(), 3u);

    Trigger(main_->ActionManager1.acStartAllDownloads);
    EXPECT_TRUE(boxes_->Seen().empty());
    ASSERT_EQ(tab_->lvTasks->RowCount(), 3);
    EXPECT_TRUE(main_->Timer1->isActive());
    // Timer1 runs while a batch does and stops on the refresh that finds nothing left to do.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->Timer1->isActive(); }, 30000));
    EXPECT_EQ(PanelText(), QStringLiteral(" Все загрузки завершены"));
    EXPECT_TRUE(BarsOverTheirRows(3));
    // The bars follow the "%" column when a column before it is widened.
    tab_->lvTasks->setColumnWidth(0, tab_->lvTasks->columnWidth(0) + 35);
    EXPECT_TRUE(BarsOverTheirRows(3)) << "column 0 widened";
    // Tasks are added in row order, so task i belongs to ticked[i].
    for (std::size_t i = 0; i < ticked.size(); ++i) {
        const int row = ticked[i];
        // Picture 7 marks a saved task; a paused one has 6.
        EXPECT_EQ(tab_->lvTasks->ImageIndex(static_cast<int>(i)), 7);
        const std::string name = Windows1251ToUtf8(tab_->lvTasks->Caption(static_cast<int>(i)));
        EXPECT_EQ(name, Windows1251ToUtf8(audio.Caption(row) + " - " + audio.SubItem(row, 0) + ".mp3"));
        // The comparison sits inside EXPECT_TRUE so that a mismatch does not print both files'
        // bytes into the log.
        EXPECT_TRUE(ReadFile(std::filesystem::path(folder_.path().toStdString()) / name) == Served(row))
            << name;
    }
}

// Same-named rows (the demo's pages list uploads alike), a "/" in a name and
// a file another download holds: every ticked row is queued and saved, each
// under a name of its own.
TEST_F(DownloadsTabTest, EveryTickedRowIsSavedUnderANameOfItsOwn)
{
    ChooseFolder(folder_.path());
    Search(QStringLiteral("blue owls"));
    ListView& audio = *search_->lvAudio;
    // Counts how often each name occurs; the assertion below needs one that occurs at least twice,
    // or nothing here would have to be renamed.
    std::map<std::string, int> seen;
    std::vector<int> ticked;
    for (int row = 0; row < audio.RowCount() && ticked.size() < 12; ++row) {
        audio.SetChecked(row, true);
        ticked.push_back(row);
        ++seen[audio.Caption(row) + " - " + audio.SubItem(row, 0)];
    }
    ASSERT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto& name) { return name.second > 1; }))
        << "the page lists no two rows alike";
    // A row with "/" in its name, and a name held by another download.
    audio.AddRow("AC/DC", {"24/7", "0:03", ""}, 0);
    audio.SetChecked(audio.RowCount() - 1, true);
    // RowUrls is matched to the rows by index, so the row added by hand needs an entry of its own
    // at the end; it borrows the URL of row 0.
    main_->State().RowUrls.push_back(main_->State().RowUrls[0]);
    ticked.push_back(audio.RowCount() - 1);
    const std::string heldName = audio.Caption(ticked[0]) + " - " + audio.SubItem(ticked[0], 0) + ".mp3";
    std::ofstream(Disk(heldName)) << "theirs";
    // Keeps the file open as another download would, so it has to live until the batch has ended.
    const std::unique_ptr<QFile> holder = OpenTaskFile(main_->State().DownloadFolder, heldName);
    // Rows alike may serve one demo file, which would otherwise be saved
    // once, as the same track.
    tab_->Tasks().SetSkipSaved(false);

    Trigger(main_->ActionManager1.acStartAllDownloads);
    // The message after "<<" is evaluated only when the assertion fails, so Seen()[0] is not
    // reached while the list is empty.
    ASSERT_TRUE(boxes_->Seen().empty()) << boxes_->Seen()[0].text;
    ASSERT_EQ(tab_->lvTasks->RowCount(), static_cast<int>(ticked.size()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->Timer1->isActive(); }, 60000));
    EXPECT_EQ(PanelText(), QStringLiteral(" Все загрузки завершены"));
    std::set<std::string> names;
    for (std::size_t i = 0; i < ticked.size(); ++i) {
        const std::string name = Windows1251ToUtf8(tab_->lvTasks->Caption(static_cast<int>(i)));
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
        EXPECT_TRUE(ReadFile(Disk(tab_->lvTasks->Caption(static_cast<int>(i)))) == Served(ticked[i])) << name;
    }
    // Each "/" of "AC/DC - 24/7.mp3" turns into "_", and no folder comes of it.
    EXPECT_TRUE(names.contains("AC_DC - 24_7.mp3"));
    // The held name is passed over even for the first row that asks for it, and the other
    // download's file keeps its content.
    EXPECT_FALSE(names.contains(Windows1251ToUtf8(heldName)));
    EXPECT_EQ(ReadFile(Disk(heldName)), "theirs");
    EXPECT_EQ(audio.Caption(ticked.back()), "AC/DC") << "the row keeps its text";
}

TEST_F(DownloadsTabTest, AFolderThatCannotBeUsedIsNamedAndNothingIsTouched)
{
    // The folder exists while it is chosen and is removed afterwards, which leaves the program
    // with a path that has gone.
    const QString gone = folder_.path() + QStringLiteral("/gone");
    ASSERT_TRUE(QDir().mkpath(gone));
    ChooseFolder(gone);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    Search(QStringLiteral("кино"));
    search_->lvAudio->SetChecked(0, true);
    Trigger(main_->ActionManager1.acStartAllDownloads);
    ASSERT_EQ(boxes_->Seen().size(), 1u);
    // The box names the folder and gives the system's own reason.
    EXPECT_EQ(boxes_->Seen()[0].text,
        "Cannot save into the folder \"" + gone.toStdString() + "\". No such file or directory.");
    // The folder is tested before any task is made: no row appears, the timer does not start and
    // the folder is not created again.
    EXPECT_EQ(tab_->lvTasks->RowCount(), 0);
    EXPECT_FALSE(main_->Timer1->isActive());
    EXPECT_FALSE(QDir(gone).exists());
}

// A folder whose name Windows-1251 cannot hold is used as the file system
// names it.
TEST_F(DownloadsTabTest, AnyFolderNameWorks)
{
    const QString folder = folder_.path() + QStringLiteral("/Müsik-Dupes ∞ Música");
    ASSERT_TRUE(QDir().mkpath(folder));
    ChooseFolder(folder);
    EXPECT_EQ(tab_->folder_edit->text(), folder + QStringLiteral("/"));
    Search(QStringLiteral("кино"));
    search_->lvAudio->SetChecked(0, true);
    Trigger(main_->ActionManager1.acStartAllDownloads);
    EXPECT_TRUE(boxes_->Seen().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->Timer1->isActive(); }, 30000));
    // Only the file name comes from Windows-1251; the folder is taken as UTF-8 and never passes
    // through that code page.
    const std::filesystem::path file
        = std::filesystem::path(folder.toStdString()) / Windows1251ToUtf8(tab_->lvTasks->Caption(0));
    EXPECT_TRUE(ReadFile(file) == Served(0)) << file;
}

TEST_F(DownloadsTabTest, TheActionsFollowWhatWasDoneAndTheSelectedTask)
{
    const DownloadActions& actions = main_->ActionManager1;
    // Always in the order pause, resume, abort.
    const auto states = [&] {
        return std::vector<bool>{
            actions.acPause->isEnabled(), actions.acResume->isEnabled(), actions.acAbort->isEnabled()};
    };
    // Before a task is selected all three are enabled, and triggering one without a selected row
    // has no effect.
    EXPECT_EQ(states(), (std::vector<bool>{true, true, true}));
    Trigger(actions.acPause);
    EXPECT_EQ(states(), (std::vector<bool>{true, true, true})) << "no row selected: nothing";

    ChooseFolder(folder_.path());
    Search(QStringLiteral("кино"));
    search_->lvAudio->SetChecked(0, true);
    Trigger(actions.acStartAllDownloads);
    ASSERT_EQ(tab_->lvTasks->RowCount(), 1);
    tab_->lvTasks->setCurrentItem(tab_->lvTasks->topLevelItem(0));
    EXPECT_EQ(states(), (std::vector<bool>{true, false, true})) << "a transferring task";

    Trigger(actions.acPause);
    EXPECT_EQ(states(), (std::vector<bool>{false, true, true}));
    EXPECT_EQ(tab_->Tasks().TaskStatus(0), "paused");
    // The status says "paused" at once, but the parts end a little later and hold the file until
    // then; a resume before that would fail as the one further down does.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab_->Tasks().Downloader(0).AllPartsDone(); }));
    Trigger(actions.acResume);
    EXPECT_TRUE(boxes_->Seen().empty());
    EXPECT_EQ(states(), (std::vector<bool>{true, false, true}));

    // A transferring task holds its file: the resume fails and changes nothing.
    actions.acResume->setEnabled(true);
    Trigger(actions.acResume);
    ASSERT_EQ(boxes_->Seen().size(), 1u);
    EXPECT_TRUE(
        boxes_->Seen()[0].text.starts_with("Cannot open file \"" + folder_.path().toStdString() + "/"))
        << boxes_->Seen()[0].text;
    // The second value is true only because the test enabled the action by hand: the failed resume
    // leaves all three as it found them.
    EXPECT_EQ(states(), (std::vector<bool>{true, true, true}));

    // An aborted task is final, so nothing more can be done with it.
    Trigger(actions.acAbort);
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(tab_->Tasks().TaskStatus(0), "aborted");
}

// Forty tasks, more than the list shows: wherever it scrolls, every bar in
// view is its own row's, and the rows out of view show none.
TEST_F(DownloadsTabTest, BarsStayOverTheirRowsWhenTheListScrolls)
{
    ChooseFolder(folder_.path());
    Search(QStringLiteral("a"));
    ListView& audio = *search_->lvAudio;
    ASSERT_GE(audio.RowCount(), 40);
    for (int row = 0; row < 40; ++row) {
        audio.SetChecked(row, true);
        // Slow enough to be caught half way.
        std::string& url = main_->State().RowUrls[static_cast<std::size_t>(row)];
        // Every row gets a rate of its own, from 100000 in row 0 to 373000 in row 39, so that the
        // bars stand at different figures and one over the wrong row is noticed.
        url.insert(url.find('/', url.find("//") + 2), "/fault/rate=" + std::to_string(100000 + 7000 * row));
    }
    Trigger(main_->ActionManager1.acStartAllDownloads);
    ASSERT_EQ(tab_->lvTasks->RowCount(), 40);
    main_->PageControl1->setCurrentWidget(tab_);
    QTest::qWait(1500);
    // The timer is stopped first, so that no refresh runs between the pauses and the bars change
    // only through the call below.
    main_->Timer1->stop();
    for (int task = 0; task < 40; ++task)
        tab_->Tasks().PauseTask(task);
    // A paused part may still add a few bytes before it ends; the figures are final only when all
    // parts are done.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (int task = 0; task < 40; ++task) {
            if (!tab_->Tasks().Downloader(task).AllPartsDone())
                return false;
        }
        return true;
    }));
    // One refresh by hand brings the bars to the final counts, the same ones from which
    // BarsOverTheirRows draws its pictures.
    tab_->Timer1Timer();

    QScrollBar& scroll = *tab_->lvTasks->verticalScrollBar();
    ASSERT_GT(scroll.maximum(), 0) << "the list shows all forty";
    // Covers the top, a small step, the middle, the end and a long jump back up, since bars could
    // be left behind in either direction.
    for (const int to : {0, 7, scroll.maximum() / 2, scroll.maximum(), 3}) {
        scroll.setValue(to);
        QApplication::processEvents();
        EXPECT_TRUE(BarsOverTheirRows(40)) << "scrolled to " << to;
    }
}

TEST_F(DownloadsTabTest, NothingTickedEndsTheBatchOnTheFirstRefresh)
{
    // Even with nothing ticked the timer starts; its first refresh finds no unfinished task, stops
    // it and shows the usual closing text.
    Trigger(main_->ActionManager1.acStartAllDownloads);
    EXPECT_EQ(tab_->lvTasks->RowCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->Timer1->isActive(); }, 3000));
    EXPECT_EQ(PanelText(), QStringLiteral(" Все загрузки завершены"));
}

TEST_F(DownloadsTabTest, ClosingTheWindowMidBatchPausesItsDownloads)
{
    ChooseFolder(folder_.path());
    Search(QStringLiteral("кино"));
    search_->lvAudio->SetChecked(0, true);
    // Fetched before SlowDown changes the URL, so this request runs at full speed.
    const std::string served = Served(0);
    SlowDown(0);
    Trigger(main_->ActionManager1.acStartAllDownloads);
    const TMultipartHttpDownloader& downloader = tab_->Tasks().Downloader(0);
    // Waits for two parts with bytes in the first, so that the window closes in the middle of a
    // split download.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return downloader.Parts().size() == 2 && downloader.Parts()[0]->DataCount > 0; }));
    QTest::qWait(200);
    // The name is taken while the list still exists, because the file is read after the window is
    // gone.
    const std::filesystem::path file = Disk(tab_->lvTasks->Caption(0));

    QElapsedTimer clock;
    clock.start();
    main_->close();
    EXPECT_LT(clock.elapsed(), 2000) << "the program closes within a second or two";
    EXPECT_EQ(tab_->Tasks().TaskStatus(0), "paused");
    EXPECT_TRUE(std::filesystem::exists(file.string() + ".stat")) << "its state, for the next start";
    // Read before main_.reset(), which destroys the downloader that `downloader` refers to.
    const std::int64_t written = downloader.Parts()[0]->DataCount;
    main_.reset();
    const std::string kept = ReadFile(file);
    // The file can be longer than the first part's bytes, as the second part writes further along.
    // Only the first `written` bytes are sure to be complete, so only they are compared.
    ASSERT_GE(kept.size(), static_cast<std::size_t>(written));
    EXPECT_TRUE(
        kept.compare(0, static_cast<std::size_t>(written), served, 0, static_cast<std::size_t>(written))
        == 0);
}

// The program told to end by a signal mid-batch, then started again: the
// unfinished downloads come back paused in their rows and "Возобновить"
// ends every file with the served bytes.
TEST_F(DownloadsTabTest, ASignalToEndKeepsEveryDownloadForTheNextStart)
{
    ChooseFolder(folder_.path());
    Search(QStringLiteral("кино"));
    std::vector<std::string> served;
    for (int row = 0; row < 3; ++row) {
        search_->lvAudio->SetChecked(row, true);
        served.push_back(Served(row));
        SlowDown(row);
    }
    Trigger(main_->ActionManager1.acStartAllDownloads);
    TTasks& tasks = tab_->Tasks();
    // Each task needs some bytes before the signal, otherwise there would be no progress to find
    // again after the restart.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (int task = 0; task < 3; ++task) {
            if (tasks.Downloader(task).ReceivedCount == 0)
                return false;
        }
        return true;
    }));
    // Copied now, since the restart destroys the list these captions come from.
    std::vector<std::string> names;
    for (int task = 0; task < 3; ++task)
        names.push_back(tab_->lvTasks->Caption(task));

    {
        // As start-up wires it.
        const UnixSignalWatcher watcher({SIGTERM}, [this] {
            QApplication::closeAllWindows();
            main_->EndProgram();
        });
        // The watcher must be alive here: without a handler SIGTERM would end the test process
        // itself. The wait lets the event loop run the callback.
        std::raise(SIGTERM);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->isVisible(); }));
    }
    // There is no wait before these checks: when the callback returns, EndProgram has already let
    // every part end.
    for (int task = 0; task < 3; ++task) {
        EXPECT_EQ(tasks.TaskStatus(task), "paused") << task;
        EXPECT_TRUE(tasks.Downloader(task).AllPartsDone()) << task;
    }
    // Both windows go before SignInAsDemo makes new ones, so nothing in memory survives and the
    // rows below can come only from what was saved on disk.
    main_.reset();
    login_.reset();

    SignInAsDemo();
    // The old tab went with its window, and the tag setting with it, so both are set again. With
    // tags written, the files would no longer equal the served bytes.
    tab_ = main_->TabSheet2;
    tab_->Tasks().SetWriteTags(false);
    ListView& rows = *tab_->lvTasks;
    ASSERT_EQ(rows.RowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(rows.Caption(row), names[static_cast<std::size_t>(row)]);
        EXPECT_EQ(rows.ImageIndex(row), 6) << "paused";
        EXPECT_GT(tab_->Tasks().Downloader(row).ReceivedCount, 0) << "its figures";
    }
    EXPECT_TRUE(BarsOverTheirRows(3));
    for (int row = 0; row < 3; ++row) {
        rows.setCurrentItem(rows.topLevelItem(row));
        // Enabled by hand, so that the trigger does not depend on the state the last selection or
        // resume gave the action.
        main_->ActionManager1.acResume->setEnabled(true);
        Trigger(main_->ActionManager1.acResume);
    }
    EXPECT_TRUE(boxes_->Seen().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->Timer1->isActive(); }, 60000));
    EXPECT_EQ(PanelText(), QStringLiteral(" Все загрузки завершены"));
    // Equal bytes show that each part went on where it had stopped, without a gap or an overlap.
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(
            ReadFile(Disk(names[static_cast<std::size_t>(row)])) == served[static_cast<std::size_t>(row)])
            << row;
}

// A batch started while the last one transfers: both go on, one below the
// other, and both end with the served bytes.
TEST_F(DownloadsTabTest, ASecondBatchJoinsTheOneThatTransfers)
{
    ChooseFolder(folder_.path());
    Search(QStringLiteral("кино"));
    ListView& audio = *search_->lvAudio;
    std::vector<std::string> served;
    for (int row = 0; row < 4; ++row) {
        served.push_back(Served(row));
        SlowDown(row);
    }
    audio.SetChecked(0, true);
    audio.SetChecked(1, true);
    Trigger(main_->ActionManager1.acStartAllDownloads);
    // Task 1 has received bytes, so the first batch is surely under way when the second starts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tab_->Tasks().Downloader(1).ReceivedCount > 0; }));
    // With rows 0 and 1 unticked, the second start takes rows 2 and 3 alone.
    audio.SetChecked(0, false);
    audio.SetChecked(1, false);
    audio.SetChecked(2, true);
    audio.SetChecked(3, true);
    Trigger(main_->ActionManager1.acStartAllDownloads);
    ASSERT_EQ(tab_->lvTasks->RowCount(), 4);
    // The counts go on from the first batch instead of starting over: 2 + 2 = 4.
    EXPECT_EQ(tab_->Tasks().Count, 4);
    EXPECT_EQ(tab_->Tasks().ActiveCount, 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->Timer1->isActive(); }, 60000));
    EXPECT_TRUE(boxes_->Seen().empty());
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(tab_->lvTasks->ImageIndex(row), 7) << row;
        EXPECT_TRUE(ReadFile(Disk(tab_->lvTasks->Caption(row))) == served[static_cast<std::size_t>(row)])
            << row;
    }
}

// Rows that wait say so, to the eye and to a screen reader, and so does the
// status bar; the actions act on them.
TEST_F(DownloadsTabTest, QueuedRowsSayTheyWait)
{
    const DownloadActions& actions = main_->ActionManager1;
    ChooseFolder(folder_.path());
    Search(QStringLiteral("кино"));
    ListView& audio = *search_->lvAudio;
    for (int row = 0; row < 3; ++row) {
        // Slow enough for the first to transfer while the test looks.
        std::string& url = main_->State().RowUrls[static_cast<std::size_t>(row)];
        url.insert(url.find('/', url.find("//") + 2), "/fault/rate=2000");
        audio.SetChecked(row, true);
    }
    // The limit has to be set before the start: of three tasks one transfers and two wait, which
    // is what the status bar must say.
    tab_->Tasks().SetMaxActive(1);
    Trigger(actions.acStartAllDownloads);
    ASSERT_EQ(tab_->lvTasks->RowCount(), 3);
    // The text appears with a refresh of the timer, not with the start itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return PanelText().startsWith(QStringLiteral(" Активных")); }));
    EXPECT_EQ(PanelText(), QStringLiteral(" Активных загрузок: 1, в очереди: 2"));
    for (const int row : {1, 2}) {
        // The list holds the text in Windows-1251, the accessible description the same words in
        // Unicode.
        EXPECT_EQ(Windows1251ToUtf8(tab_->lvTasks->SubItem(row, 1)), "в очереди") << row;
        EXPECT_EQ(tab_->lvTasks->topLevelItem(row)->data(0, Qt::AccessibleDescriptionRole).toString(),
            QStringLiteral("в очереди"))
            << row;
    }
    EXPECT_TRUE(tab_->lvTasks->topLevelItem(0)->data(0, Qt::AccessibleDescriptionRole).toString().isEmpty());

    // Row 0 keeps the only place throughout, so rows 2 and 1 are paused and aborted while they
    // still wait and have not begun to transfer.
    tab_->lvTasks->setCurrentItem(tab_->lvTasks->topLevelItem(2));
    Trigger(actions.acPause);
    EXPECT_EQ(tab_->Tasks().TaskStatus(2), "paused");
    tab_->lvTasks->setCurrentItem(tab_->lvTasks->topLevelItem(1));
    Trigger(actions.acAbort);
    EXPECT_EQ(tab_->Tasks().TaskStatus(1), "aborted");
    // "played" is the status of a task that transfers; acting on the waiting rows did not disturb
    // it.
    EXPECT_EQ(tab_->Tasks().TaskStatus(0), "played");
    // The paused row has to be aborted too: it is unfinished, and the closing text counts it among
    // the three.
    for (const int row : {2, 0}) {
        tab_->lvTasks->setCurrentItem(tab_->lvTasks->topLevelItem(row));
        Trigger(actions.acAbort);
    }
    EXPECT_TRUE(boxes_->Seen().empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->Timer1->isActive(); }, 30000));
    EXPECT_EQ(PanelText(), QStringLiteral(" Готово: 0, с ошибкой: 0, прервано: 3"));
    // The description is cleared once a row no longer waits, or a screen reader would go on saying
    // that it does.
    EXPECT_TRUE(tab_->lvTasks->topLevelItem(1)->data(0, Qt::AccessibleDescriptionRole).toString().isEmpty());
}

// What the next start finds: a list file it cannot read, and one that names
// a file that has gone. Neither stops the program.
TEST_F(DownloadsTabTest, ADamagedOrOutdatedListStillStarts)
{
    const std::filesystem::path list = TaskListFilePath();
    std::filesystem::create_directories(list.parent_path());
    const std::string folder = folder_.path().toStdString();
    std::ofstream(Disk("Here - Track.mp3")) << "part";
    // Each case pairs the list file's text with the rows expected from it. The second lists two
    // paused tasks, but only "Here - Track.mp3" is on disk, so one row comes back and the other is
    // dropped without a message.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"not a list at all\n\x01\x02", {}},
        {"# Brelisko download list 1\npaused\t10\t4\t" + folder
                + "\tHere - Track.mp3\thttp://localhost/x.mp3\n" + "paused\t10\t4\t" + folder
                + "\tGone - Track.mp3\thttp://localhost/y.mp3\n",
            {"Here - Track.mp3"}},
    };
    for (const auto& [text, rows] : cases) {
        // The order matters: the old program goes first, so that it cannot write its own list over
        // this one, and the text is in place before SignInAsDemo starts the program that reads it.
        main_.reset();
        login_.reset();
        std::ofstream(list, std::ios::binary | std::ios::trunc) << text;
        SignInAsDemo();
        tab_ = main_->TabSheet2;
        std::vector<std::string> shown;
        for (int row = 0; row < tab_->lvTasks->RowCount(); ++row)
            shown.push_back(tab_->lvTasks->Caption(row));
        EXPECT_EQ(shown, rows);
        EXPECT_TRUE(boxes_->Seen().empty());
    }
}

} // namespace
} // namespace brelisko::testing

namespace brelisko::testing {
namespace {

// The file name template of settings.ini names and folders what the window
// downloads, and every file says its row's performer and title in Cyrillic
// to a tag reader: an ID3v2.4 tag in UTF-8, whatever tag the host served.
class TemplatedDownloads : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The settings are written before SignInAsDemo, because the program reads them as it
        // starts.
        WriteSettings("[downloads]\nFileName=Музыка/%performer%/%n% - %title%.mp3\n");
        SignInAsDemo();
        ASSERT_TRUE(folder_.isValid());
    }
    QTemporaryDir folder_;
};

TEST_F(TemplatedDownloads, FilesLandWhereTheTemplateSays)
{
    SearchTab& search = *main_->TabSheet1;
    search.search_edit->setText(QStringLiteral("кино"));
    QTest::keyClick(search.search_edit, Qt::Key_Return);
    ListView& audio = *search.lvAudio;
    ASSERT_GE(audio.RowCount(), 3);
    for (int row = 0; row < 3; ++row)
        audio.SetChecked(row, true);
    main_->State().DownloadFolder = folder_.path().toStdString();
    main_->ActionManager1.acStartAllDownloads->trigger();
    ASSERT_TRUE(boxes_->Seen().empty()) << boxes_->Seen()[0].text;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->Timer1->isActive(); }, 60000));
    for (int row = 0; row < 3; ++row) {
        // Row 0 gives Музыка, then a folder with the performer's name, then "1 - " and the title:
        // %n% counts from 1, and the folders are made as needed.
        const std::filesystem::path file = main_->State().DownloadFolder / "Музыка"
            / Windows1251ToUtf8(audio.Caption(row))
            / (std::to_string(row + 1) + " - " + Windows1251ToUtf8(audio.SubItem(row, 0)) + ".mp3");
        EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
        // The list shows the file's name alone, without the folders of the template.
        EXPECT_EQ(Windows1251ToUtf8(main_->TabSheet2->lvTasks->Caption(row)), file.filename().string());
        const nlohmann::json tags = ReadTags(file);
        EXPECT_EQ(tags["version"], "2.4") << file;
        EXPECT_EQ(tags["id3v1"], false) << file;
        // Collects the first text of each frame under the frame's id; frames without text are
        // passed over.
        std::map<std::string, std::string> text;
        for (const nlohmann::json& frame : tags["frames"]) {
            if (frame.contains("text") && !frame["text"].empty()) {
                text[frame["id"]] = frame["text"][0];
                EXPECT_EQ(frame["encoding"], 3) << frame << " is not UTF-8";
            }
        }
        // As the row shows them, without the spaces around them.
        const auto trimmed = [](std::string shown) {
            // A text of spaces alone ends up empty: the first erase removes everything, and in the
            // second npos + 1 wraps to 0.
            shown.erase(0, shown.find_first_not_of(' '));
            shown.erase(shown.find_last_not_of(' ') + 1);
            return Windows1251ToUtf8(shown);
        };
        // TPE1 holds the performer and TIT2 the title. Both are compared with the row's text and
        // not with the file name, which the template may have changed.
        EXPECT_EQ(text["TPE1"], trimmed(audio.Caption(row))) << file;
        EXPECT_EQ(text["TIT2"], trimmed(audio.SubItem(row, 0))) << file;
    }
}

} // namespace
} // namespace brelisko::testing
