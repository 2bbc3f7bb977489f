// SPDX-License-Identifier: GPL-3.0-or-later

#include "ProgramFixture.h"

#include "GroupsFriendsTab.h"
#include "ListView.h"
#include "SearchTab.h"
#include "Windows1251.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

namespace brelisko::testing {
namespace {

// Plays a signed-in user who types, clicks and double-clicks in the main window, then compares the
// visible lists, labels and tabs with the program's state and with the requests the site logged.
// Search and group or friend audio both land in the search tab's list, whose rows pair by index
// with State().RowUrls. The query and page number belong to the last search alone and outlive both
// edits of the box and the opening of a group. The site log and the record of message boxes pile
// up, so tests empty them wherever they count only what follows. The final test takes the plain
// program fixture for a user with no groups or friends.
class MainWindow : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        SignInAsDemo();
        search_ = main_->TabSheet1;
        groupsFriends_ = main_->TabSheet4;
    }

    // Replaces the box's text and presses Return. Callers read the rows straight afterwards, so
    // they rely on the request having ended by the time keyClick returns.
    void Search(const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        search_->search_edit->setText(text);
        QTest::keyClick(search_->search_edit, Qt::Key_Return, modifiers);
    }

    void Click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    QString PageText() const { return search_->pnlPageNum->text(); }

    // Returns the captions in the list's own encoding, so expected names must be converted to
    // Windows-1251 before they are compared.
    std::vector<std::string> Captions(const ListView& list) const
    {
        std::vector<std::string> captions;
        for (int row = 0; row < list.RowCount(); ++row)
            captions.push_back(list.Caption(row));
        return captions;
    }

    // The row must exist, because topLevelItem gives null outside the list, and callers first
    // bring the list's tab to the front. The click goes to the viewport, since visualItemRect
    // answers in viewport coordinates.
    void DoubleClickRow(ListView& list, int row)
    {
        QTreeWidgetItem* item = list.topLevelItem(row);
        list.setCurrentItem(item);
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(item).center());
    }

    MainState& State() { return main_->State(); }

    SearchTab* search_ = nullptr;
    GroupsFriendsTab* groupsFriends_ = nullptr;
};

TEST_F(MainWindow, StartsOnTheSearchTabWithEmptyControls)
{
    EXPECT_EQ(main_->PageControl1->currentWidget(), search_);
    EXPECT_EQ(main_->PageControl1->count(), 3);
    EXPECT_EQ(main_->PageControl1->tabText(2), QStringLiteral("Группы и друзья"));
    EXPECT_EQ(search_->search_edit->text(), QString());
    EXPECT_EQ(PageText(), QString());
    EXPECT_EQ(search_->lvAudio->RowCount(), 0);
    // Zero means that no search has run yet; the first one shows page 1.
    EXPECT_EQ(State().PageNumber, 0);
    EXPECT_EQ(State().Volume, 75);
}

