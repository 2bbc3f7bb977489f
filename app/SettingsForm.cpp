// SPDX-License-Identifier: GPL-3.0-or-later

#include "SettingsForm.h"

#include "DownloadsTab.h"
#include "ErrorBox.h"
#include "IniFile.h"
#include "MainForm.h"
#include "Pictures.h"
#include "QtText.h"
#include "SettingsKeys.h"
#include "SiteSettings.h"
#include "WindowParts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace brelisko {
namespace {

// Builds the settings window from a table of captions and moves values between its fields and the
// settings file. The constructor turns each table entry into a row of widgets kept in rows_, and
// Open fills those rows from the file each time the window is shown, remembering the text it read.
// Every edit runs CheckFields, which shows problems beside the fields and enables OK only when
// there are none. OK then writes just the values that differ from the remembered text and has the
// main window apply the settings. The download folder goes its own way, between this window and
// the downloads tab.
struct Caption {
    std::string_view key;
    QString caption;
    QString hint;
};

// One titled box of the window; its keys become rows from top to bottom.
struct Group {
    QString title;
    std::vector<Caption> keys;
};

// The window's groups in their order; every key of SettingKeys() is in one.
std::vector<Group> Groups()
{
    // Each key must be one that FindSettingKey knows. The very first must have a text field,
    // because Open puts the focus there. The ranges in the hints are only text: SettingProblem
    // does the checking, so a changed limit has to be changed here as well.
    return {
        {QStringLiteral("Сайт"),
            {
                {"MainHost", QStringLiteral("Основной хост:"),
                    QStringLiteral("хост[:порт] или https://хост[:порт]")},
                {"LoginHost", QStringLiteral("Хост входа:"),
                    QStringLiteral("хост[:порт] или https://хост[:порт]")},
                {"AudioStorageDomain", QStringLiteral("Домен хранилища:"),
                    QStringLiteral("хост[:порт] серверов с треками")},
            }},
        {QStringLiteral("Загрузки"),
            {
                {"ResumeOnStart", QStringLiteral("Возобновлять загрузки при запуске"),
                    QStringLiteral("иначе они ждут «Возобновить»")},
                {"MaxActive", QStringLiteral("Загрузок одновременно:"),
                    QStringLiteral("от 1 до 20; остальные ждут в очереди")},
                {"SkipSaved", QStringLiteral("Пропускать уже сохранённые треки"),
                    QStringLiteral("если их файлы на месте")},
                {"WriteTags", QStringLiteral("Записывать исполнителя и название в тег"),
                    QStringLiteral("ID3v2.4; иначе файл как с сервера")},
                {"FileName", QStringLiteral("Имя файла:"),
                    QStringLiteral("%performer%, %title%, %duration%, %n%; «/» — подпапки")},
            }},
        {QStringLiteral("Плеер"),
            {
                {"ReconnectLimit", QStringLiteral("Переподключение, с:"),
                    QStringLiteral("от 1 до 3600; сколько ждать оборванный поток")},
                {"PlayOn", QStringLiteral("Играть следующий трек"),
                    QStringLiteral("когда прослушиваемый трек кончился")},
            }},
        {QStringLiteral("Ограничения"),
            {
                {"ConnectTimeout", QStringLiteral("Соединение с хостом, с:"),
                    QStringLiteral("от 1 до 86400")},
                {"StallTimeout", QStringLiteral("Запрос без данных, с:"), QStringLiteral("от 1 до 86400")},
                {"RequestTimeout", QStringLiteral("Запрос целиком, с:"), QStringLiteral("от 1 до 86400")},
                {"MaxPageMiB", QStringLiteral("Размер страницы, МиБ:"), QStringLiteral("от 1 до 1024")},
                {"MaxSpeedKiB", QStringLiteral("Скорость загрузок, КиБ/с:"),
                    QStringLiteral("от 1 до 1048576; 0 — без ограничения")},
            }},
    };
}

// The field's name for a screen reader: its caption without the colon.
QString SpokenName(const QString& caption)
{
    // "Имя файла:" is read out as "Имя файла"; a caption without a colon passes unchanged.
    return caption.endsWith(QLatin1Char(':')) ? caption.chopped(1) : caption;
}

QLabel* HintLabel(QWidget* parent, const QString& text)
{
    auto* hint = new QLabel(text, parent);
    QPalette palette = hint->palette();
    // Quieter than the captions, yet readable.
    palette.setColor(QPalette::WindowText, QColor(96, 96, 96));
    hint->setPalette(palette);
    return hint;
}

// Starts hidden and takes no room in the grid until CheckFields has something to show. It wraps,
// so that a long message does not widen the window.
QLabel* ProblemLabel(QWidget* parent)
{
    auto* problem = new QLabel(parent);
    problem->setWordWrap(true);
    QPalette palette = problem->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    problem->setPalette(palette);
    problem->hide();
    return problem;
}

} // namespace

