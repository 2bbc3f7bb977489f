// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// TLoginForm: the sign-in window, the first window of the program and the
// one whose closing ends it. It shows the saved e-mail and password, runs the
// site's login sequence on "Вход в систему" and, when the final page says the
// user is in, has the main window fetch its lists, confirms, swaps the
// windows and saves the sign-in data. Owned by the application; UI thread.

#include "Login.h"
#include "SavedSignIn.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brelisko {

class SiteConnection;
class TForm1;
class TMainForm;

class TLoginForm : public QWidget {
public:
    TLoginForm(SiteConnection& connection, const SavedSignIn& savedSignIn);

    // The window a passed sign-in hands over to; created after this one.
    void SetMainForm(TMainForm& mainForm) { mainForm_ = &mainForm; }
    // The window "Настройки" opens; created after the main window.
    void SetSettingsForm(TForm1& settingsForm) { settingsForm_ = &settingsForm; }

    QLabel* imgTitle1;
    QLabel* Image1;
    QLabel* lbTitle;
    QLineEdit* email_edit;
    QLineEdit* pass_edit;
    QPushButton* btLogin;
    QPushButton* btSettings;
    QPushButton* btExit;
    QCheckBox* CheckBox1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void btLoginClick();
    void btSettingsClick();
    void btExitClick();
    void CompleteSignIn();
    void ShowTitle(const QString& text);

    TLogin login_;
    const SavedSignIn& savedSignIn_;
    TMainForm* mainForm_ = nullptr;
    TForm1* settingsForm_ = nullptr;
};

} // namespace brelisko
