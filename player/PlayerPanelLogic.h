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
    // Counts the streams opened, so that a track following another without
    // a stop between them is told from it.
    std::uint64_t OpenedTracks = 0;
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

    // How many rows failing one after another stop the play on.
    static constexpr int kFailedRowsLimit = 3;
    // Within this much of a track's start, previous goes to the row before;
    // later it starts the track again.
    static constexpr std::int64_t kPreviousRowWithinMs = 3000;

    // Opens the selected row's URL from `rowUrls` when no track is open, or
    // resumes the paused one. Throws "List index out of bounds (N)" before
    // changing anything when the row has no URL. `rowUrls` is the list the
    // track then plays on in; it outlives the panel.
    void Play(const TextList& rowUrls);
    // Plays `row` from its start, whatever was open: a double click or Enter
    // on a row. An error of the row is thrown, leaving the panel idle.
    void PlayRow(const TextList& rowUrls, int row);
    void Pause();
    void Stop();
    // Refreshes the bar, the texts and the status panel; ends the track when
    // it has played to its end, and with play on goes on with the next row.
    // A stream that failed is skipped with its error in the status panel;
    // the last of kFailedRowsLimit failed rows in a row stops the panel and
    // throws its error.
    void Tick();
    // The next row plays; nothing at the last row or with no track open.
    // A row that fails is skipped as at the end of a track, onwards. From
    // a paused track the next one opens paused.
    void Next();
    // Within the first kPreviousRowWithinMs of the track the row before
    // plays (failing rows skipped backwards); later, or at the first row,
    // the track goes back to its start. Paused stays paused.
    void Previous();
    // Whether next and previous would open another track.
    bool CanGoNext() const;
    bool CanGoPrevious() const;
    // The result list got new rows (a search, a page, an opened group): the
    // open track plays on, and its end, next and previous go to the new
    // list's first row.
    void RowsReplaced();
    // Whether the end of a track plays the next row.
    void SetPlayOn(bool on) { playOn_ = on; }
    bool PlayOn() const { return playOn_; }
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
    bool TrackOpen() const;
    // The row next or previous go to; -1 for none.
    int RowAfter() const;
    int RowBefore() const;
    void SetRowImage(int image);
    void EndTrack();
    // Releases the open stream for another and clears its row's picture.
    void Release();
    // Opens `row` and starts it as the play picture does; throws before
    // changing anything when the row cannot be opened.
    void Open(int row);
    // What the play picture does in every case: the stream plays.
    void Start();
    // Opens `row`, or while rows fail, the rows after it in the direction
    // `step`; idle when the list ends first. A paused track's follower
    // opens paused.
    void GoTo(int row, int step);
    // Counts a failed row and shows its error in the status panel; at the
    // limit the panel stops and the error is thrown.
    void RowFailed(const std::string& text);
    // The open stream failed: its row is skipped in the way last walked.
    void StreamFailed();

    PlayerState& state_;
    PreviewStream& stream_;
    PlayerView& view_;
    const TextList* rowUrls_ = nullptr;
    // The open track's name, as the bar shows it.
    std::string openName_;
    bool playOn_ = true;
    bool rowsReplaced_ = false;
    // The way the list was last walked: 1 onwards, -1 back.
    int step_ = 1;
    int failedRows_ = 0;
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
