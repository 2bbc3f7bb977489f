// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The program as start-up builds it (sign-in window, main window, settings
// window, the saved sign-in data and the keyring), pointed at a demo site of
// the test's own through a private settings file.

#include "DemoSiteServer.h"
#include "LoginForm.h"
#include "MainForm.h"
#include "ModalBoxes.h"
#include "PasswordStore.h"
#include "SavedSignIn.h"
#include "SettingsForm.h"
#include "SiteConnection.h"
#include "SiteRequestWait.h"

#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brelisko::testing {

// Input as the window system delivers it: queued, then taken by whichever
// event loop runs, as a real click, key or close button is. Positions are
// in the widget's own coordinates.
void WindowSystemClick(QWidget* widget, QPoint position, Qt::MouseButton button = Qt::LeftButton);
void WindowSystemKey(QWidget* widget, Qt::Key key);
// The Menu key on `widget`, as the X11 and Wayland platforms deliver it: a
// context menu event from the keyboard, then the key itself.
void WindowSystemMenuKey(QWidget* widget);
void WindowSystemClose(QWidget& window);

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The demo site's start-up switches for this test.
    virtual std::vector<std::string> SiteSwitches() const { return {}; }

    // Settings-file lines after the site's own section; `siteLines` go into
    // that section, after its hosts.
    void WriteSettings(const std::string& loginSection, const std::string& mainHostPath = "",
        const std::string& siteLines = "");
    std::string SettingsText() const;
    void StartProgram();
    // Types the account into the sign-in window and clicks "Вход в систему".
    void SignIn(const QString& email, const QString& password);
    void SignInAsDemo();

    nlohmann::json SiteLog() const;
    // The offsets of the search requests the site received since its log
    // was cleared.
    std::vector<std::string> SearchOffsets() const;
    void ClearSiteLog() const;
    void StopSite() { site_.reset(); }

    std::unique_ptr<DemoSiteServer> site_;
    QTemporaryDir config_;
    std::filesystem::path settingsFile_;
    std::unique_ptr<PasswordStore> passwords_;
    std::unique_ptr<ModalBoxes> boxes_;

    SiteRequestWait requestWait_;
    std::unique_ptr<SiteConnection> connection_;
    std::unique_ptr<SavedSignIn> savedSignIn_;
    std::unique_ptr<TLoginForm> login_;
    std::unique_ptr<TMainForm> main_;
    std::unique_ptr<TForm1> settingsForm_;
};

} // namespace brelisko::testing
