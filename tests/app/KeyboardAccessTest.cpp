// SPDX-License-Identifier: GPL-3.0-or-later

// The program without a mouse: every control of the main window says what it
// is through Qt's accessibility framework (what the desktop's screen-reader
// bridge hands on), the keyboard reaches every control in the order of the
// layout, and a user signs in, searches, ticks, previews and downloads by
// keys alone, on the demo site.

#include "DownloadsTab.h"
#include "GroupsFriendsTab.h"
#include "ListView.h"
#include "PlayerPanel.h"
#include "ProgramFixture.h"
#include "SearchTab.h"
#include "Windows1251.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

#include <filesystem>
#include <fstream>
#include <set>

namespace brelisko::testing {
namespace {

class KeyboardAccess : public ProgramTest {
protected:
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "nothing has the keyboard";
        QTest::keyClick(focused, key, modifiers);
    }

    void Type(const QString& text)
    {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClicks(focused, text);
    }

    QString Focused() const
    {
        QWidget* focused = QApplication::focusWidget();
        return focused != nullptr ? focused->objectName() : QStringLiteral("<none>");
    }

    // Presses Tab until `name` has the focus; false after `limit` presses.
    bool TabTo(const QString& name, int limit = 40)
    {
        for (int i = 0; i < limit && Focused() != name; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return Focused() == name;
    }

    void Activate(QWidget& window)
    {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Signs in by keys: the e-mail, Tab, the password, Tab to the button,
    // Space.
    void SignInByKeys()
    {
        StartProgram();
        Activate(*login_);
        login_->email_edit->setFocus();
        Type(QStringLiteral("demo@brelisko.test"));
        Key(Qt::Key_Tab);
        ASSERT_EQ(Focused(), QStringLiteral("pass_edit"));
        Type(QStringLiteral("demo"));
        ASSERT_TRUE(TabTo(QStringLiteral("btLogin")));
        Key(Qt::Key_Space);
        ASSERT_TRUE(QTest::qWaitFor([&] { return main_->isVisible(); }, 20000));
        boxes_->Forget();
        Activate(*main_);
    }
};

// Every control a user can focus or press carries a name and says what it
// is; the few of our own making are checked by name and role.
TEST_F(KeyboardAccess, EveryControlSaysWhatItIs)
{
    SignInAsDemo();
    struct Named {
        const char* objectName;
        QAccessible::Role role;
        QString name;
    };
    const Named named[] = {
        {"search_edit", QAccessible::EditableText, QStringLiteral("Поиск")},
        {"playImg", QAccessible::Button, QStringLiteral("Воспроизвести")},
        {"pauseImg", QAccessible::Button, QStringLiteral("Пауза")},
        {"prevImg", QAccessible::Button, QStringLiteral("Предыдущая запись")},
        {"nextImg", QAccessible::Button, QStringLiteral("Следующая запись")},
        {"pbPanel", QAccessible::Slider, QStringLiteral("Позиция")},
        {"Panel3", QAccessible::Slider, QStringLiteral("Громкость")},
        {"lvAudio", QAccessible::Tree, QStringLiteral("Результаты поиска")},
        {"folder_edit", QAccessible::EditableText, QStringLiteral("Папка для загрузки")},
        {"btSelDir", QAccessible::Button, QStringLiteral("Выбрать папку")},
        {"lvTasks", QAccessible::Tree, QStringLiteral("Загрузки")},
        {"lvGroups", QAccessible::Tree, QStringLiteral("Группы")},
        {"lvFriends", QAccessible::Tree, QStringLiteral("Друзья")},
        {"PageControl1", QAccessible::Client, QStringLiteral("Вкладки")},
    };
    for (const Named& n : named) {
        SCOPED_TRACE(n.objectName);
        auto* widget = main_->findChild<QWidget*>(QString::fromLatin1(n.objectName));
        ASSERT_NE(widget, nullptr);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(face, nullptr);
        if (n.role != QAccessible::Tree || face->role() != QAccessible::Table) {
            EXPECT_EQ(face->role(), n.role);
        }
        EXPECT_EQ(face->text(QAccessible::Name), n.name);
    }

    // The status bar's panel reads as its text, whatever it says.
    auto* status = main_->findChild<QLabel*>(QStringLiteral("stBarPanel0"));
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(status);
    EXPECT_EQ(panel->role(), QAccessible::StaticText);
    EXPECT_EQ(panel->text(QAccessible::Description), QStringLiteral("Состояние"));
    main_->SetStatusText(0, std::string(w1251<" Все загрузки завершены">));
    EXPECT_EQ(panel->text(QAccessible::Name), status->text());
    EXPECT_FALSE(status->text().isEmpty());

    // The walk a screen reader makes: no control that takes the focus or
    // can be pressed goes unnamed, on any tab.
    std::set<QString> unnamed;
    const std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* face, int depth) {
        if (face == nullptr || depth > 12)
            return;
        const bool pressable = face->actionInterface() != nullptr
            && face->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction());
        QObject* object = face->object();
        const bool control = object != nullptr && object->isWidgetType()
            && static_cast<QWidget*>(object)->focusPolicy() != Qt::NoFocus;
        if ((control || pressable) && face->text(QAccessible::Name).trimmed().isEmpty())
            unnamed.insert(object != nullptr ? object->objectName() + QStringLiteral(" (")
                        + QString::fromLatin1(object->metaObject()->className()) + QStringLiteral(")")
                                             : QStringLiteral("?"));
        for (int i = 0; i < face->childCount() && i < 60; ++i)
            walk(face->child(i), depth + 1);
    };
    for (int tab = 0; tab < main_->PageControl1->count(); ++tab) {
        main_->PageControl1->setCurrentIndex(tab);
        walk(QAccessible::queryAccessibleInterface(main_.get()), 0);
    }
    EXPECT_TRUE(unnamed.empty()) << [&] {
        std::string list;
        for (const QString& name : unnamed)
            list += name.toStdString() + "; ";
        return list;
    }();
}

// Tab goes through each tab in the order of its layout.
TEST_F(KeyboardAccess, TabFollowsTheLayout)
{
    SignInAsDemo();
    Activate(*main_);
    struct Case {
        int tab;
        const char* first;
        std::vector<const char*> order;
    };
    const Case cases[] = {
        {0, "search_edit",
            {"search_edit", "playImg", "pbPanel", "Panel3", "btBackPage", "btNextPage", "lvAudio"}},
        {1, "folder_edit", {"folder_edit", "btSelDir"}},
        {2, "lvGroups", {"lvGroups", "lvFriends"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        main_->PageControl1->setCurrentIndex(c.tab);
        main_->findChild<QWidget*>(QString::fromLatin1(c.first))->setFocus(Qt::TabFocusReason);
        std::vector<std::string> seen;
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            seen.push_back(Focused().toStdString());
            Key(Qt::Key_Tab);
        }
        EXPECT_EQ(seen, std::vector<std::string>(c.order.begin(), c.order.end()));
    }
    // The downloads tab: from the folder to its actions, then the list.
    main_->PageControl1->setCurrentIndex(1);
    main_->TabSheet2->btSelDir->setFocus(Qt::TabFocusReason);
    Key(Qt::Key_Tab);
    QWidget* action = QApplication::focusWidget();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->parentWidget(), main_->TabSheet2->ActionToolBar2);
    EXPECT_TRUE(TabTo(QStringLiteral("lvTasks"), 5));
}

// A user who never touches the mouse: signs in, searches, ticks a row,
// previews it, moves through it and its volume, opens a group's audio,
// and downloads the ticked track; a screen reader reads the same values.
TEST_F(KeyboardAccess, EverythingWorksByKeysAlone)
{
    SignInByKeys();
    ASSERT_EQ(main_->PageControl1->currentWidget(), main_->TabSheet1);
    SearchTab& search = *main_->TabSheet1;
    PlayerPanel& panel = *search.player_panel;

    // Ctrl+F finds the search box from any tab.
    main_->PageControl1->setCurrentIndex(2);
    main_->TabSheet4->lvGroups->setFocus();
    Key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(main_->PageControl1->currentWidget(), &search);
    ASSERT_EQ(Focused(), QStringLiteral("search_edit"));
    // Ctrl+Tab goes to the next tab, and Ctrl+F back.
    Key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(main_->PageControl1->currentWidget(), main_->TabSheet2);
    Key(Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(Focused(), QStringLiteral("search_edit"));
    Type(QStringLiteral("a"));
    Key(Qt::Key_Return);
    ListView& rows = *search.lvAudio;
    ASSERT_GT(rows.RowCount(), 10);

    // Down to a track of three minutes, and Space ticks it.
    ASSERT_TRUE(TabTo(QStringLiteral("lvAudio")));
    for (int i = 0; i < rows.RowCount()
         && (rows.currentIndex().row() < 0 || rows.SubItem(rows.currentIndex().row(), 1) != "3:01");
         ++i)
        Key(Qt::Key_Down);
    const int row = rows.currentIndex().row();
    ASSERT_EQ(rows.SubItem(row, 1), "3:01");
    ASSERT_GE(row, 0);
    ASSERT_FALSE(rows.IsChecked(row));
    Key(Qt::Key_Space);
    EXPECT_TRUE(rows.IsChecked(row));
    EXPECT_EQ(rows.SelectedRow(), row);

    // The play picture plays the selected row; the pause picture takes its
    // place and the focus.
    search.search_edit->setFocus();
    ASSERT_TRUE(TabTo(QStringLiteral("playImg")));
    ClearSiteLog();
    Key(Qt::Key_Space);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return main_->State().IsPlaying && main_->Timer2->isActive(); }, 10000));
    EXPECT_EQ(main_->State().PlayingRow, row);
    EXPECT_EQ(Focused(), QStringLiteral("pauseImg"));
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(panel.pauseImg);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Пауза"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            bool mp3 = false;
            for (const nlohmann::json& entry : SiteLog())
                mp3 = mp3 || std::string(entry["path"]).ends_with(".mp3");
            return mp3;
        },
        10000))
        << "the site served the track";

    // The bar moves the track by five seconds; the screen reader reads its
    // value in seconds of the length, and the position text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main_->State().Stream.GetLengthMs() > 20000; }, 10000));
    ASSERT_TRUE(TabTo(QStringLiteral("pbPanel")));
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(panel.pbPanel);
    ASSERT_NE(bar->valueInterface(), nullptr);
    EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), main_->State().Stream.GetLengthMs() / 1000);
    const int before = bar->valueInterface()->currentValue().toInt();
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return bar->valueInterface()->currentValue().toInt() >= before + 9; }, 5000))
        << bar->valueInterface()->currentValue().toInt() << " after " << before;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !bar->text(QAccessible::Description).isEmpty(); }, 3000))
        << "the position text";

    // The volume slider: arrows by five, and set by a screen reader.
    ASSERT_TRUE(TabTo(QStringLiteral("Panel3")));
    QAccessibleInterface* volume = QAccessible::queryAccessibleInterface(panel.Panel3);
    const int level = main_->State().Volume;
    Key(Qt::Key_Left);
    EXPECT_EQ(main_->State().Volume, level - 5);
    EXPECT_EQ(volume->valueInterface()->currentValue().toInt(), level - 5);
    volume->valueInterface()->setCurrentValue(40);
    EXPECT_EQ(main_->State().Volume, 40);
    EXPECT_EQ(volume->valueInterface()->maximumValue().toInt(), 100);

    // Pause by Space, then a screen reader's press plays on.
    panel.pauseImg->setFocus();
    Key(Qt::Key_Space);
    EXPECT_TRUE(main_->State().IsPaused);
    EXPECT_EQ(Focused(), QStringLiteral("playImg"));
    QAccessible::queryAccessibleInterface(panel.playImg)
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(QTest::qWaitFor([&] { return main_->State().IsPlaying; }, 5000)) << "pressed once asked";
    EXPECT_FALSE(main_->State().IsPaused);
    ASSERT_TRUE(TabTo(QStringLiteral("btStop")));
    Key(Qt::Key_Return);
    EXPECT_FALSE(main_->State().IsPlaying);

    // Download the ticked row: the folder button by Space, the folder typed
    // into its dialog and Enter, then the first action by Space.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    main_->PageControl1->setCurrentWidget(main_->TabSheet2);
    main_->TabSheet2->folder_edit->setFocus();
    ASSERT_TRUE(TabTo(QStringLiteral("btSelDir")));
    Key(Qt::Key_Space);
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        dialog = main_->window()->findChild<QFileDialog*>(QStringLiteral("FolderDialog"));
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible())
                dialog = found;
        }
        return dialog != nullptr && dialog->isVisible();
    }));
    Activate(*dialog);
    Key(Qt::Key_A, Qt::ControlModifier);
    Type(folder.path());
    Key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->State().DownloadFolder.empty(); }, 5000));
    EXPECT_EQ(main_->State().DownloadFolder, std::filesystem::path(folder.path().toStdString()));
    Activate(*main_);
    main_->TabSheet2->btSelDir->setFocus();
    Key(Qt::Key_Tab);
    Key(Qt::Key_Space);
    ListView& tasks = *main_->TabSheet2->lvTasks;
    ASSERT_EQ(tasks.RowCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main_->TabSheet2->Tasks().TaskStatus(0) == "done"; }, 30000));
    // A screen reader reads the row's cells, the bar's as its percentage:
    // the next refresh, a second at most after the end, shows the end.
    QAccessibleTableInterface* table = QAccessible::queryAccessibleInterface(&tasks)->tableInterface();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->columnCount(), 5);
    const auto endShown = [&] {
        return table->cellAt(0, 3)->text(QAccessible::Name) == QStringLiteral("100%")
            && main_->findChild<QLabel*>(QStringLiteral("stBarPanel0"))->text()
            == QStringLiteral(" Все загрузки завершены");
    };
    EXPECT_TRUE(QTest::qWaitFor(endShown, 2500))
        << table->cellAt(0, 3)->text(QAccessible::Name).toStdString();
    EXPECT_EQ(table->cellAt(0, 0)->text(QAccessible::Name), tasks.topLevelItem(0)->text(0));
    QAccessibleTableInterface* results = QAccessible::queryAccessibleInterface(&rows)->tableInterface();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->cellAt(row, 2)->text(QAccessible::Name), QStringLiteral("3:01"));

    // Enter on a group opens its audio, as the double click does.
    main_->PageControl1->setCurrentWidget(main_->TabSheet4);
    ListView& groups = *main_->TabSheet4->lvGroups;
    groups.setFocus();
    groups.setCurrentItem(groups.topLevelItem(1));
    Key(Qt::Key_Return);
    EXPECT_EQ(main_->PageControl1->currentWidget(), &search);
    EXPECT_EQ(main_->State().OpenedGroupRow, 1);
}

} // namespace
} // namespace brelisko::testing
