// SPDX-License-Identifier: GPL-3.0-or-later

#include "SearchTab.h"

#include "DisplayFormat.h"
#include "ErrorBox.h"
#include "ListView.h"
#include "MainState.h"
#include "Pictures.h"
#include "PlayerPanel.h"
#include "QtText.h"
#include "WindowParts.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace brelisko {
namespace {

constexpr int kEnter = 13;

// An action of the result list: its key acts only while the list has the
// focus, so that Ctrl+A in the search box still selects the box's text.
QAction* ListAction(ListView& list, const char* name, const QString& caption, const QKeySequence& key)
{
    auto* action = new QAction(caption, &list);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(key);
    action->setShortcutContext(Qt::WidgetShortcut);
    list.addAction(action);
    return action;
}

} // namespace

SearchTab::SearchTab(QWidget* parent, MainState& state, const ImageList& imgsAll, QTimer& timer2,
    std::function<void(const std::string& text)> statusText)
    : QWidget(parent), state_(state)
{
    setObjectName(QStringLiteral("TabSheet1"));
    search_edit = Placed(new QLineEdit(this), "search_edit", {8, 8, 785, 21});
    search_edit->installEventFilter(this);
    player_panel = Placed(
        new PlayerPanel(this, state, timer2, std::move(statusText)), "player_panel", {8, 40, 785, 41});

    btBackPage = Placed(new QPushButton(pictures::BackPageGlyph(), QStringLiteral("На страницу назад"), this),
        "btBackPage", {0, 88, 145, 25});
    // A panel used as a label.
    pnlPageNum = Placed(new QLabel(this), "pnlPageNum", {160, 88, 481, 25});
    SetBevel(*pnlPageNum, Bevel::LoweredOuterRaisedInner);
    SetBold(*pnlPageNum);
    pnlPageNum->setAlignment(Qt::AlignCenter);
    btNextPage
        = Placed(new QPushButton(pictures::NextPageGlyph(), QStringLiteral("На страницу вперед"), this),
            "btNextPage", {648, 88, 145, 25});
    // The picture goes right of the caption.
    btNextPage->setLayoutDirection(Qt::RightToLeft);
    connect(btBackPage, &QPushButton::clicked, this, Guarded([this] { btBackPageClick(); }));
    connect(btNextPage, &QPushButton::clicked, this, Guarded([this] { btNextPageClick(); }));

    lvAudio = Placed(new ListView(this, imgsAll,
                         {{QStringLiteral("Исполнитель"), 250}, {QStringLiteral("Название"), 250},
                             {QStringLiteral("Длина"), 50}, {QStringLiteral("Добавил(а)"), 200}},
                         {.checkBoxes = true, .gridLines = true, .smallImages = true}),
        "lvAudio", {8, 120, 785, 305});
    lvAudio->OnCustomDrawItem
        = [this](int row, QStyleOptionViewItem& option) { lvAudioCustomDrawItem(row, option); };
    player_panel->SetRows(*lvAudio);
    // A double click or Enter on a row plays it; its check box keeps its
    // own click and Space.
    lvAudio->OnDblClick = Guarded([this] { player_panel->PlaySelectedRow(); });
    acTickAll = ListAction(
        *lvAudio, "acTickAll", QStringLiteral("Отметить все"), QKeySequence(Qt::CTRL | Qt::Key_A));
    acUntickAll = ListAction(*lvAudio, "acUntickAll", QStringLiteral("Снять отметки"),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    connect(acTickAll, &QAction::triggered, this, Guarded([this] { lvAudio->SetAllChecked(true); }));
    connect(acUntickAll, &QAction::triggered, this, Guarded([this] { lvAudio->SetAllChecked(false); }));
    lvAudioMenu = new QMenu(lvAudio);
    lvAudioMenu->setObjectName(QStringLiteral("lvAudioMenu"));
    lvAudioMenu->addAction(acTickAll);
    lvAudioMenu->addAction(acUntickAll);
    lvAudio->ContextMenu = lvAudioMenu;
    // Enter presses a page button too, as Space does.
    btBackPage->setAutoDefault(true);
    btNextPage->setAutoDefault(true);
    search_edit->setAccessibleName(QStringLiteral("Поиск"));
    pnlPageNum->setAccessibleName(QStringLiteral("Страница"));
    lvAudio->setAccessibleName(QStringLiteral("Результаты поиска"));
    // A screen reader names the menu; its items read as their actions' texts.
    lvAudioMenu->setAccessibleName(QStringLiteral("Отметки"));
}

bool SearchTab::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == search_edit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const int code = key == Qt::Key_Return || key == Qt::Key_Enter ? kEnter : key;
        Guarded([this, code] { search_editKeyDown(code); })();
        return search_editKeyPress(code);
    }
    return QWidget::eventFilter(watched, event);
}

void SearchTab::search_editKeyDown(int key)
{
    if (key != kEnter)
        return;
    state_.PageNumber = 0;
    ShowPageText();
    ShowSearchPage(state_.PageNumber, ToWindows1251(search_edit->text()));
}

bool SearchTab::search_editKeyPress(int key)
{
    // Enter is swallowed: it neither types into the box nor reaches the
    // box's own handling.
    return key == kEnter;
}

void SearchTab::btNextPageClick()
{
    ++state_.PageNumber;
    ShowSearchPage(state_.PageNumber, state_.Search.Query);
    ShowPageText();
}

void SearchTab::btBackPageClick()
{
    // Page 0 is searched again as page -1 (offset -100) and shown as page 0
    // before the number returns to 0.
    --state_.PageNumber;
    ShowSearchPage(state_.PageNumber, state_.Search.Query);
    ShowPageText();
    if (state_.PageNumber < 0)
        state_.PageNumber = 0;
}

void SearchTab::ShowPageText()
{
    pnlPageNum->setText(FromWindows1251(FormatPageText(state_.PageNumber)));
}

void SearchTab::ShowSearchPage(std::int32_t page, const std::string& query)
{
    // The rows and their URLs change together, once the page has come: a
    // request that fails or is cancelled leaves both as they were.
    state_.Search.Query = query;
    state_.Search.Search(page);
    lvAudio->Clear();
    state_.RowUrls.clear();
    const AudioList shown = state_.Search.PerformerMatches();
    for (std::size_t i = 0; i < shown.Urls.size(); ++i) {
        lvAudio->AddRow(shown.Performers[i], {shown.Titles[i], shown.Durations[i], shown.AddedBy[i]}, 0);
        state_.RowUrls.push_back(shown.Urls[i]);
    }
    player_panel->RowsReplaced();
}

void SearchTab::lvAudioCustomDrawItem(int row, QStyleOptionViewItem& option) const
{
    if (row == state_.PlayingRow)
        option.font.setBold(true);
}

} // namespace brelisko
