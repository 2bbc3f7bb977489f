// SPDX-License-Identifier: GPL-3.0-or-later

#include "GroupsFriendsTab.h"

#include "AudioOperation.h"
#include "ErrorBox.h"
#include "GroupsFriendsParser.h"
#include "ListView.h"
#include "MainState.h"
#include "Pictures.h"
#include "PlayerPanel.h"
#include "SearchTab.h"
#include "WindowParts.h"

#include <QLabel>

namespace brelisko {
namespace {

// Fills two lists of owners and turns a double click on a row into a load of that owner's audio.
// FillGroupsAndFriends adds rows in the order of state_.GroupIds and state_.FriendIds, so a row
// number doubles as an index into those lists and the two must change together. Both double-click
// handlers meet in OpenOwnerAudio, which replaces the search tab's rows and state_.RowUrls and
// then switches to that tab. The row it stores in state_ is what the drawing hooks later colour.
constexpr int kGroupImage = 3;
constexpr int kFriendImage = 2;
constexpr int kGroupAudio = 1;
constexpr int kUserAudio = 2;
const QColor kOpenedRowColour(166, 202, 240);

// A header bar: the picture stretched over the whole bar, the caption
// centred on it.
QFrame* HeaderBar(QWidget* parent, const char* panelName, const char* imageName, const char* labelName,
    int top, const QString& caption, QLabel*& image, QLabel*& label)
{
    QFrame* panel = BevelPanel(parent, panelName, {8, top, 785, 25});
    image = Picture(panel, imageName, {0, 0, 785, 25}, pictures::HeaderBar());
    // Made after the picture, its sibling in the same panel, so it is stacked above it.
    label = TransparentLabel(panel, labelName, {0, 5, 785, 13}, true);
    label->setAlignment(Qt::AlignCenter);
    label->setText(caption);
    return panel;
}

ListView* OwnerListView(QWidget* parent, const char* name, const ImageList& imgsAll, QRect place)
{
    // The rows keep their image index, but the list shows no pictures.
    return Placed(
        new ListView(parent, imgsAll, {{QStringLiteral("Название"), 600}, {QStringLiteral("/id"), 180}},
            {.smallImages = false}),
        name, place);
}

} // namespace

// What a double click needs to know of the list it happened on.
struct GroupsFriendsTab::OwnerList {
    ListView& list;
    // Refers to the field in MainState, so storing a row here also moves the colour that MarkRows
    // gives.
    std::int32_t& openedRow;
    const TextList& ids;
    int kind;
    // A user's page names no one who added the tracks.
    bool showsAddedBy;
};

GroupsFriendsTab::GroupsFriendsTab(QWidget* parent, MainState& state, const ImageList& imgsAll,
    SearchTab& searchTab, std::function<void()> showSearchTab)
    : QWidget(parent), state_(state), searchTab_(searchTab), showSearchTab_(std::move(showSearchTab))
{
    setObjectName(QStringLiteral("TabSheet4"));
    Panel1 = HeaderBar(this, "Panel1", "Image1", "Label1", 8, QStringLiteral("Группы"), Image1, Label1);
    lvGroups = OwnerListView(this, "lvGroups", imgsAll, {8, 40, 785, 169});
    Panel2 = HeaderBar(this, "Panel2", "Image2", "Label2", 224, QStringLiteral("Друзья"), Image2, Label2);
    lvFriends = OwnerListView(this, "lvFriends", imgsAll, {8, 256, 785, 161});

    lvGroups->setAccessibleName(QStringLiteral("Группы"));
    lvFriends->setAccessibleName(QStringLiteral("Друзья"));
    // ListView calls OnDblClick straight from its Qt event handlers, so an exception from the load
    // must be caught here.
    lvGroups->OnDblClick = Guarded([this] { lvGroupsDblClick(); });
    lvFriends->OnDblClick = Guarded([this] { lvFriendsDblClick(); });
    lvGroups->OnCustomDrawItem
        = [this](int row, QStyleOptionViewItem& option) { lvGroupsCustomDrawItem(row, option); };
    lvFriends->OnCustomDrawItem
        = [this](int row, QStyleOptionViewItem& option) { lvFriendsCustomDrawItem(row, option); };
}

void GroupsFriendsTab::FillGroupsAndFriends()
{
    TextList groupNames;
    LoadGroups(state_.Connection, groupNames, state_.GroupIds);
    lvGroups->Clear();
    for (std::int64_t i = 0; i < std::ssize(groupNames); ++i)
        lvGroups->AddRow(ListItem(groupNames, i), {ShownGroupId(ListItem(state_.GroupIds, i))}, kGroupImage);

    // Asked for only after the groups are on show: if this request throws, the new groups stay and
    // the friends' rows are untouched.
    TextList friendNames;
    LoadFriends(state_.Connection, friendNames, state_.FriendIds);
    lvFriends->Clear();
    // An id of 42 is shown as "/id42"; the stored list keeps the bare id, which OpenOwnerAudio
    // passes on.
    for (std::int64_t i = 0; i < std::ssize(friendNames); ++i)
        lvFriends->AddRow(ListItem(friendNames, i), {"/id" + ListItem(state_.FriendIds, i)}, kFriendImage);
}

void GroupsFriendsTab::lvGroupsDblClick()
{
    OpenOwnerAudio({*lvGroups, state_.OpenedGroupRow, state_.GroupIds, kGroupAudio, true});
}

void GroupsFriendsTab::lvFriendsDblClick()
{
    OpenOwnerAudio({*lvFriends, state_.OpenedFriendRow, state_.FriendIds, kUserAudio, false});
}

void GroupsFriendsTab::OpenOwnerAudio(const OwnerList& owners)
{
    ListView& lvAudio = *searchTab_.lvAudio;
    // Stored before the request, so the colour moves to this row even when the load then throws.
    owners.openedRow = owners.list.SelectedRow();
    owners.list.viewport()->update();

    // The rows and their URLs change together, once the page has come: a
    // request that fails or is cancelled leaves both as they were.
    AudioList audio;
    LoadOwnerAudio(state_.Connection, audio, owners.kind, ListItem(owners.ids, owners.openedRow));
    lvAudio.Clear();
    state_.RowUrls = audio.Urls;
    // Row i and RowUrls[i] belong to the same track, so no entry may be skipped here.
    for (std::int64_t i = 0; i < std::ssize(state_.RowUrls); ++i) {
        lvAudio.AddRow(ListItem(audio.Performers, i),
            {ListItem(audio.Titles, i), ListItem(audio.Durations, i),
                owners.showsAddedBy ? ListItem(audio.AddedBy, i) : std::string("no data set")},
            0);
    }
    // Told only once the rows and their URLs are both in place.
    searchTab_.player_panel->RowsReplaced();
    // Comes last: an exception above leaves the user on this tab.
    showSearchTab_();
}

void GroupsFriendsTab::lvGroupsCustomDrawItem(int row, QStyleOptionViewItem& option) const
{
    MarkRows(*lvGroups, state_.OpenedGroupRow, row, option);
}

void GroupsFriendsTab::lvFriendsCustomDrawItem(int row, QStyleOptionViewItem& option) const
{
    MarkRows(*lvFriends, state_.OpenedFriendRow, row, option);
}

void GroupsFriendsTab::MarkRows(const ListView& list, int openedRow, int row, QStyleOptionViewItem& option)
{
    const int selected = list.SelectedRow();
    // Without this, the second test below could still colour the opened row while nothing is
    // selected.
    if (selected < 0)
        return;
    // The two tests are independent: with row 2 opened and row 5 selected, 5 is bold and 2 is
    // coloured, while a row just double-clicked gets both.
    if (row == selected)
        option.font.setBold(true);
    if (row == openedRow)
        option.backgroundBrush = kOpenedRowColour;
}

} // namespace brelisko
