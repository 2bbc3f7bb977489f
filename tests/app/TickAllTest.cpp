// SPDX-License-Identifier: GPL-3.0-or-later

// Ticking every row of the search results at once, on the demo site: Ctrl+A
// and Ctrl+Shift+A while the result list has the focus, the same two
// actions on the list's context menu (opened by a right click, the Menu key
// or Shift+F10, and chosen by keys or by a screen reader), the search box
// that keeps its own Ctrl+A, and a batch that then queues every row.

#include "ResultsWindow.h"

#include "DownloadActions.h"
#include "DownloadsTab.h"
#include "MultipartHttpDownloader.h"
#include "TaskFile.h"
#include "TaskFileName.h"
#include "TestFiles.h"
#include "TestHttp.h"
#include "Windows1251.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <set>

namespace brelisko::testing {
namespace {

class TickAll : public ResultsWindow {
protected:
    void SetUp() override
    {
        ResultsWindow::SetUp();
        main_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
        rows_->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), rows_);
    }

    // A key as the user presses it: to whatever has the keyboard.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << "nothing has the keyboard";
        QTest::keyClick(focused, key, modifiers);
    }

    int Ticked() const
    {
        int ticked = 0;
        for (int row = 0; row < rows_->RowCount(); ++row)
            ticked += rows_->IsChecked(row) ? 1 : 0;
        return ticked;
    }

    // The context menu once it shows; null when none does.
    QMenu* OpenMenu()
    {
        QMenu* menu = nullptr;
        const bool shown = QTest::qWaitFor(
            [&] {
                menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return menu != nullptr && menu->isVisible();
            },
            5000);
        return shown ? menu : nullptr;
    }

    // Chooses the menu's item `index` (from 0) by the arrow keys and Enter,
    // as a user does on the open menu, which then closes.
    void Choose(QMenu& menu, int index)
    {
        for (int i = 0; i <= index; ++i)
            QTest::keyClick(&menu, Qt::Key_Down);
        ASSERT_EQ(menu.activeAction(), menu.actions().value(index));
        QTest::keyClick(&menu, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == nullptr; }, 5000))
            << "the menu closes";
        BackToTheWindow();
    }

    // A desktop's popup menu takes no focus from its window; Qt's offscreen
    // platform makes the menu's own window the active one, late, and leaves
    // it so once the menu has closed. The main window is made active again,
    // as it stays on a desktop, with the keyboard where it was.
    void BackToTheWindow()
    {
        QTest::qWait(20);
        main_->activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == main_.get(); }, 5000));
    }
};

TEST_F(TickAll, CtrlATicksEveryRowAndCtrlShiftAUnticksThemWhileTheListHasTheFocus)
{
    Select(3);
    rows_->SetChecked(5, true);
    const int count = rows_->RowCount();

    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Ticked(), count);
    EXPECT_EQ(rows_->SelectedRow(), 3) << "the selection stays";
    EXPECT_EQ(QApplication::focusWidget(), rows_);

    Key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Ticked(), 0);
    Key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Ticked(), 0);

    // Ticks by the row's own Space and by the keys mix as they should.
    Key(Qt::Key_Space);
    EXPECT_EQ(Ticked(), 1);
    EXPECT_TRUE(rows_->IsChecked(3));
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Ticked(), count);
    Key(Qt::Key_Space);
    EXPECT_EQ(Ticked(), count - 1);
    EXPECT_FALSE(rows_->IsChecked(3));
    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Ticked(), count);
}

TEST_F(TickAll, CtrlAInTheSearchBoxSelectsItsTextAndTicksNothing)
{
    rows_->SetChecked(2, true);
    QLineEdit& box = *search_->search_edit;
    box.setFocus(Qt::ShortcutFocusReason);
    box.setText(QStringLiteral("кино"));
    box.deselect();
    ASSERT_EQ(QApplication::focusWidget(), &box);

    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(box.selectedText(), QStringLiteral("кино"));
    EXPECT_EQ(Ticked(), 1);
    EXPECT_TRUE(rows_->IsChecked(2));

    Key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Ticked(), 1) << "nor does Ctrl+Shift+A untick";
    EXPECT_EQ(box.text(), QStringLiteral("кино"));
    EXPECT_EQ(QApplication::focusWidget(), &box);
}

