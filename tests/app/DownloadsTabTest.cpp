// The downloads tab in the running program: the folder choice, a batch of
// ticked search rows downloaded into it, the actions on the selected task
// and what they may do next.

#include "ProgramFixture.h"

#include "DownloadActions.h"
#include "DownloadsTab.h"
#include "ListView.h"
#include "ProgressIndicator.h"
#include "SearchTab.h"
#include "TaskFile.h"
#include "TestHttp.h"
#include "Windows1251.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <set>

namespace brelisko::testing {
namespace {

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class DownloadsTabTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        SignInAsDemo();
        search_ = main_->TabSheet1;
        tab_ = main_->TabSheet2;
        ASSERT_TRUE(folder_.isValid());
    }

    void Search(const QString& text)
    {
        search_->search_edit->setText(text);
        QTest::keyClick(search_->search_edit, Qt::Key_Return);
    }

    // Clicks the folder button and answers the dialog.
    void ChooseFolder(const QString& folder, bool accept = true)
    {
        QTest::mouseClick(tab_->btSelDir, Qt::LeftButton);
        QFileDialog* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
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
            static_cast<QDialog*>(dialog)->accept();
        } else {
            dialog->reject();
        }
        QTest::qWait(20);
    }

    void Trigger(QAction* action) { action->trigger(); }

    std::string Served(int row) const
    {
        return Http({.url = main_->State().RowUrls.at(static_cast<std::size_t>(row))}).body;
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
    EXPECT_EQ(tab_->folder_edit->text(), folder_.path() + QStringLiteral("/"));
    EXPECT_EQ(main_->State().DownloadFolder, Utf8ToWindows1251(folder_.path().toStdString() + "/"));

    Search(QStringLiteral("кино"));
    ListView& audio = *search_->lvAudio;
    std::vector<int> ticked;
    std::set<std::string> names;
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->Timer1->isActive(); }, 30000));
    EXPECT_EQ(main_->findChild<QLabel*>(QStringLiteral("stBarPanel0"))->text(),
        QStringLiteral(" Все загрузки завершены"));
    std::vector<const TProgressIndicator*> indicators;
    for (const QObject* child : tab_->lvTasks->children()) {
        if (const auto* indicator = dynamic_cast<const TProgressIndicator*>(child))
            indicators.push_back(indicator);
    }
    ASSERT_EQ(indicators.size(), 3u);
    for (const TProgressIndicator* indicator : indicators) {
        EXPECT_EQ(indicator->TextLabel->text(), QStringLiteral("100%"));
        EXPECT_EQ(indicator->x(), 470);
    }
    for (std::size_t i = 0; i < ticked.size(); ++i) {
        const int row = ticked[i];
        EXPECT_EQ(tab_->lvTasks->ImageIndex(static_cast<int>(i)), 7);
        const std::string name = Windows1251ToUtf8(tab_->lvTasks->Caption(static_cast<int>(i)));
        EXPECT_EQ(name, Windows1251ToUtf8(audio.Caption(row) + " - " + audio.SubItem(row, 0) + ".mp3"));
        EXPECT_TRUE(ReadFile(std::filesystem::path(folder_.path().toStdString()) / name) == Served(row))
            << name;
    }
}

TEST_F(DownloadsTabTest, ARowThatCannotBeQueuedStopsTheBatchBeforeAnythingStarts)
{
    ChooseFolder(folder_.path());
    Search(QStringLiteral("кино"));
    ListView& audio = *search_->lvAudio;
    ASSERT_GE(audio.RowCount(), 3);
    for (int row = 0; row < 3; ++row)
        audio.SetChecked(row, true);
    // The third row's file is held, as by another running copy, and a row
    // that reads like an earlier one finds its file held by that row's
    // task (the demo's first two rows read alike): queuing stops at the
    // first of these.
    const auto name = [&](int row) { return audio.Caption(row) + " - " + audio.SubItem(row, 0) + ".mp3"; };
    const std::string folder = main_->State().DownloadFolder;
    const std::unique_ptr<QFile> holder = CreateTaskFile(folder, name(2));
    std::set<std::string> taken{name(2)};
    int queued = 0;
    while (taken.insert(name(queued)).second)
        ++queued;
    const std::string held = name(queued);

    Trigger(main_->ActionManager1.acStartAllDownloads);
    ASSERT_EQ(boxes_->Seen().size(), 1u);
    EXPECT_EQ(boxes_->Seen()[0].text,
        Windows1251ToUtf8(
            "Cannot create file \"" + folder + held + "\". The file is in use by another download."));
    EXPECT_EQ(tab_->lvTasks->RowCount(), queued) << "queuing stops at that row";
    EXPECT_EQ(tab_->Tasks().Count, queued);
    for (int task = 0; task < queued; ++task) {
        EXPECT_EQ(tab_->Tasks().TaskStatus(task), "") << "nothing starts";
        EXPECT_EQ(tab_->lvTasks->SubItem(task, 0), "???");
    }
    EXPECT_FALSE(main_->Timer1->isActive());
}

TEST_F(DownloadsTabTest, TheActionsFollowWhatWasDoneAndTheSelectedTask)
{
    const DownloadActions& actions = main_->ActionManager1;
    const auto states = [&] {
        return std::vector<bool>{
            actions.acPause->isEnabled(), actions.acResume->isEnabled(), actions.acAbort->isEnabled()};
    };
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
    EXPECT_EQ(states(), (std::vector<bool>{true, true, true}));

    Trigger(actions.acAbort);
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(tab_->Tasks().TaskStatus(0), "aborted");
}

TEST_F(DownloadsTabTest, NothingTickedEndsTheBatchOnTheFirstRefresh)
{
    Trigger(main_->ActionManager1.acStartAllDownloads);
    EXPECT_EQ(tab_->lvTasks->RowCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->Timer1->isActive(); }, 3000));
    EXPECT_EQ(main_->findChild<QLabel*>(QStringLiteral("stBarPanel0"))->text(),
        QStringLiteral(" Все загрузки завершены"));
}

TEST_F(DownloadsTabTest, ClosingTheWindowMidBatchKeepsWhatWasWritten)
{
    ChooseFolder(folder_.path());
    Search(QStringLiteral("кино"));
    search_->lvAudio->SetChecked(0, true);
    // A slow storage host, so the batch is still running when the window goes.
    std::string& url = main_->State().RowUrls[0];
    url.insert(url.find('/', url.find("//") + 2), "/fault/rate=100000");
    const std::string served = Served(0);
    Trigger(main_->ActionManager1.acStartAllDownloads);
    const TMultipartHttpDownloader& downloader = tab_->Tasks().Downloader(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return downloader.Parts().size() == 2 && downloader.Parts()[0]->DataCount > 0; }));
    QTest::qWait(200);
    const std::int64_t written = downloader.Parts()[0]->DataCount;
    const std::string file
        = folder_.path().toStdString() + "/" + Windows1251ToUtf8(tab_->lvTasks->Caption(0));

    main_->close();
    main_.reset(); // the transfers end, the file is closed
    const std::string kept = ReadFile(file);
    ASSERT_GE(kept.size(), static_cast<std::size_t>(written));
    EXPECT_TRUE(
        kept.compare(0, static_cast<std::size_t>(written), served, 0, static_cast<std::size_t>(written))
        == 0);
}

} // namespace
} // namespace brelisko::testing