// Creates the widgets once; their values come later, from Open. The rows keep pointers to the
// setting keys, so the objects FindSettingKey refers to must live as long as the window.
TForm1::TForm1(TMainForm& mainForm) : mainForm_(mainForm)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral(" Настройки"));
    setWindowFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint);
    setFont(WindowFont());

    auto* layout = new QVBoxLayout(this);
    // As large as the contents need, and no larger or smaller.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // Gathers the widgets as they are made, to become the tab order at the end.
    std::vector<QWidget*> order;
    for (const Group& group : Groups()) {
        auto* box = new QGroupBox(group.title, this);
        auto* grid = new QGridLayout(box);
        // Each setting takes two grid lines, the field and its problem below, and an extra row
        // takes one more. In the downloads group ResumeOnStart uses 0 and 1, the folder 2, and
        // MaxActive starts at 3.
        int line = 0;
        for (const Caption& caption : group.keys) {
            const SettingKey& key = FindSettingKey(caption.key);
            Row row{.key = &key, .hint = caption.hint};
            // A string_view need not end in a zero, so the length is passed along.
            const QString name
                = QString::fromLatin1(caption.key.data(), static_cast<qsizetype>(caption.key.size()));
            if (key.kind == SettingKind::Switch) {
                row.check = new QCheckBox(caption.caption, box);
                row.check->setObjectName(name);
                row.check->setAccessibleName(caption.caption);
                row.check->setAccessibleDescription(caption.hint);
                // The box carries its own caption and so spans the caption and field columns. It
                // has no connection to CheckFields, since a switch cannot hold a wrong value.
                grid->addWidget(row.check, line, 0, 1, 2);
                order.push_back(row.check);
            } else {
                auto* label = new QLabel(caption.caption, box);
                label->setObjectName(name + QStringLiteral("_caption"));
                row.edit = new QLineEdit(box);
                row.edit->setObjectName(name);
                if (key.kind == SettingKind::Number)
                    row.edit->setMaximumWidth(90);
                else
                    row.edit->setMinimumWidth(240);
                row.edit->setAccessibleName(SpokenName(caption.caption));
                row.edit->setAccessibleDescription(caption.hint);
                label->setBuddy(row.edit);
                grid->addWidget(label, line, 0);
                grid->addWidget(row.edit, line, 1);
                // This fires for setText as well, and CheckFields uses btOk, so no field may be
                // given a text before that button exists.
                connect(row.edit, &QLineEdit::textChanged, this, [this] { CheckFields(); });
                order.push_back(row.edit);
            }
            grid->addWidget(HintLabel(box, caption.hint), line, 2);
            row.problem = ProblemLabel(box);
            row.problem->setObjectName(name + QStringLiteral("_problem"));
            grid->addWidget(row.problem, line + 1, 1, 1, 2);
            // Stores a copy of pointers only; the widgets belong to the group box.
            rows_.push_back(row);
            line += 2;

            // Two keys bring an extra row with them. They are recognised by name, so renaming one
            // in the table would silently leave its row out, and Open would then use a widget that
            // was never made.
            if (caption.key == "AudioStorageDomain") {
                lbNextSignIn = new QLabel(QStringLiteral("Хосты изменятся при следующем входе."), box);
                lbNextSignIn->setObjectName(QStringLiteral("lbNextSignIn"));
                grid->addWidget(lbNextSignIn, line++, 0, 1, 3);
            }
            if (caption.key == "ResumeOnStart") {
                // The download folder, as on the downloads tab: chosen, not typed.
                auto* label = new QLabel(QStringLiteral("Папка для загрузки:"), box);
                // Not part of rows_, as the folder is no key of the settings file here: Open and
                // accept handle it separately.
                folder_edit = new QLineEdit(box);
                folder_edit->setObjectName(QStringLiteral("folder_edit"));
                folder_edit->setReadOnly(true);
                folder_edit->setMinimumWidth(220);
                folder_edit->setAccessibleName(QStringLiteral("Папка для загрузки"));
                label->setBuddy(folder_edit);
                btSelDir = new QPushButton(QIcon(pictures::FolderGlyph(true)), QString(), box);
                btSelDir->setObjectName(QStringLiteral("btSelDir"));
                btSelDir->setAccessibleName(QStringLiteral("Выбрать папку"));
                btSelDir->setToolTip(btSelDir->accessibleName());
                // A push button in a dialog otherwise becomes the default one while it has the
                // focus; this leaves that role to OK.
                btSelDir->setAutoDefault(false);
                auto* folderLine = new QHBoxLayout;
                folderLine->addWidget(folder_edit);
                folderLine->addWidget(btSelDir);
                grid->addWidget(label, line, 0);
                grid->addLayout(folderLine, line, 1);
                grid->addWidget(HintLabel(box, QStringLiteral("до конца работы программы")), line++, 2);
                order.push_back(folder_edit);
                order.push_back(btSelDir);
                connect(btSelDir, &QPushButton::clicked, this, Guarded([this] { btSelDirClick(); }));
            }
        }
        // The hints take what room is left: the fields stay as narrow as
        // their contents.
        grid->setColumnStretch(2, 1);
        layout->addWidget(box);
    }

    auto* buttons = new QDialogButtonBox(this);
    btOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    btCancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    layout->addWidget(buttons);
    // accept is the override below, which may keep the window open. Escape and the window's close
    // button end in reject, which saves nothing.
    connect(buttons, &QDialogButtonBox::accepted, this, &TForm1::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TForm1::reject);
    order.push_back(buttons->buttons().front());
    order.push_back(buttons->buttons().back());
    // Starts at 1 because each step links a widget to the one before it.
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(mainForm.ActionManager1.acSettings, &QAction::triggered, this, Guarded([this] { Open(); }));
}

