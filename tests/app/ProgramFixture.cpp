// SPDX-License-Identifier: GPL-3.0-or-later

#include "ProgramFixture.h"

#include "SiteSettings.h"
#include "TestHttp.h"

#include <QCursor>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <fstream>
#include <sstream>

namespace brelisko::testing {

// Builds the whole program inside a test, pointed at a demo site, and feeds it input as queued
// window system events. SetUp starts the site first, because the settings file it then writes
// names that site's domain. StartProgram reads this file, so a test that needs other settings
// calls WriteSettings before it. The connection is built before the windows that take a reference
// to it, and SiteLog asks the site itself which requests it received.
void WindowSystemClick(QWidget* widget, QPoint position, Qt::MouseButton button)
{
    QWindow* window = widget->window()->windowHandle();
    const QPointF local = widget->mapTo(widget->window(), position);
    const QPointF global = widget->mapToGlobal(position);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The third argument from the end is the state after the event: on the release no button
        // is held any more, while `button` still names the one that changed.
        QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, local, global, type == QEvent::MouseButtonPress ? button : Qt::NoButton, button, type);
    }
}

void WindowSystemKey(QWidget* widget, Qt::Key key)
{
    QWindow* window = widget->window()->windowHandle();
    // The events below name only the window, so the widget gets the key only if it holds the
    // focus.
    widget->setFocus();
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, type, key, Qt::NoModifier);
}

void WindowSystemMenuKey(QWidget* widget)
{
    QWindow* window = widget->window()->windowHandle();
    widget->setFocus();
    const QPoint global = QCursor::pos();
    // The `false` says that the mouse did not ask for the menu, yet the event still carries the
    // cursor's position and not the widget's.
    QWindowSystemInterface::handleContextMenuEvent(
        window, false, window->mapFromGlobal(global), global, Qt::NoModifier);
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, type, Qt::Key_Menu, Qt::NoModifier);
}

void WindowSystemClose(QWidget& window)
{
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window.windowHandle());
}

void ProgramTest::SetUp()
{
    site_ = std::make_unique<DemoSiteServer>(SiteSwitches());
    ASSERT_TRUE(config_.isValid());
    // Both variables must be set before SettingsFilePath is called, or the path would not follow
    // the temporary folder.
    qputenv("XDG_CONFIG_HOME", config_.path().toLocal8Bit());
    // The download list is the test's own too.
    qputenv("XDG_STATE_HOME", (config_.path() + QStringLiteral("/state")).toLocal8Bit());
    settingsFile_ = SettingsFilePath();
    // A path outside the temporary folder ends SetUp here, before WriteSettings could truncate the
    // user's own file.
    ASSERT_TRUE(settingsFile_.string().starts_with(config_.path().toStdString()));
    WriteSettings("");
    passwords_ = std::make_unique<PasswordStore>(settingsFile_);
    // Tests expect the keyring to be empty until a sign-in succeeds, so a password left from
    // before has to go.
    passwords_->Remove();
    boxes_ = std::make_unique<ModalBoxes>();
}

void ProgramTest::TearDown()
{
    // The settings window was given a reference to the main window, so it is destroyed first.
    settingsForm_.reset();
    main_.reset();
    login_.reset();
}

// Replaces the whole file. With "/fault/status=503" as `mainHostPath` both hosts get that path
// after the domain, while the storage domain stays bare.
void ProgramTest::WriteSettings(
    const std::string& loginSection, const std::string& mainHostPath, const std::string& siteLines)
{
    std::filesystem::create_directories(settingsFile_.parent_path());
    std::ofstream out(settingsFile_, std::ios::binary | std::ios::trunc);
    out << "[site]\n"
        << "MainHost=" << site_->Domain() << mainHostPath << "\n"
        << "LoginHost=login." << site_->Domain() << mainHostPath << "\n"
        << "AudioStorageDomain=" << site_->Domain() << "\n"
        << siteLines << loginSection;
}

std::string ProgramTest::SettingsText() const
{
    std::ifstream in(settingsFile_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void ProgramTest::StartProgram()
{
    connection_ = std::make_unique<SiteConnection>(LoadSiteSettings(settingsFile_));
    connection_->SetRequestRunner([this](const SiteRequest& request) { requestWait_.Run(request); });
    savedSignIn_ = std::make_unique<SavedSignIn>(settingsFile_, *passwords_);
    login_ = std::make_unique<TLoginForm>(*connection_, *savedSignIn_);
    main_ = std::make_unique<TMainForm>(*connection_);
    requestWait_.OnCancelled = [this] { main_->ShowRequestCancelled(); };
    login_->SetMainForm(*main_);
    settingsForm_ = std::make_unique<TForm1>(*main_);
    login_->SetSettingsForm(*settingsForm_);
    main_->SetFolderDialogOwner(*settingsForm_);
    login_->show();
}

void ProgramTest::SignIn(const QString& email, const QString& password)
{
    login_->email_edit->setText(email);
    login_->pass_edit->setText(password);
    // Through the event system, so that an error reaches the error box.
    QTest::mouseClick(login_->btLogin, Qt::LeftButton);
}

void ProgramTest::SignInAsDemo()
{
    StartProgram();
    SignIn(QStringLiteral("demo@brelisko.test"), QStringLiteral("demo"));
    ASSERT_TRUE(main_->isVisible());
    // Drops the sign-in's own message box, so that a test can count its boxes from zero.
    boxes_->Forget();
}

std::vector<std::string> ProgramTest::SearchOffsets() const
{
    std::vector<std::string> offsets;
    for (const nlohmann::json& entry : SiteLog()) {
        const std::string query = entry["query"];
        // Takes all that follows the last "offset=", which is 7 characters long: "q=a&offset=50"
        // gives "50". The offset must therefore be the query's last parameter.
        if (entry["path"] == "/gsearch.php")
            offsets.push_back(query.substr(query.rfind("offset=") + 7));
    }
    return offsets;
}

nlohmann::json ProgramTest::SiteLog() const
{
    return nlohmann::json::parse(Http({.url = site_->MainUrl("/__log")}).body);
}

void ProgramTest::ClearSiteLog() const
{
    Http({.url = site_->MainUrl("/__log"), .method = "DELETE"});
}

} // namespace brelisko::testing
