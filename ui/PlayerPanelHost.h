// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The main window's preview player as the desktop's media controls reach
// it: the player panel's handlers, the result list's rows and the main
// window itself, behind the host the media player on the bus speaks to.
// Owned by the main window, created after its search tab and destroyed
// before it; UI thread.

#include "MediaPlayerHost.h"

#include <QObject>

class QWidget;

namespace brelisko {

class ListView;
class PlayerPanel;
struct MainState;

class PlayerPanelHost : public QObject, public MediaPlayerHost {
public:
    // `window` is the main window, raised and closed on request; the panel
    // and the result list are its search tab's.
    PlayerPanelHost(QWidget& window, MainState& state, PlayerPanel& panel, ListView& rows);
    ~PlayerPanelHost() override;
    PlayerPanelHost(const PlayerPanelHost&) = delete;
    PlayerPanelHost& operator=(const PlayerPanelHost&) = delete;

    const PlayerState& Player() const override;
    const PreviewStream& Stream() const override;
    int SelectedRow() const override;
    int RowCount() const override;
    std::string RowPerformer(int row) const override;
    std::string RowTitle(int row) const override;
    bool CanGoNext() const override;
    bool CanGoPrevious() const override;
    void Click(PanelClick click) override;
    void SeekTo(std::int64_t ms) override;
    void SetVolume(std::int32_t volume) override;
    void Raise() override;
    void Quit() override;
    bool Busy() const override;
    void ShowError(std::exception_ptr error) override;

private:
    QWidget& window_;
    MainState& state_;
    PlayerPanel& panel_;
    ListView& rows_;
};

} // namespace brelisko