// Reads the file afresh on each call, so edits dropped by an earlier cancel do not come back.
void TForm1::Open()
{
    const IniFile ini = IniFile::Load(SettingsFilePath());
    for (Row& row : rows_) {
        // Kept as the measure of change: Value and accept compare against this text, not against
        // the file at the time of saving.
        row.shown = SettingValue(ini, *row.key);
        // The file name pattern is stored as UTF-8, the other texts as Windows-1251. Value must
        // convert each the same way back, or untouched fields would look changed.
        if (row.check != nullptr)
            row.check->setChecked(SwitchIsOn(*row.key, row.shown));
        else if (row.key->kind == SettingKind::FileName)
            row.edit->setText(QString::fromUtf8(row.shown.data(), static_cast<qsizetype>(row.shown.size())));
        else
            row.edit->setText(FromWindows1251(row.shown));
    }
    // The folder in use is the one on the downloads tab, so it is taken from there.
    folder_edit->setText(mainForm_.TabSheet2->folder_edit->text());
    lbNextSignIn->setVisible(mainForm_.State().Connection.Exists());
    // Needed although setText triggers the check too: a text equal to the old one sends no signal.
    CheckFields();
    rows_.front().edit->setFocus(Qt::OtherFocusReason);
    // Modal to every window of the program, though it has no parent: the
    // values it shows are not changed behind its back.
    setWindowModality(Qt::ApplicationModal);
    // In the middle of the screen, whole: it is taller than the windows it
    // opens over.
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect room = screen->availableGeometry();
        QRect place(QPoint(0, 0), frameGeometry().size());
        place.moveCenter(room.center());
        // Keeps the top left corner on the screen. With 600 pixels of room from y 0, a window 700
        // high would be centred at about -50; it is put at 0 instead, and its lower end runs over.
        move(std::max(place.left(), room.left()), std::max(place.top(), room.top()));
    }
    show();
    raise();
    activateWindow();
}