// The menu's items say what they are and which keys do the same; a screen
// reader reads and presses them.
TEST_F(TickAll, TheContextMenuOffersBothActionsToKeysAndToAScreenReader)
{
    Select(2);
    Key(Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr) << "Shift+F10 opens the menu";
    EXPECT_EQ(menu, search_->lvAudioMenu);
    // Below the selected row, within the list.
    const QRect row = rows_->visualItemRect(rows_->topLevelItem(2));
    const QPoint corner = rows_->viewport()->mapFromGlobal(menu->geometry().topLeft());
    EXPECT_EQ(corner.y(), row.bottom());
    EXPECT_TRUE(rows_->viewport()->rect().contains(corner));

    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::PopupMenu);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("Отметки"));
    ASSERT_EQ(face->childCount(), 2);
    const QString names[] = {QStringLiteral("Отметить все"), QStringLiteral("Снять отметки")};
    const QString keys[] = {QStringLiteral("Ctrl+A"), QStringLiteral("Ctrl+Shift+A")};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        QAccessibleInterface* item = face->child(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::MenuItem);
        EXPECT_EQ(item->text(QAccessible::Name), names[i]);
        EXPECT_EQ(item->text(QAccessible::Accelerator), keys[i]);
        EXPECT_FALSE(item->state().disabled);
        ASSERT_NE(item->actionInterface(), nullptr);
        EXPECT_TRUE(
            item->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    }

    // A screen reader's press on each item.
    face->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(Ticked(), rows_->RowCount());
    face->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(Ticked(), 0);

    // Escape closes the menu and changes nothing; the list has the keyboard
    // again.
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000));
    BackToTheWindow();
    EXPECT_EQ(Ticked(), 0);
    EXPECT_EQ(QApplication::focusWidget(), rows_);
}

