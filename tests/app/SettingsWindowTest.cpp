// SPDX-License-Identifier: GPL-3.0-or-later

// The settings window: opened from both windows, it shows settings.ini's
// values, refuses what the program would not take, writes only what the
// user changed (every other line of the file kept), and the main window
// acts on the new values at once, the running batch included.

#include "ProgramFixture.h"

#include "DownloadsTab.h"
#include "ListView.h"
#include "SearchTab.h"
#include "Tasks.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <fstream>

namespace brelisko::testing {
namespace {

// Works the settings window through its fields and buttons, then compares the settings file, the
// live connection and the main window with what the user did. A test writes the file, starts the
// program, opens the window and closes it again before the next opening. WriteHandMadeSettings
// keeps the text it wrote in `handMade_`, from which the later comparisons start. Fields and their
// problem labels are found by settings key, and message boxes are read from the fixture's
// `boxes_`.
class SettingsWindow : public ProgramTest {
protected:
    TForm1& Window() { return *settingsForm_; }
    // The cast gives null for a field of another type, so a check box key such as "PlayOn" has to
    // go through Check instead.
    QLineEdit* Edit(const char* key) { return qobject_cast<QLineEdit*>(Window().Field(key)); }
    QCheckBox* Check(const char* key) { return qobject_cast<QCheckBox*>(Window().Field(key)); }