// A key without a row is a mistake in the program, not in the input, hence the logic_error.
const TForm1::Row& TForm1::At(std::string_view key) const
{
    for (const Row& row : rows_) {
        if (row.key->key == key)
            return row;
    }
    throw std::logic_error("no field " + std::string(key));
}

QWidget* TForm1::Field(std::string_view key) const
{
    const Row& row = At(key);
    // The cast gives both branches one pointer type, which the conditional operator needs.
    return row.check != nullptr ? static_cast<QWidget*>(row.check) : row.edit;
}

QLabel* TForm1::Problem(std::string_view key) const
{
    return At(key).problem;
}

// Gives the row's value in the encoding of the file, ready to be compared with `shown` and saved.
std::string TForm1::Value(const Row& row) const
{
    if (row.check != nullptr) {
        // A switch left as it was keeps the file's text, whatever it is.
        if (row.check->isChecked() == SwitchIsOn(*row.key, row.shown))
            return row.shown;
        return row.check->isChecked() ? "1" : "0";
    }
    // Blanks around a text are not part of the value, so " 5 " is checked and saved as "5".
    const QString text = row.edit->text().trimmed();
    if (row.key->kind == SettingKind::FileName)
        return text.toUtf8().toStdString();
    return ToWindows1251(text);
}

// Goes through all rows even after a problem, so that each message is brought up to date,
// including those that have to disappear.
bool TForm1::CheckFields()
{
    bool right = true;
    for (const Row& row : rows_) {
        // The problem text comes in Windows-1251, like the values, and is converted for display.
        const std::string problem = row.check != nullptr ? "" : SettingProblem(*row.key, Value(row));
        row.problem->setText(FromWindows1251(problem));
        row.problem->setVisible(!problem.empty());
        // A screen reader hears what is wrong where it hears the hint.
        if (row.edit != nullptr)
            row.edit->setAccessibleDescription(problem.empty() ? row.hint : FromWindows1251(problem));
        right = right && problem.empty();
    }
    btOk->setEnabled(right);
    return right;
}

// Returns at once: open() does not wait for the choice, which arrives through fileSelected. The
// dialog therefore lives on the heap and deletes itself when closed.
void TForm1::btSelDirClick()
{
    auto* dialog = new QFileDialog(this, QStringLiteral("Please specify a directory"));
    dialog->setObjectName(QStringLiteral("FolderDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& folder) {
        // The field shows the folder with a slash at its end, which accept takes off again.
        // Nothing outside this window changes until OK.
        if (!folder.isEmpty())
            folder_edit->setText(folder + QStringLiteral("/"));
    });
    dialog->open();
}

void TForm1::accept()
{
    // Checks again, because accept can be reached by other ways than the button that CheckFields
    // disables.
    if (!CheckFields())
        return;
    // Only changed values are handed on, so a setting the user did not touch is not written back.
    std::vector<std::pair<const SettingKey*, std::string>> changes;
    for (const Row& row : rows_) {
        if (std::string value = Value(row); value != row.shown)
            changes.emplace_back(row.key, std::move(value));
    }
    try {
        if (!changes.empty())
            SaveSettings(SettingsFilePath(), changes);
    } catch (...) {
        // The window stays open with everything typed still in it, and neither the folder nor the
        // settings are applied.
        ShowErrorBox(std::current_exception());
        return;
    }
    // The texts differ only after a choice in btSelDirClick, so there is a slash to cut:
    // "/home/me/Music/" is passed on as "/home/me/Music".
    if (folder_edit->text() != mainForm_.TabSheet2->folder_edit->text())
        mainForm_.TabSheet2->SetFolder(folder_edit->text().chopped(1));
    // Called even when no value changed, and only after a save that did not fail.
    mainForm_.ApplySettings();
    QDialog::accept();
}

} // namespace brelisko
