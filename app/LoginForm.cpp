// SPDX-License-Identifier: GPL-3.0-or-later

#include "LoginForm.h"

#include "ErrorBox.h"
#include "MainForm.h"
#include "Pictures.h"
#include "QtText.h"
#include "SettingsForm.h"
#include "WindowParts.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>

namespace brelisko {
namespace {

// Builds the fixed-size sign-in window by hand at pixel positions and carries the user from the
// typed e-mail and password to the main window. The constructor lays out the widgets, wires the
// buttons and fills the fields from the saved data. A click on the sign-in button hands the fields
// to login_, and the page that comes back decides whether CompleteSignIn runs. Texts cross to and
// from Windows-1251 at the fields. The main and settings windows must be set before their buttons
// are used, since the handlers follow those pointers unchecked.
constexpr QSize kClientSize(379, 205);
constexpr QPoint kScreenPosition(513, 271);

// Puts the caption 16 pixels above the field: for a field at y 96 it covers 80 to 93, which leaves
// a gap of 3. The buddy ties the two together for screen readers.
QLineEdit* CaptionedEdit(QWidget* parent, const char* name, QRect place, const QString& caption)
{
    QLabel* label = TransparentLabel(parent, "", {place.left(), place.top() - 16, place.width(), 13}, true);
    label->setObjectName(QString::fromLatin1(name) + QStringLiteral("_caption"));
    label->setText(caption);
    auto* edit = Placed(new QLineEdit(parent), name, place);
    label->setBuddy(edit);
    return edit;
}

// Font and palette are changed in copies, which take effect only once they are set back on the
// button.
QPushButton* PictureButton(QWidget* parent, const char* name, QRect place, const QString& caption,
    const QPixmap& picture, const QColor& colour)
{
    auto* button = Placed(new QPushButton(picture, caption, parent), name, place);
    QFont font = button->font();
    font.setBold(true);
    font.setUnderline(true);
    button->setFont(font);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, colour);
    button->setPalette(palette);
    return button;
}

} // namespace

// Keeps a reference to savedSignIn, which must therefore outlive the window.
TLoginForm::TLoginForm(SiteConnection& connection, const SavedSignIn& savedSignIn)
    : login_(connection), savedSignIn_(savedSignIn)
{
    setObjectName(QStringLiteral("LoginForm"));
    setWindowTitle(QStringLiteral("Brelisko"));
    setWindowIcon(pictures::SignInWindowIcon());
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(WindowFont());
    setFixedSize(kClientSize);
    move(kScreenPosition);

    // Siblings stack in the order they are made, so the pictures come first and lbTitle, which
    // lies within the strip (y 45 to 69), is drawn over it.
    imgTitle1 = Picture(this, "imgTitle1", {0, 0, 379, 45}, pictures::LoginBanner());
    Image1 = Picture(this, "Image1", {0, 45, 379, 24}, pictures::LoginStrip());
    lbTitle = TransparentLabel(this, "lbTitle", {8, 50, 107, 13}, true);
    email_edit = CaptionedEdit(this, "email_edit", {8, 96, 225, 21}, QStringLiteral("E-Mail:"));
    pass_edit = CaptionedEdit(this, "pass_edit", {8, 144, 225, 21}, QStringLiteral("Password:"));
    pass_edit->setEchoMode(QLineEdit::Password);
    btLogin = PictureButton(this, "btLogin", {240, 80, 129, 25}, QStringLiteral("Вход в систему"),
        pictures::SignInGlyph(), Qt::darkBlue);
    btSettings = PictureButton(this, "btSettings", {240, 112, 129, 25}, QStringLiteral("Настройки"),
        pictures::SettingsGlyph(), Qt::darkGreen);
    btExit = PictureButton(
        this, "btExit", {240, 144, 129, 25}, QStringLiteral("Выход"), pictures::ExitGlyph(), Qt::red);
    CheckBox1 = Placed(new QCheckBox(QStringLiteral("Автологин"), this), "CheckBox1", {8, 176, 81, 17});

    setTabOrder(email_edit, pass_edit);
    setTabOrder(pass_edit, btLogin);
    setTabOrder(btLogin, btSettings);
    setTabOrder(btSettings, btExit);
    setTabOrder(btExit, CheckBox1);

    // The shortcuts below click these buttons rather than call the handlers, so a key takes the
    // same guarded path as the mouse.
    connect(btLogin, &QPushButton::clicked, this, Guarded([this] { btLoginClick(); }));
    connect(btSettings, &QPushButton::clicked, this, Guarded([this] { btSettingsClick(); }));
    connect(btExit, &QPushButton::clicked, this, Guarded([this] { btExitClick(); }));
    // "Выход" is the window's cancel button.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, btExit,
        &QPushButton::click);
    // The main window's key for its settings.
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this), &QShortcut::activated, btSettings,
        &QPushButton::click);

    ShowTitle(QStringLiteral("В Контакте | Вход"));
    FormCreate();
}

// Load waits for the keyring, for up to ten seconds, so the constructor can take that long.
void TLoginForm::FormCreate()
{
    const SavedSignIn::Saved saved = savedSignIn_.Load();
    email_edit->setText(FromWindows1251(saved.email));
    pass_edit->setText(FromWindows1251(saved.password));
}

void TLoginForm::ShowTitle(const QString& text)
{
    lbTitle->setText(text);
    // The label was made 107 pixels wide; without this a longer status text would be cut off.
    lbTitle->adjustSize();
}

void TLoginForm::btLoginClick()
{
    login_.Email = ToWindows1251(email_edit->text());
    login_.Password = ToWindows1251(pass_edit->text());
    ShowTitle(QStringLiteral(" Начинаю..."));
    // Lets the new title be painted before the login starts.
    QCoreApplication::processEvents();
    login_.Login();
    if (!SignInSucceeded(login_.PageText))
        return;
    CompleteSignIn();
}

// Runs only after a passed login. If fetching the lists throws, this window stays up and nothing
// is saved.
void TLoginForm::CompleteSignIn()
{
    ShowTitle(QStringLiteral(" Авторизация успешна, получаю списки данных ..."));
    QCoreApplication::processEvents();
    mainForm_->FillGroupsAndFriends();

    QMessageBox confirmation(QMessageBox::Information, QStringLiteral("Login VK"),
        QStringLiteral("Вход произведен"), QMessageBox::Ok, this);
    confirmation.exec();

    hide();
    mainForm_->show();
    // Saved last: a settings file that cannot be written raises an error here, when the main
    // window is already open and usable.
    savedSignIn_.Save(ToWindows1251(email_edit->text()), ToWindows1251(pass_edit->text()));
}

void TLoginForm::btSettingsClick()
{
    settingsForm_->Open();
}

void TLoginForm::btExitClick()
{
    // Ends the event loop directly, without passing through closeEvent.
    QApplication::exit(0);
}

void TLoginForm::closeEvent(QCloseEvent* event)
{
    // This is the application's main window: closing it ends the program.
    QApplication::exit(0);
    event->accept();
}

} // namespace brelisko