    void Activate(QWidget& window)
    {
        window.activateWindow();
        // Shortcuts and QApplication::focusWidget() depend on an active window, and activation
        // arrives later through the event loop, so it is waited for.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Opens the window by "Настройки" of the sign-in window.
    void OpenFromSignIn()
    {
        QTest::mouseClick(login_->btSettings, Qt::LeftButton);
        ASSERT_TRUE(Window().isVisible());
    }

    // A file as a user keeps it: comments, blank lines, a key and a section
    // the program does not know, Windows-1251 text and CR LF line ends.
    void WriteHandMadeSettings()
    {
        // The escaped bytes are not valid UTF-8: a save that passed the file through UTF-8 would
        // alter them and break the comparison. "MainHost" has spaces around its equals sign and
        // the other keys have none, so a save that evened out the spacing would show as well.
        handMade_ = "; Brelisko, \xEC\xEE\xE8 \xED\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE8\r\n"
                    "\r\n"
                    "[site]\r\n"
                    "MainHost = "
            + site_->Domain()
            + "\r\n"
              "LoginHost=login."
            + site_->Domain()
            + "\r\n"
              "AudioStorageDomain="
            + site_->Domain()
            + "\r\n"
              "; the proxy I once tried\r\n"
              "Proxy=none\r\n"
              "\r\n"
              "[mine]\r\n"
              "Colour=\xE7\xE5\xEB\xB8\xED\xFB\xE9\r\n"
              "\r\n"
              "[downloads]\r\n"
              "MaxActive=3\r\n"
              "; keep tags\r\n"
              "WriteTags=1\r\n";
        // Binary mode keeps the CR LF pairs as written. The stream is a temporary, closed at the
        // end of this statement, so the file is complete before the program reads it.
        std::ofstream(settingsFile_, std::ios::binary | std::ios::trunc) << handMade_;
    }

    std::string handMade_;
};

TEST_F(SettingsWindow, OpensFromTheSignInWindowAndFromTheMainWindow)
{
    WriteHandMadeSettings();
    StartProgram();
    OpenFromSignIn();
    EXPECT_EQ(Window().windowTitle(), QStringLiteral(" Настройки"));
    EXPECT_TRUE(Window().windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(Window().isModal());
    EXPECT_EQ(Edit("MainHost")->text(), QString::fromStdString(site_->Domain()));
    EXPECT_EQ(Edit("MaxActive")->text(), QStringLiteral("3"));
    // Missing keys show what they stand for.
    EXPECT_EQ(Edit("FileName")->text(), QStringLiteral("%performer% - %title%.mp3"));
    EXPECT_EQ(Edit("ReconnectLimit")->text(), QStringLiteral("30"));
    EXPECT_TRUE(Check("PlayOn")->isChecked());
    EXPECT_FALSE(Check("ResumeOnStart")->isChecked());
    EXPECT_FALSE(Window().lbNextSignIn->isVisible()) << "before a sign-in the hosts act at once";
    EXPECT_TRUE(Window().btOk->isEnabled());
    Activate(Window());
    // Escape goes to the field that has the focus, as a user's key would, and has to reach the
    // dialog from there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(Window().isVisible());

    // Ctrl+, in the sign-in window too; then Cancel.
    Activate(*login_);
    QTest::keyClick(login_.get(), Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(Window().isVisible());
    QTest::mouseClick(Window().btCancel, Qt::LeftButton);
    EXPECT_FALSE(Window().isVisible());

    SignIn(QStringLiteral("demo@brelisko.test"), QStringLiteral("demo"));
    ASSERT_TRUE(main_->isVisible());
    // Taken after the sign-in, because the sign-in itself writes the email to the file; the
    // comparison at the end is then about the settings window alone.
    const std::string signedIn = SettingsText();
    // The main window's banner button, with the action's caption and picture.
    EXPECT_EQ(main_->btSettings->defaultAction(), main_->ActionManager1.acSettings);
    EXPECT_EQ(main_->btSettings->text(), QStringLiteral("Настройки"));
    QTest::mouseClick(main_->btSettings, Qt::LeftButton);
    ASSERT_TRUE(Window().isVisible());
    EXPECT_TRUE(Window().lbNextSignIn->isVisible()) << "while signed in the hosts wait for the next sign-in";
    EXPECT_EQ(Window().folder_edit->text(), main_->TabSheet2->folder_edit->text());
    Window().reject();
    Activate(*main_);
    // The key is sent to the search field, so the shortcut has to work while a text field has the
    // focus.
    QTest::keyClick(main_->TabSheet1->search_edit, Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_TRUE(Window().isVisible());
    Window().reject();

    // Both openings from the main window were left by reject(), so the file must match the copy
    // taken after the sign-in byte for byte.
    EXPECT_EQ(SettingsText(), signedIn) << "opening and closing writes nothing";
    EXPECT_TRUE(boxes_->Seen().size() == 1u) << "the sign-in's message alone";
}

TEST_F(SettingsWindow, OkWritesOnlyTheChangedKeysAndKeepsEverythingElse)
{
    WriteHandMadeSettings();
    StartProgram();
    OpenFromSignIn();
    Edit("MainHost")->setText(QStringLiteral("https://main.example:8443"));
    Edit("MaxActive")->setText(QStringLiteral("5"));
    Edit("FileName")->setText(QStringLiteral("%performer%/%n% - %title%.mp3"));
    // The hand-made file has no "PlayOn" key and no [player] section, so this change needs both to
    // be added.
    Check("PlayOn")->setChecked(false);
    // Changed, then changed back: not a change.
    Edit("ReconnectLimit")->setText(QStringLiteral("31"));
    Edit("ReconnectLimit")->setText(QStringLiteral("30"));
    // Enter is pressed inside a text field and has to reach the OK button.
    QTest::keyClick(Edit("MaxActive"), Qt::Key_Return);
    EXPECT_FALSE(Window().isVisible()) << "Enter is OK";

    // The expected file is the original text with the four changes applied by hand. Comparing it
    // whole also proves that comments, unknown keys, blank lines and line ends are kept.
    std::string expected = handMade_;
    // Replaces the first match only, and fails the test if the text is not there, so a change to
    // the hand-made file cannot turn a replacement into nothing.
    const auto replace = [&](const std::string& from, const std::string& to) {
        ASSERT_NE(expected.find(from), std::string::npos) << from;
        expected.replace(expected.find(from), from.size(), to);
    };
    // Only the value changes: the spaces around the equals sign stay as the user typed them.
    replace("MainHost = " + site_->Domain(), "MainHost = https://main.example:8443");
    replace("MaxActive=3\r\n", "MaxActive=5\r\n");
    // "FileName" was missing, so its line is expected after the last line of its section,
    // [downloads], with the same CR LF ending.
    replace("WriteTags=1\r\n", "WriteTags=1\r\nFileName=%performer%/%n% - %title%.mp3\r\n");
    // A section that was missing goes to the end of the file. "ReconnectLimit" belongs to no
    // changed line here, because it was set to 31 and then back to the 30 it showed at first.
    expected += "[player]\r\nPlayOn=0\r\n";
    EXPECT_EQ(SettingsText(), expected);
    // Looks at the whole folder for names that begin with "settings.ini.", so the check does not
    // depend on the rest of a temporary file's name.
    for (const auto& entry : std::filesystem::directory_iterator(settingsFile_.parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("settings.ini."))
            << entry.path() << ": no temporary file stays";
    // Not signed in yet: the next sign-in goes to the new host.
    EXPECT_EQ(connection_->Settings().MainHost, "https://main.example:8443");

    // Opened again, the window shows what was saved.
    OpenFromSignIn();
    EXPECT_EQ(Edit("MaxActive")->text(), QStringLiteral("5"));
    EXPECT_FALSE(Check("PlayOn")->isChecked());
    Window().reject();
}

TEST_F(SettingsWindow, AValueTheProgramWouldNotTakeIsNamedAndNothingIsSaved)
{
    struct Case {
        const char* key;
        QString bad;
    };
    const Case cases[] = {
        {"MainHost", QStringLiteral("my host")},
        {"MainHost", QStringLiteral("ftp://files.example")},
        {"LoginHost", QStringLiteral("login.example:70000")},
        {"LoginHost", QStringLiteral("https://login.example/path")},
        {"AudioStorageDomain", QStringLiteral("https://storage.example")},
        {"AudioStorageDomain", QString()},
        {"MaxActive", QStringLiteral("0")},
        {"MaxActive", QStringLiteral("21")},
        {"MaxActive", QStringLiteral("три")},
        {"MaxSpeedKiB", QStringLiteral("-1")},
        {"MaxSpeedKiB", QStringLiteral("1048577")},
        {"ConnectTimeout", QStringLiteral("86401")},
        {"MaxPageMiB", QStringLiteral("1.5")},
        {"ReconnectLimit", QStringLiteral("3601")},
        {"FileName", QStringLiteral("%album%.mp3")},
        {"FileName", QStringLiteral("/music/%title%.mp3")},
        {"FileName", QStringLiteral("track.mp3")},
        {"FileName", QStringLiteral("%performer%/../%title%.mp3")},
    };
    WriteHandMadeSettings();
    StartProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + std::string(" = ") + c.bad.toStdString());
        OpenFromSignIn();
        QLineEdit* edit = Edit(c.key);
        // The value from the file is kept, to show below that putting it back clears the problem.
        const QString good = edit->text();
        edit->setText(c.bad);
        QLabel* problem = Window().Problem(c.key);
        // Nothing runs the event loop between setText and this check, so the field must be checked
        // as its text changes, not when it loses the focus.
        EXPECT_TRUE(problem->isVisible());
        EXPECT_FALSE(problem->text().isEmpty());
        EXPECT_EQ(edit->accessibleDescription(), problem->text()) << "a screen reader hears it too";
        EXPECT_FALSE(Window().btOk->isEnabled());
        // Two ways to OK are tried: Enter in the field, and accept() called directly, which passes
        // by the disabled button. The window has to refuse both.
        QTest::keyClick(edit, Qt::Key_Return);
        Window().accept();
        EXPECT_TRUE(Window().isVisible()) << "OK is refused";
        EXPECT_EQ(SettingsText(), handMade_);

        edit->setText(good);
        EXPECT_FALSE(problem->isVisible());
        EXPECT_TRUE(Window().btOk->isEnabled());
        // Each case leaves by reject(), so that the next one opens with the file's values again.
        Window().reject();
    }
    // A bad value already in the file is shown as it is, and named.
    std::ofstream(settingsFile_, std::ios::app | std::ios::binary) << "[player]\r\nReconnectLimit=soon\r\n";
    // The program was already running when the line was added, so "soon" can show only if opening
    // the window reads the file again.
    OpenFromSignIn();
    EXPECT_EQ(Edit("ReconnectLimit")->text(), QStringLiteral("soon"));
    EXPECT_TRUE(Window().Problem("ReconnectLimit")->isVisible());
    EXPECT_FALSE(Window().btOk->isEnabled());
    Window().reject();
    // Refused values are named beside their fields; not one of them may bring up a message box.
    EXPECT_TRUE(boxes_->Seen().empty());
}

TEST_F(SettingsWindow, CancelSavesNothing)
{
    WriteHandMadeSettings();
    StartProgram();
    OpenFromSignIn();
    Edit("MaxActive")->setText(QStringLiteral("7"));
    Edit("LoginHost")->setText(QStringLiteral("other.example"));
    Check("SkipSaved")->setChecked(false);
    QTest::mouseClick(Window().btCancel, Qt::LeftButton);
    EXPECT_FALSE(Window().isVisible());
    EXPECT_EQ(SettingsText(), handMade_);
    // The connection must keep the old host as well, not just the file.
    EXPECT_EQ(connection_->Settings().LoginHost, "login." + site_->Domain());

    OpenFromSignIn();
    EXPECT_EQ(Edit("MaxActive")->text(), QStringLiteral("3")) << "the file's values, not the cancelled ones";
    EXPECT_TRUE(Check("SkipSaved")->isChecked());
    Window().reject();
}

TEST_F(SettingsWindow, AFailedWriteIsShownAndTheWindowStaysOpen)
{
    StartProgram();
    OpenFromSignIn();
    // A changed value gives OK something to write.
    Edit("MaxActive")->setText(QStringLiteral("4"));
    // A folder where the file should be: it cannot be replaced.
    std::filesystem::remove(settingsFile_);
    std::filesystem::create_directories(settingsFile_ / "inside");
    QTest::mouseClick(Window().btOk, Qt::LeftButton);
    // An ASSERT, because the next line reads the first box and there must be one.
    ASSERT_EQ(boxes_->Seen().size(), 1u);
    EXPECT_EQ(boxes_->Seen()[0].text, "Unable to write to " + settingsFile_.string() + ".");
    EXPECT_TRUE(Window().isVisible());
    Window().reject();
}

// The download folder is chosen as on the downloads tab, and taken on OK alone.
TEST_F(SettingsWindow, TheFolderButtonChoosesTheDownloadFolder)
{
    StartProgram();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Clicks the folder button and answers the dialog without touching its widgets. The dialog
    // does not block the click, so it is looked up by its object name while the event loop runs,
    // until it is visible.
    const auto choose = [&] {
        QTest::mouseClick(Window().btSelDir, Qt::LeftButton);
        QFileDialog* dialog = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] {
            dialog = Window().findChild<QFileDialog*>(QStringLiteral("FolderDialog"));
            return dialog != nullptr && dialog->isVisible();
        }));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        // The dialog's own answer, as its OK gives it for the chosen folder.
        Q_EMIT dialog->fileSelected(folder.path());
        dialog->close();
        // The program adds the closing slash: the dialog gave the path without one.
        EXPECT_EQ(Window().folder_edit->text(), folder.path() + QStringLiteral("/"));
    };

