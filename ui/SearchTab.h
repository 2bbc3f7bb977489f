// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The "Поиск" tab: the search box, the player panel, the paging buttons with
// the page text, and the result list lvAudio. Enter searches the box's text
// from page 0; the paging buttons move through the pages of the last search.
// On the result list, Ctrl+A ticks every row and Ctrl+Shift+A unticks them
// all; its context menu offers the same two actions; a double click or
// Enter on a row plays it. Owned by the main
// window's tab control; UI thread.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStyleOptionViewItem;
class QTimer;

namespace brelisko {

class ImageList;
class ListView;
class PlayerPanel;
struct AudioList;
struct MainState;

class SearchTab : public QWidget {
public:
    // The player panel runs on the main window's `timer2` and writes its
    // status panel 0 through `statusText`.
    SearchTab(QWidget* parent, MainState& state, const ImageList& imgsAll, QTimer& timer2,
        std::function<void(const std::string& text)> statusText);

    QLineEdit* search_edit;
    PlayerPanel* player_panel;
    QPushButton* btBackPage;
    QLabel* pnlPageNum;
    QPushButton* btNextPage;
    ListView* lvAudio;
    // "Отметить все" (Ctrl+A) and "Снять отметки" (Ctrl+Shift+A): their keys
    // act while the result list has the focus; both are on its context menu.
    QAction* acTickAll;
    QAction* acUntickAll;
    QMenu* lvAudioMenu;

    // Fetches one page of the site's search for `query` and shows the
    // results whose performer contains it.
    void ShowSearchPage(std::int32_t page, const std::string& query);

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void search_editKeyDown(int key);
    // True when the key goes no further.
    static bool search_editKeyPress(int key);
    void btNextPageClick();
    void btBackPageClick();
    void lvAudioCustomDrawItem(int row, QStyleOptionViewItem& option) const;
    void ShowPageText();

    MainState& state_;
};

} // namespace brelisko
