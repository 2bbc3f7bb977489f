// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The player panel's decisions, apart from its widgets: the three states
// (idle, playing, paused), what each click and each tick of the player's
// timer does to the stream and to the panel, and the arithmetic of the bar,
// the position text and the volume slider. The widgets only forward their
// clicks here and draw what they are told through PlayerView. Owned by the
// player panel; UI thread.

#include "PreviewStream.h"
#include "TextList.h"

#include <cstdint>
#include <string>

namespace brelisko {

// The player's values, kept with the main window's shared state.
struct PlayerState {
    // The result row whose track is open; -1 when none is.
    std::int32_t PlayingRow = -1;
    bool IsPlaying = false;
    bool IsPaused = false;
    // 0 to 100, applied to every stream opened.
    std::int32_t Volume = 75;
    // The byte position a press on the bar chose; the release seeks there.
    std::int64_t SeekTarget = 0;
    // The tick count when the open stream was opened.
    std::uint32_t PlayStartTick = 0;
};

// What the panel's decisions act on outside the stream: the result list,
// the panel's controls, the status bar and the player's timer. Texts are
// Windows-1251.
class PlayerView {
public:
    static constexpr int kPlayingImage = 11;
    static constexpr int kPausedImage = 12;
    static constexpr int kIdleImage = 0;

    virtual ~PlayerView() = default;

    virtual int RowCount() const = 0;
    // -1 when no row is selected.
    virtual int SelectedRow() const = 0;
    // The performer and the title of a row that exists.
    virtual std::string RowCaption(int row) const = 0;
    virtual std::string RowTitle(int row) const = 0;
    virtual void SetRowImage(int row, int image) = 0;
    // Draws the rows again, so that only the row PlayingRow is bold.
    virtual void RedrawRows() = 0;

    // The pause picture in place of the play picture, or back.
    virtual void ShowPause(bool shown) = 0;
    virtual void EnableStop(bool enabled) = 0;
    virtual void EnableTimer(bool enabled) = 0;
    // The background's width: the bar's full width.
    virtual int BarWidth() const = 0;
    virtual void SetDownloadedWidth(int width) = 0;
    virtual void SetPlayedWidth(int width) = 0;
    virtual void SetPositionText(const std::string& text) = 0;
    virtual void SetNameText(const std::string& text) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual int SliderWidth() const = 0;
    virtual void SetVolumeWidth(int width) = 0;

    // Milliseconds since some fixed moment, wrapping at 2^32.
    virtual std::uint32_t TickCount() const = 0;
};

class PlayerPanelLogic {
public:
    PlayerPanelLogic(PlayerState& state, PreviewStream& stream, PlayerView& view);
    PlayerPanelLogic(const PlayerPanelLogic&) = delete;
    PlayerPanelLogic& operator=(const PlayerPanelLogic&) = delete;

    // Opens the selected row's URL from `rowUrls` when no track is open, or
    // resumes the paused one. Throws "List index out of bounds (N)" before
    // changing anything when the row has no URL.
    void Play(const TextList& rowUrls);
    void Pause();
    void Stop();
    // Refreshes the bar, the texts and the status panel; ends the track when
    // it has played to its end.
    void Tick();
    // A press on the bar `x` pixels from its left edge, and the release.
    void PressBar(int x);
    void ReleaseBar();
    // A press on the bar where `ms` of the track lies, as a remote control
    // or the keyboard asks: the bar shows the nearest pixel, but the seek
    // goes to `ms` itself, since a pixel of the bar spans over a minute of
    // a ten-hour track. Does nothing unless playing, as a press.
    void PressBarAtMs(std::int64_t ms);
    // The volume slider pressed or dragged `x` pixels from its left edge.
    void SlideVolume(int x);

private:
    void SetRowImage(int image);
    void EndTrack();

    PlayerState& state_;
    PreviewStream& stream_;
    PlayerView& view_;
};

// The track's name as the bar shows it: performer, " - ", title, cut to 27
// characters followed by " ..." when longer.
std::string TrackName(const std::string& performer, const std::string& title);
// The width of a bar part showing `done` of `total` on a bar `barWidth`
// wide: 2 pixels at nothing, the whole bar when complete. A total of 0 shows
// nothing, and `done` past the total shows no more than the whole.
int PartWidth(int barWidth, double done, double total);
// "mm:ss / mm:ss, N kbps"
std::string PositionText(std::int64_t positionMs, std::int64_t lengthMs, std::int32_t kbps);
// The byte position `ms` into a stream `lengthBytes` and `lengthMs` long,
// rounded to the nearest byte; 0 for a stream of no length.
std::int64_t BytesAtMs(std::int64_t ms, std::uint64_t lengthBytes, std::int64_t lengthMs);
// The volume for the slider's fill `x` pixels wide out of `sliderWidth`:
// 0 to 100, rounded half to even.
std::int32_t VolumeAt(int x, int sliderWidth);

} // namespace brelisko