    OpenFromSignIn();
    choose();
    Window().reject();
    // The choice reached only the settings window's own field, so after Cancel both the downloads
    // tab and the main window's state are still empty.
    EXPECT_EQ(main_->TabSheet2->folder_edit->text(), QString());
    EXPECT_EQ(main_->State().DownloadFolder, std::filesystem::path());

    OpenFromSignIn();
    EXPECT_EQ(Window().folder_edit->text(), QString()) << "the cancelled choice is gone";
    choose();
    QTest::mouseClick(Window().btOk, Qt::LeftButton);
    EXPECT_FALSE(Window().isVisible());
    EXPECT_EQ(main_->TabSheet2->folder_edit->text(), folder.path() + QStringLiteral("/"));
    // The state keeps the folder without the slash that the field shows.
    EXPECT_EQ(main_->State().DownloadFolder, std::filesystem::path(folder.path().toStdString()));
}

// A larger queue starts queued downloads of the running batch at once; a
// smaller one lets those that run finish.
TEST_F(SettingsWindow, TheQueueSizeActsOnTheRunningBatch)
{
    // With a queue size of 1 only the first of three downloads can start, which leaves two queued
    // to watch.
    WriteSettings("[downloads]\nMaxActive=1\nWriteTags=0\n");
    SignInAsDemo();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    main_->TabSheet2->SetFolder(folder.path());
    main_->TabSheet1->search_edit->setText(QStringLiteral("кино"));
    QTest::keyClick(main_->TabSheet1->search_edit, Qt::Key_Return);
    ListView& audio = *main_->TabSheet1->lvAudio;
    ASSERT_GE(audio.RowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        // Slow enough to last while the test looks.
        std::string& url = main_->State().RowUrls[static_cast<std::size_t>(row)];
        url.insert(url.find('/', url.find("//") + 2), "/fault/rate=2000");
        audio.SetChecked(row, true);
    }
    TTasks& tasks = main_->TabSheet2->Tasks();
    main_->ActionManager1.acStartAllDownloads->trigger();
    // "played" is the status of a download that is running. Waiting for it makes the count below
    // stable: three checked rows less one running leaves two.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tasks.TaskStatus(0) == "played"; }));
    EXPECT_EQ(tasks.QueuedCount(), 2);

    main_->ActionManager1.acSettings->trigger();
    ASSERT_TRUE(Window().isVisible());
    Edit("MaxActive")->setText(QStringLiteral("3"));
    QTest::mouseClick(Window().btOk, Qt::LeftButton);
    ASSERT_FALSE(Window().isVisible());
    // The size goes from 1 to 3 while the first download still runs, so both queued ones must
    // start without a new command.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return tasks.QueuedCount() == 0 && tasks.TaskStatus(1) == "played" && tasks.TaskStatus(2) == "played";
    })) << "the queued downloads start";

    main_->ActionManager1.acSettings->trigger();
    Edit("MaxActive")->setText(QStringLiteral("1"));
    QTest::mouseClick(Window().btOk, Qt::LeftButton);
    // Checked right after OK: a smaller size must not stop or requeue the two downloads above the
    // limit.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(tasks.TaskStatus(row), "played") << row << " runs on under the smaller queue";
    // The first change left "MaxActive=3" in the file, so finding 1 again proves that the second
    // was saved too.
    EXPECT_NE(SettingsText().find("MaxActive=1\n"), std::string::npos);

    // The slowed downloads would run on for long, so each is aborted. The abort action works on
    // the current row, which is why the row is selected first.
    for (int row = 0; row < 3; ++row) {
        main_->TabSheet2->lvTasks->setCurrentItem(main_->TabSheet2->lvTasks->topLevelItem(row));
        main_->ActionManager1.acAbort->trigger();
    }
    // Waits up to 30 seconds for the timer to stop, so that the windows are not torn down in the
    // middle of a batch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->Timer1->isActive(); }, 30000));
    EXPECT_TRUE(boxes_->Seen().empty());
}

} // namespace
} // namespace brelisko::testing
