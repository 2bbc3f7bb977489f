// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// TForm1: the settings window, opened by "Настройки" in the sign-in window
// and in the main window. It shows every key of settings.ini a user may
// change (SettingsKeys.h), grouped, each with its value, a hint, and what is
// wrong with it while it is wrong, and the download folder. OK is refused
// while a field is wrong; it writes only the keys whose values the user
// changed, every other line of the file kept, and has the main window act
// on them at once. Cancel and Escape change nothing. It also owns the
// folder-choice dialog of the downloads tab, so that the main window stays
// usable while that dialog is open. Owned by the application; UI thread.

#include <QDialog>

#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace brelisko {

struct SettingKey;
class TMainForm;

class TForm1 : public QDialog {
public:
    explicit TForm1(TMainForm& mainForm);

    // Fills the fields from settings.ini as it is now and shows the window,
    // modal to the program's windows; the caller goes on at once.
    void Open();

    // A key's field: a QLineEdit, or a QCheckBox for a switch.
    QWidget* Field(std::string_view key) const;
    // What is wrong with a key's value; hidden while nothing is.
    QLabel* Problem(std::string_view key) const;

    QLineEdit* folder_edit;
    QPushButton* btSelDir;
    QLabel* lbNextSignIn;
    QPushButton* btOk;
    QPushButton* btCancel;

    void accept() override;

private:
    struct Row {
        const SettingKey* key;
        QString hint;
        QLineEdit* edit = nullptr;
        QCheckBox* check = nullptr;
        QLabel* problem = nullptr;
        // The value the field was filled with, as the file holds it.
        std::string shown;
    };

    const Row& At(std::string_view key) const;
    std::string Value(const Row& row) const;
    // Shows what is wrong beside each field; whether every field is right.
    bool CheckFields();
    void btSelDirClick();

    TMainForm& mainForm_;
    std::vector<Row> rows_;
};

} // namespace brelisko
