// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the desktop's media controls reach of the program's preview player:
// its state and its stream, the names of the result rows, and the player
// panel's own handlers of its clicks. The media player on the bus speaks
// only through this, so that it needs no window; the main window
// implements it over its player panel and result list. UI thread.

#include "PlayerPanelLogic.h"
#include "PreviewStream.h"
#include "RemoteControl.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

namespace brelisko {

class MediaPlayerHost {
public:
    virtual ~MediaPlayerHost() = default;

    virtual const PlayerState& Player() const = 0;
    virtual const PreviewStream& Stream() const = 0;
    // -1 when no row is selected.
    virtual int SelectedRow() const = 0;
    virtual int RowCount() const = 0;
    // Windows-1251, as the row shows them.
    virtual std::string RowPerformer(int row) const = 0;
    virtual std::string RowTitle(int row) const = 0;
    // Whether the panel's next and previous would open another track.
    virtual bool CanGoNext() const = 0;
    virtual bool CanGoPrevious() const = 0;

    // The panel's handlers, as a click on the matching control runs them.
    virtual void Click(PanelClick click) = 0;
    virtual void SeekTo(std::int64_t ms) = 0;
    virtual void SetVolume(std::int32_t volume) = 0;
    // Brings the main window to the front, when it is shown at all.
    virtual void Raise() = 0;
    virtual void Quit() = 0;
    // A site request is under way: commands wait for it, as clicks do.
    virtual bool Busy() const = 0;
    // Shows the error of a command in the error box.
    virtual void ShowError(std::exception_ptr error) = 0;

    // Set by the media player: after each of the panel's handlers and each
    // change of the selected row, and after the bar asked for a seek.
    std::function<void()> OnChange;
    std::function<void()> OnSeek;
};

} // namespace brelisko