TEST_F(MainWindow, EnterShowsOnlyTheRowsWhosePerformerContainsTheText)
{
    struct Case {
        QString query;
        std::string performer; // every row shows it; empty: no rows at all
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    // The queries differ from the stored names in case, and two are sent with Shift or Control
    // held, so neither case nor a modifier may change the outcome. "мумий" also shows that part of
    // a performer's name is enough.
    const Case cases[] = {
        {QStringLiteral("кино"), "Кино"},
        {QStringLiteral("КИНО"), "Кино"},
        {QStringLiteral("blue owls"), "Blue Owls"},
        {QStringLiteral("BLUE OWLS"), "Blue Owls", Qt::ShiftModifier},
        {QStringLiteral("мумий"), "Мумий Тролль", Qt::ControlModifier},
        // Titles never make a row match, though the site finds them.
        {QStringLiteral("группа крови"), ""},
        {QStringLiteral(""), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        // Emptied for each case, so that the offsets read below come from this search alone.
        ClearSiteLog();
        Search(c.query, c.modifiers);
        // Exactly one request goes out even when no row will be shown, the empty query included.
        EXPECT_EQ(SearchOffsets(), std::vector<std::string>{"000"});
        EXPECT_EQ(PageText(), QStringLiteral("Страница #1"));
        EXPECT_EQ(search_->search_edit->text(), c.query) << "Enter types nothing";
        const std::vector<std::string> captions = Captions(*search_->lvAudio);
        EXPECT_EQ(captions.size(), State().RowUrls.size());
        if (c.performer.empty()) {
            EXPECT_TRUE(captions.empty());
            continue;
        }
        // Stops the test here if the list is empty, as the checks below read row 0 of both the
        // list and the URLs.
        ASSERT_FALSE(captions.empty());
        for (const std::string& caption : captions)
            EXPECT_EQ(caption, Utf8ToWindows1251(c.performer));
        EXPECT_EQ(search_->lvAudio->ImageIndex(0), 0);
        EXPECT_FALSE(search_->lvAudio->IsChecked(0));
        EXPECT_TRUE(State().RowUrls[0].ends_with(".mp3"));
    }
}

// Paging goes by the stored query and page number. Back stops at page 0 yet still sends its
// request there, and Next from page 0 leads to page 2.
TEST_F(MainWindow, PagingMovesThroughTheLastSearchAndBackFromPageOneAsksForPageZero)
{
    Search(QStringLiteral("a"));
    // The box's text no longer matters: the buttons search for the query.
    search_->search_edit->setText(QStringLiteral("something else"));
    ClearSiteLog();

    Click(search_->btNextPage);
    EXPECT_EQ(PageText(), QStringLiteral("Страница #2"));
    Click(search_->btBackPage);
    EXPECT_EQ(PageText(), QStringLiteral("Страница #1"));
    Click(search_->btBackPage);
    EXPECT_EQ(PageText(), QStringLiteral("Страница #0"));
    EXPECT_EQ(State().PageNumber, 0);
    Click(search_->btBackPage);
    EXPECT_EQ(PageText(), QStringLiteral("Страница #0"));
    Click(search_->btNextPage);
    EXPECT_EQ(PageText(), QStringLiteral("Страница #2"));

    // One offset for each click, in click order: the page less one, followed by two zeros. Page 2
    // gives "100", page 1 "000" and page 0 "-100", which appears twice because the second Back at
    // page 0 asks again.
    EXPECT_EQ(SearchOffsets(), (std::vector<std::string>{"100", "000", "-100", "-100", "100"}));
    EXPECT_EQ(State().Search.Query, "a");
}

TEST_F(MainWindow, NextBeyondTheLastPageShowsNoRowsAndKeepsCounting)
{
    Search(QStringLiteral("кино"));
    // The search itself showed page 1, so the four clicks lead to pages 2 to 5. The label rises by
    // one each time, whether or not the page brought rows.
    for (int page = 2; page <= 5; ++page) {
        Click(search_->btNextPage);
        EXPECT_EQ(PageText(), QStringLiteral("Страница #%1").arg(page));
    }
    EXPECT_EQ(search_->lvAudio->RowCount(), 0);
}

TEST_F(MainWindow, AFailedRequestKeepsTheRowsAndTheirUrlsTogether)
{
    Search(QStringLiteral("кино"));
    const int rows = search_->lvAudio->RowCount();
    ASSERT_GT(rows, 0);
    const TextList urls = State().RowUrls;
    // Comes after the sign-in and the first search, which need the site; the requests that follow
    // fail.
    StopSite();

    Search(QStringLiteral("сплин"));

    ASSERT_EQ(boxes_->Seen().size(), 1u);
    EXPECT_EQ(boxes_->Seen()[0].title, "Brelisko");
    EXPECT_EQ(boxes_->Seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(search_->lvAudio->RowCount(), rows);
    EXPECT_EQ(State().RowUrls, urls);
    // The query is already the new one although its request failed, whereas the rows and URLs are
    // still those of "кино".
    EXPECT_EQ(State().Search.Query, std::string(w1251<"сплин">));
    EXPECT_EQ(PageText(), QStringLiteral("Страница #1"));
    EXPECT_TRUE(main_->isVisible()) << "the window goes on";

    // A group's audio that cannot be had leaves them too.
    main_->PageControl1->setCurrentWidget(groupsFriends_);
    DoubleClickRow(*groupsFriends_->lvGroups, 1);
    // The record was not emptied, so this is the box from the search plus one for the group.
    ASSERT_EQ(boxes_->Seen().size(), 2u);
    EXPECT_EQ(search_->lvAudio->RowCount(), rows);
    EXPECT_EQ(State().RowUrls, urls);
}

TEST_F(MainWindow, TheGroupsAndFriendsListsShowNamesAndIds)
{
    const ListView& groups = *groupsFriends_->lvGroups;
    const ListView& friends = *groupsFriends_->lvFriends;
    ASSERT_EQ(groups.RowCount(), std::ssize(State().GroupIds));
    ASSERT_EQ(friends.RowCount(), std::ssize(State().FriendIds));
    // A group's row shows the bare id, while a friend's row shows it as a path: id 5 would read
    // "/id5".
    EXPECT_EQ(groups.SubItem(0, 0), State().GroupIds[0]);
    EXPECT_EQ(groups.ImageIndex(0), 3);
    EXPECT_EQ(friends.SubItem(0, 0), "/id" + State().FriendIds[0]);
    EXPECT_EQ(friends.ImageIndex(0), 2);
    // The row keeps its image index, 3 for a group, but the item itself carries no icon.
    EXPECT_TRUE(groups.topLevelItem(0)->icon(0).isNull()) << "the lists show no pictures";
}

TEST_F(MainWindow, ADoubleClickOnAGroupOpensItsAudioInTheSearchTab)
{
    // Sets the query and page that must survive the group's opening; the last checks of this test
    // depend on both.
    Search(QStringLiteral("кино"));
    main_->PageControl1->setCurrentWidget(groupsFriends_);
    ClearSiteLog();

    // The demo group of row 1 holds "Rock &amp; Roll Band" - "It&#39;s Late".
    DoubleClickRow(*groupsFriends_->lvGroups, 1);

    EXPECT_EQ(main_->PageControl1->currentWidget(), search_);
    EXPECT_EQ(State().OpenedGroupRow, 1);
    const nlohmann::json log = SiteLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["query"], "gid=" + State().GroupIds[1]);
    const ListView& rows = *search_->lvAudio;
    ASSERT_GT(rows.RowCount(), 0);
    EXPECT_EQ(rows.RowCount(), std::ssize(State().RowUrls));
    // Group audio has a value of its own in this column, unlike a friend's audio, where each row
    // reads "no data set".
    EXPECT_NE(rows.SubItem(0, 2), "no data set");
    bool shown = false;
    for (int row = 0; row < rows.RowCount(); ++row) {
        const std::string performer = rows.Caption(row);
        const std::string title = rows.SubItem(row, 0);
        // One matching row is enough, and the or keeps an earlier match while the loop goes on to
        // look for leftover entities in all rows.
        shown = shown || (performer == "Rock & Roll Band" && title == "It's Late");
        for (const std::string& text : {performer, title}) {
            for (const std::string_view entity : {"&amp;", "&quot;", "&#"})
                EXPECT_EQ(text.find(entity), std::string::npos) << "row " << row << ": " << text;
        }
    }
    EXPECT_TRUE(shown) << "performers and titles read as text, not as mark-up";
    EXPECT_EQ(PageText(), QStringLiteral("Страница #1")) << "the search's paging stays";

    // Next goes on with the last search, not with the group's audio.
    ClearSiteLog();
    Click(search_->btNextPage);
    // The group's audio left the page number at 1, so Next asks for page 2 of "кино", which is
    // offset 100.
    EXPECT_EQ(SiteLog()[0]["query"], "section=audio&c[q]=кино&c[section]=audio&offset=100");
}

TEST_F(MainWindow, ADoubleClickOnAFriendShowsNoDataSetForWhoAdded)
{
    main_->PageControl1->setCurrentWidget(groupsFriends_);
    DoubleClickRow(*groupsFriends_->lvFriends, 0);

    EXPECT_EQ(main_->PageControl1->currentWidget(), search_);
    EXPECT_EQ(State().OpenedFriendRow, 0);
    const ListView& rows = *search_->lvAudio;
    ASSERT_GT(rows.RowCount(), 0);
    for (int row = 0; row < rows.RowCount(); ++row)
        EXPECT_EQ(rows.SubItem(row, 2), "no data set");
}

TEST_F(MainWindow, TheOpenedAndTheSelectedRowsAreMarkedOnlyWhileARowIsSelected)
{
    ListView& groups = *groupsFriends_->lvGroups;
    main_->PageControl1->setCurrentWidget(groupsFriends_);
    DoubleClickRow(groups, 2);
    // Selects row 4 without opening it, so the opened row (2) and the selected row (4) differ.
    groups.setCurrentItem(groups.topLevelItem(4));

    // {bold, sky blue} of a row as the list is about to draw it.
    const auto drawn = [&](int row) {
        // A new option for each call, because the handler writes its marks into it and those of
        // one row must not show up in the next.
        QStyleOptionViewItem option;
        groups.OnCustomDrawItem(row, option);
        // The style is tested as well as the colour, since a brush with no style paints nothing
        // whatever its colour.
        const bool skyBlue = option.backgroundBrush.style() != Qt::NoBrush
            && option.backgroundBrush.color() == QColor(166, 202, 240);
        return std::pair{option.font.bold(), skyBlue};
    };
    // Bold marks the selected row and sky blue the opened one; row 3 is neither.
    EXPECT_EQ(drawn(4), std::pair(true, false));
    EXPECT_EQ(drawn(2), std::pair(false, true));
    EXPECT_EQ(drawn(3), std::pair(false, false));

    groups.setCurrentItem(groups.topLevelItem(2));
    EXPECT_EQ(drawn(2), std::pair(true, true)) << "both marks on one row";

    // Clearing the selection leaves Qt's current item on row 2, so the marks hang on the selection
    // and not on the current item.
    groups.clearSelection();
    EXPECT_EQ(drawn(2), std::pair(false, false));
}

using LonelyUser = ProgramTest;

TEST_F(LonelyUser, GetsEmptyListsAndADoubleClickOnThemOnlyReportsTheMissingRow)
{
    StartProgram();
    SignIn(QStringLiteral("lonely@brelisko.test"), QStringLiteral("lonely"));
    ASSERT_TRUE(main_->isVisible());
    GroupsFriendsTab& tab = *main_->TabSheet4;
    EXPECT_EQ(tab.lvGroups->RowCount(), 0);
    EXPECT_EQ(tab.lvFriends->RowCount(), 0);

    // Fills the search tab first, so that there are rows and URLs the failed double click could
    // lose.
    main_->TabSheet1->search_edit->setText(QStringLiteral("кино"));
    QTest::keyClick(main_->TabSheet1->search_edit, Qt::Key_Return);
    const int rows = main_->TabSheet1->lvAudio->RowCount();
    ASSERT_GT(rows, 0);
    main_->PageControl1->setCurrentWidget(&tab);
    // From here on only the double click counts, both for boxes and for requests.
    boxes_->Forget();
    ClearSiteLog();

    // The list is empty, so this point lies on no item, and the row looked up is -1, as the
    // message shows.
    QTest::mouseDClick(tab.lvGroups->viewport(), Qt::LeftButton, {}, QPoint(20, 20));

    ASSERT_EQ(boxes_->Seen().size(), 1u);
    // A text ending in ")" gets no full stop.
    EXPECT_EQ(boxes_->Seen()[0].text, "List index out of bounds (-1)");
    // No page came: the search's rows stay, with their URLs.
    EXPECT_EQ(main_->TabSheet1->lvAudio->RowCount(), rows);
    EXPECT_EQ(std::ssize(main_->State().RowUrls), rows);
    EXPECT_EQ(main_->State().OpenedGroupRow, -1);
    EXPECT_EQ(main_->PageControl1->currentWidget(), &tab);
    EXPECT_TRUE(SiteLog().empty()) << "no request is sent";
}

} // namespace
} // namespace brelisko::testing