TEST_F(TickAll, TheContextMenuTicksAndUnticksEveryRowByKeys)
{
    const int count = rows_->RowCount();

    // Shift+F10, Down, Enter: "Отметить все".
    Key(Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    Choose(*menu, 0);
    EXPECT_EQ(Ticked(), count);

    // The Menu key, Down, Down, Enter: "Снять отметки".
    WindowSystemMenuKey(rows_);
    menu = OpenMenu();
    ASSERT_NE(menu, nullptr) << "the Menu key opens the menu";
    Choose(*menu, 1);
    EXPECT_EQ(Ticked(), 0);
    EXPECT_EQ(QApplication::focusWidget(), rows_);
}

TEST_F(TickAll, ARightClickOpensTheMenuWhereItClicked)
{
    // On the caption of row 4, then of row 7 (two clicks at one place
    // would make a double click).
    const auto caption
        = [&](int row) { return rows_->visualItemRect(rows_->topLevelItem(row)).center() - QPoint(300, 0); };
    WindowSystemClick(rows_->viewport(), caption(4), Qt::RightButton);
    QMenu* menu = OpenMenu();
    ASSERT_NE(menu, nullptr) << "a right click opens the menu";
    EXPECT_EQ(menu->geometry().topLeft(), rows_->viewport()->mapToGlobal(caption(4))) << "at the pointer";
    QTest::qWait(100); // the release of the button
    EXPECT_TRUE(menu->isVisible()) << "the button's release leaves it open";
    Choose(*menu, 0);
    EXPECT_EQ(Ticked(), rows_->RowCount());

    WindowSystemClick(rows_->viewport(), caption(7), Qt::RightButton);
    menu = OpenMenu();
    ASSERT_NE(menu, nullptr);
    Choose(*menu, 1);
    EXPECT_EQ(Ticked(), 0);
}

// "Запустить закачки" after Ctrl+A queues every row of the list, in order,
// each with its own link, and saves every one, three at a time (the storage
// host never serves more files at once), leaving a file the user keeps
// under a row's name as it was. The same batch started again fetches
// nothing: every row names the file saved before, "уже сохранён".
TEST_F(TickAll, AfterTickAllTheBatchQueuesEveryRowAndAgainFetchesNothing)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    State().DownloadFolder = folder.path().toStdString();
    // Compared with the served bytes below; a tagged file is saved before
    // all the same (TrackTags).
    main_->TabSheet2->Tasks().SetWriteTags(false);
    const int count = rows_->RowCount();
    Key(Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(Ticked(), count);
    const std::filesystem::path planted
        = State().DownloadFolder / Windows1251ToUtf8(TaskFileName(rows_->Caption(0), rows_->SubItem(0, 0)));
    std::ofstream(planted, std::ios::binary) << "the user's own recording";

    main_->PageControl1->setCurrentWidget(main_->TabSheet2);
    ClearSiteLog();
    main_->ActionManager1.acStartAllDownloads->trigger();
    ASSERT_TRUE(boxes_->Seen().empty()) << boxes_->Seen()[0].text;
    DownloadsTab& tab = *main_->TabSheet2;
    ASSERT_EQ(tab.lvTasks->RowCount(), count);
    ASSERT_EQ(tab.Tasks().Count, count);
    for (int row = 0; row < count; ++row)
        EXPECT_EQ(tab.Tasks().Downloader(row).URL, State().RowUrls[row]) << row;

    ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->Timer1->isActive(); }, 90000));
    const auto panel = [this] { return main_->findChild<QLabel*>(QStringLiteral("stBarPanel0"))->text(); };
    EXPECT_EQ(panel(), QStringLiteral(" Все загрузки завершены"));
    const nlohmann::json active = nlohmann::json::parse(Http({.url = site_->MainUrl("/__active")}).body);
    EXPECT_LE(active["peakFiles"], 3) << active;
    EXPECT_GE(active["peakFiles"], 1) << active;
    // Every row's file holds what its link serves; a row of the same
    // performer, title and length as an earlier one of the batch is that
    // track, saved once.
    std::set<std::filesystem::path> saved;
    for (int row = 0; row < count; ++row) {
        const std::filesystem::path file
            = TaskFilePath(tab.Tasks().TaskFolder(row), tab.Tasks().TaskName(row));
        EXPECT_EQ(tab.Tasks().TaskStatus(row), "done") << row;
        EXPECT_TRUE(ReadFile(file) == Http({.url = State().RowUrls[row]}).body) << row;
        EXPECT_NE(file.filename(), planted.filename()) << row;
        saved.insert(file);
    }
    std::set<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(State().DownloadFolder))
        files.insert(entry.path());
    saved.insert(planted);
    EXPECT_EQ(files, saved) << "nothing more on disk";
    EXPECT_EQ(ReadFile(planted), "the user's own recording");
    const std::filesystem::path first = TaskFilePath(tab.Tasks().TaskFolder(0), tab.Tasks().TaskName(0));

    ClearSiteLog();
    main_->ActionManager1.acStartAllDownloads->trigger();
    ASSERT_EQ(tab.lvTasks->RowCount(), count);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->Timer1->isActive(); }, 10000));
    EXPECT_EQ(panel(), QStringLiteral(" Все загрузки завершены"));
    for (int row = 0; row < count; ++row) {
        EXPECT_TRUE(tab.Tasks().SavedBefore(row)) << row;
        EXPECT_EQ(Windows1251ToUtf8(tab.lvTasks->SubItem(row, 1)), "уже сохранён") << row;
        EXPECT_EQ(tab.lvTasks->topLevelItem(row)->data(0, Qt::AccessibleDescriptionRole).toString(),
            QStringLiteral("уже сохранён"))
            << row;
    }
    EXPECT_EQ(tab.Tasks().TaskName(0), Utf8ToWindows1251(first.filename().native()));
    for (const nlohmann::json& entry : SiteLog())
        EXPECT_FALSE(std::string(entry["host"]).starts_with("cs")) << "fetched: " << entry["path"];
}

// A thousand rows are ticked in one change of the list: the view and a
// screen reader are told once, not row by row.
TEST_F(TickAll, AThousandRowsAreTickedInOneChangeOfTheList)
{
    rows_->Clear();
    State().RowUrls.clear();
    for (int row = 0; row < 1000; ++row) {
        rows_->AddRow("Performer " + std::to_string(row), {"Title", "3:01", "demo"}, 0);
        State().RowUrls.push_back("http://127.0.0.1:9/none.mp3");
    }
    rows_->SetChecked(0, true);
    rows_->setFocus();
    QSignalSpy changes(rows_->model(), &QAbstractItemModel::dataChanged);

    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Ticked(), 1000);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 1) << "from the first row that changed";
    EXPECT_EQ(changes[0][1].toModelIndex().row(), 999);
    EXPECT_EQ(changes[0][2].value<QList<int>>(), QList<int>{Qt::CheckStateRole});

    Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(changes.count(), 1) << "nothing changed, nothing told";

    Key(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Ticked(), 0);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes[1][0].toModelIndex().row(), 0);
    EXPECT_EQ(changes[1][1].toModelIndex().row(), 999);
}

} // namespace
} // namespace brelisko::testing
