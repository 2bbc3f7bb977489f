// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The "Группы и друзья" tab: the user's groups and friends, filled after the
// sign-in. A double click on a row opens that owner's audio in the search
// tab's result list and switches to that tab. Owned by the main window's tab
// control; UI thread.

#include <QWidget>

#include <functional>
#include <string>

class QFrame;
class QLabel;
class QStyleOptionViewItem;

namespace brelisko {

class ImageList;
class ListView;
class SearchTab;
struct MainState;

class GroupsFriendsTab : public QWidget {
public:
    GroupsFriendsTab(QWidget* parent, MainState& state, const ImageList& imgsAll, SearchTab& searchTab,
        std::function<void()> showSearchTab);

    QFrame* Panel1;
    QLabel* Image1;
    QLabel* Label1;
    ListView* lvGroups;
    QFrame* Panel2;
    QLabel* Image2;
    QLabel* Label2;
    ListView* lvFriends;

    // Fetches both lists anew and shows them.
    void FillGroupsAndFriends();

private:
    struct OwnerList;

    void lvGroupsDblClick();
    void lvFriendsDblClick();
    void OpenOwnerAudio(const OwnerList& owners);
    // The selected row in bold and the row opened last in sky blue, both
    // only while the list has a selected row.
    void lvGroupsCustomDrawItem(int row, QStyleOptionViewItem& option) const;
    void lvFriendsCustomDrawItem(int row, QStyleOptionViewItem& option) const;
    static void MarkRows(const ListView& list, int openedRow, int row, QStyleOptionViewItem& option);

    MainState& state_;
    SearchTab& searchTab_;
    std::function<void()> showSearchTab_;
};

} // namespace brelisko
