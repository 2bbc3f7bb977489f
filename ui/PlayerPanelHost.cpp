// SPDX-License-Identifier: GPL-3.0-or-later

#include "PlayerPanelHost.h"

#include "ErrorBox.h"
#include "ListView.h"
#include "MainState.h"
#include "PlayerPanel.h"
#include "SiteRequestWait.h"

#include <QWidget>

namespace brelisko {

// Takes over the panel's two callback slots, replacing whatever they held, and passes both on to
// the host's own callbacks.
PlayerPanelHost::PlayerPanelHost(QWidget& window, MainState& state, PlayerPanel& panel, ListView& rows)
    : QObject(&window), window_(window), state_(state), panel_(panel), rows_(rows)
{
    // OnChange is read at each call, so it may be set or replaced after construction; while empty,
    // the news is dropped.
    panel_.OnChange = [this] {
        if (OnChange)
            OnChange();
    };
    panel_.OnSeek = [this] {
        if (OnSeek)
            OnSeek();
    };
    // Selecting a row runs none of the panel's handlers, so the list has to report it here.
    connect(&rows_, &QTreeWidget::itemSelectionChanged, this, Guarded([this] {
        if (OnChange)
            OnChange();
    }));
}

PlayerPanelHost::~PlayerPanelHost()
{
    // The panel outlives the host, and its callbacks capture `this`; left set, they would call
    // into a destroyed object.
    panel_.OnChange = nullptr;
    panel_.OnSeek = nullptr;
}

const PlayerState& PlayerPanelHost::Player() const
{
    return state_;
}

const PreviewStream& PlayerPanelHost::Stream() const
{
    return state_.Stream;
}

int PlayerPanelHost::SelectedRow() const
{
    return rows_.SelectedRow();
}

int PlayerPanelHost::RowCount() const
{
    return rows_.RowCount();
}

std::string PlayerPanelHost::RowPerformer(int row) const
{
    return rows_.Caption(row);
}

std::string PlayerPanelHost::RowTitle(int row) const
{
    // Sub-items count from the column after the caption: the caption holds the performer, sub-item
    // 0 the title, sub-item 1 the duration.
    return rows_.SubItem(row, 0);
}

bool PlayerPanelHost::CanGoNext() const
{
    return panel_.CanGoNext();
}

bool PlayerPanelHost::CanGoPrevious() const
{
    return panel_.CanGoPrevious();
}

void PlayerPanelHost::Click(PanelClick click)
{
    panel_.RemoteClick(click);
}

void PlayerPanelHost::SeekTo(std::int64_t ms)
{
    panel_.RemoteSeekTo(ms);
}

void PlayerPanelHost::SetVolume(std::int32_t volume)
{
    panel_.RemoteVolume(volume);
}

void PlayerPanelHost::Raise()
{
    // Before the sign-in the main window is not shown, and stays so.
    if (!window_.isVisible())
        return;
    // Comes first because raising alone does not restore a minimised window.
    window_.showNormal();
    window_.raise();
    window_.activateWindow();
}

void PlayerPanelHost::Quit()
{
    // During a site request, the close event also asks that request to stop.
    window_.close();
}

bool PlayerPanelHost::Busy() const
{
    // Counts requests program-wide, not just this tab's searches.
    return SiteRequestWait::AnyWaiting();
}

void PlayerPanelHost::ShowError(std::exception_ptr error)
{
    ShowErrorBox(error);
}

} // namespace brelisko
