// SPDX-License-Identifier: GPL-3.0-or-later

#include "ProgramFixture.h"

#include "GroupsFriendsTab.h"
#include "IniFile.h"
#include "ListView.h"
#include "QtText.h"
#include "Windows1251.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace brelisko::testing {
namespace {

using Box = ModalBoxes::Box;

// Signs in to the demo site through the real sign-in window and checks which window is shown,
// which message boxes came up and what was saved. A success puts the email in the settings file
// and the password in the keyring, while a wrong password changes neither. SettingsValue reads the
// [login] section from disk, so it sees what was written and not what the program holds in memory.
// The last tests run the application's event loop through EndsTheProgram to see whether the
// program asks to end.
std::optional<std::string> SettingsValue(const std::filesystem::path& file, std::string_view key)
{
    return IniFile::Load(file).Value("login", key);
}

// Runs the event loop until the program asks to end; false when it has not
// asked within a few seconds.
bool EndsTheProgram(const std::function<void()>& action)
{
    bool timedOut = false;
    // The timers go with this call: a limit left running would end the
    // event loop of a later test.
    QObject context;
    // The action waits for the event loop to start, because a request to exit made before exec()
    // has no effect.
    QTimer::singleShot(0, &context, action);
    QTimer::singleShot(5000, &context, [&] {
        timedOut = true;
        // The code 1 sets a timeout apart from the program's own end, which has to give 0.
        QApplication::exit(1);
    });
    return QApplication::exec() == 0 && !timedOut;
}

using SigningIn = ProgramTest;

TEST_F(SigningIn, FirstRunStartsEmptyAndASuccessSavesTheEmailFileAndTheKeyringPassword)
{
    // The program starts before the folder is removed, because it reads the demo site's hosts from
    // the file there. The save then has to create the folder again.
    StartProgram();
    // A new machine: not even the settings folder exists yet.
    std::filesystem::remove_all(settingsFile_.parent_path());
    EXPECT_TRUE(login_->isVisible());
    EXPECT_FALSE(main_->isVisible());
    EXPECT_EQ(login_->email_edit->text(), QString());
    EXPECT_EQ(login_->pass_edit->text(), QString());
    EXPECT_EQ(login_->lbTitle->text(), QStringLiteral("В Контакте | Вход"));

    SignIn(QStringLiteral("demo@brelisko.test"), QStringLiteral("demo"));

    ASSERT_EQ(boxes_->Seen().size(), 1u);
    EXPECT_EQ(boxes_->Seen()[0].title, "Login VK");
    EXPECT_EQ(boxes_->Seen()[0].text, "Вход произведен");
    EXPECT_EQ(boxes_->Seen()[0].icon, QMessageBox::Information);
    EXPECT_FALSE(login_->isVisible());
    EXPECT_TRUE(main_->isVisible());
    // The lists are full as soon as the click returns, since nothing here waits for them.
    EXPECT_EQ(main_->TabSheet4->lvGroups->RowCount(), 60);
    EXPECT_EQ(main_->TabSheet4->lvFriends->RowCount(), 120);

    EXPECT_EQ(SettingsValue(settingsFile_, "email"), "demo@brelisko.test");
    // The key must be missing altogether, not just empty.
    EXPECT_EQ(SettingsValue(settingsFile_, "pass"), std::nullopt);
    EXPECT_EQ(passwords_->Read(), "demo");
}

TEST_F(SigningIn, SavedEmailAndKeyringPasswordFillTheFields)
{
    // The keyring holds the password as Windows-1251 bytes, so the form has to convert them for
    // its field. It is written before StartProgram, which builds the form that shows it.
    ASSERT_TRUE(passwords_->Write(std::string(w1251<"пароль с пробелом">)));
    // The file has a different password, so that the field shows which of the two sources was
    // used.
    WriteSettings("[login]\nemail=anna@brelisko.test\npass=plain\n");
    StartProgram();
    EXPECT_EQ(login_->email_edit->text(), QStringLiteral("anna@brelisko.test"));
    EXPECT_EQ(login_->pass_edit->text(), QStringLiteral("пароль с пробелом"))
        << "the keyring wins over the file";
    EXPECT_EQ(login_->pass_edit->echoMode(), QLineEdit::Password);
}

TEST_F(SigningIn, APlainPasswordIsShownThenMovesToTheKeyring)
{
    // The keyring was emptied by SetUp, so the file is the only source of a password here.
    WriteSettings(
        "[login]\nemail=anna@brelisko.test\npass=" + std::string(w1251<"пароль с пробелом">) + "\n");
    StartProgram();
    EXPECT_EQ(login_->pass_edit->text(), QStringLiteral("пароль с пробелом"));

    // Nothing is typed: the sign-in has to work with the values the form filled in, and its
    // success is what moves the password.
    QTest::mouseClick(login_->btLogin, Qt::LeftButton);

    ASSERT_TRUE(main_->isVisible());
    EXPECT_EQ(SettingsValue(settingsFile_, "pass"), std::nullopt);
    EXPECT_EQ(SettingsValue(settingsFile_, "email"), "anna@brelisko.test");
    EXPECT_EQ(passwords_->Read(), std::string(w1251<"пароль с пробелом">));
    EXPECT_NE(SettingsText().find("MainHost="), std::string::npos) << "the site's section stays";
}

TEST_F(SigningIn, AWrongPasswordShowsNothingAndSavesNothingUntilARightOne)
{
    WriteSettings("[login]\nemail=old@brelisko.test\n");
    const std::string before = SettingsText();
    StartProgram();

    SignIn(QStringLiteral("demo@brelisko.test"), QStringLiteral("wrong"));

    // No box comes up for a wrong password; the title label is left at the text set when the
    // attempt began.
    EXPECT_TRUE(boxes_->Seen().empty());
    EXPECT_EQ(login_->lbTitle->text(), QStringLiteral(" Начинаю..."));
    EXPECT_EQ(login_->email_edit->text(), QStringLiteral("demo@brelisko.test"));
    EXPECT_EQ(login_->pass_edit->text(), QStringLiteral("wrong"));
    EXPECT_TRUE(login_->isVisible());
    EXPECT_FALSE(main_->isVisible());
    EXPECT_EQ(SettingsText(), before);
    EXPECT_EQ(passwords_->Read(), std::nullopt);

    // The same window is used again without a restart, so the failed attempt must leave it ready
    // for another.
    SignIn(QStringLiteral("demo@brelisko.test"), QStringLiteral("demo"));
    EXPECT_TRUE(main_->isVisible());
    EXPECT_EQ(SettingsValue(settingsFile_, "email"), "demo@brelisko.test");
}

TEST_F(SigningIn, AnHttpErrorShowsInTheErrorBoxWithAFullStop)
{
    // The path follows both hosts in the file, so the sign-in request is answered with status 503.
    WriteSettings("", "/fault/status=503");
    StartProgram();

    SignIn(QStringLiteral("demo@brelisko.test"), QStringLiteral("demo"));

    ASSERT_EQ(boxes_->Seen().size(), 1u);
    EXPECT_EQ(boxes_->Seen()[0].title, "Brelisko");
    EXPECT_EQ(boxes_->Seen()[0].text, "HTTP/1.1 503 Service Unavailable.");
    EXPECT_EQ(boxes_->Seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(login_->lbTitle->text(), QStringLiteral(" Начинаю..."));
    EXPECT_TRUE(login_->isVisible());
    // The button must be usable again after the error, or the user could not retry.
    EXPECT_TRUE(login_->btLogin->isEnabled());
    EXPECT_EQ(passwords_->Read(), std::nullopt);
}

TEST_F(SigningIn, ASettingsFileThatCannotBeWrittenIsReportedAfterTheWindowsSwap)
{
    StartProgram();
    // A folder where the file should be: it cannot be replaced.
    std::filesystem::remove(settingsFile_);
    std::filesystem::create_directories(settingsFile_ / "inside");

    SignIn(QStringLiteral("demo@brelisko.test"), QStringLiteral("demo"));

    // The first box is the sign-in's message and the second the failed write, so the sign-in
    // itself counts as done.
    ASSERT_EQ(boxes_->Seen().size(), 2u);
    EXPECT_EQ(boxes_->Seen()[1].text, "Unable to write to " + settingsFile_.string() + ".");
    EXPECT_TRUE(main_->isVisible());
    EXPECT_EQ(passwords_->Read(), std::nullopt) << "no password is saved either";
}

TEST_F(SigningIn, SettingsOpensTheSettingsWindowEveryTime)
{
    StartProgram();
    // Runs twice, to show that the window opens again after it was dismissed.
    for (int time = 0; time < 2; ++time) {
        QTest::mouseClick(login_->btSettings, Qt::LeftButton);
        ASSERT_TRUE(settingsForm_->isVisible()) << time;
        settingsForm_->reject();
    }
    EXPECT_TRUE(boxes_->Seen().empty());
}

TEST_F(SigningIn, EscapeAndExitEndTheProgramBeforeASignIn)
{
    StartProgram();
    login_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(login_.get()));
    // Ending the program here only leaves exec(); the windows live on in the fixture, so the same
    // one can be tried in three ways.
    EXPECT_TRUE(EndsTheProgram([this] { QTest::keyClick(login_.get(), Qt::Key_Escape); }));
    EXPECT_TRUE(EndsTheProgram([this] { QTest::mouseClick(login_->btExit, Qt::LeftButton); }));
    EXPECT_TRUE(EndsTheProgram([this] { login_->close(); }));
}

TEST_F(SigningIn, ClosingTheMainWindowEndsTheProgramAfterASignIn)
{
    SignInAsDemo();
    // The sign-in window still exists, though hidden, and must not keep the program running.
    EXPECT_TRUE(EndsTheProgram([this] { main_->close(); }));
}

} // namespace
} // namespace brelisko::testing
