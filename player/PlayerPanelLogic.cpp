// SPDX-License-Identifier: GPL-3.0-or-later

#include "PlayerPanelLogic.h"

#include "DisplayFormat.h"
#include "RemoteControl.h"
#include "Windows1251.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace brelisko {
namespace {

// Turns clicks and timer ticks into calls on the stream and the view, with the state held in
// IsPlaying and IsPaused. Every new track goes through Open, which hands over the URL before it
// touches the panel; Release, Stop and EndTrack close a track, each leaving a different amount on
// show. Tick finds a track's end by comparing position with length, then moves on, skips a failed
// row or ends. Failures add up in failedRows_ across calls until audio arrives, the panel stops or
// the user picks another row. After RowsReplaced, PlayingRow no longer names the open track's row
// until the next Open.
constexpr std::size_t kShownNameLength = 27;
constexpr int kFullVolume = 100;

} // namespace

PlayerPanelLogic::PlayerPanelLogic(PlayerState& state, PreviewStream& stream, PlayerView& view)
    : state_(state), stream_(stream), view_(view)
{
}

void PlayerPanelLogic::Play(const TextList& rowUrls)
{
    const int row = view_.SelectedRow();
    if (row < 0)
        return;
    if (!TrackOpen()) {
        // Only the list's address is kept; Next, Previous and Tick later open their rows from it.
        rowUrls_ = &rowUrls;
        failedRows_ = 0;
        step_ = 1;
        Open(row);
    } else {
        // A paused track resumes whatever row is selected now, under its
        // name, and its row shows it playing again.
        SetRowImage(PlayerView::kPlayingImage);
        Start();
    }
}

void PlayerPanelLogic::PlayRow(const TextList& rowUrls, int row)
{
    if (row < 0 || row >= view_.RowCount())
        return;
    rowUrls_ = &rowUrls;
    failedRows_ = 0;
    step_ = 1;
    Release();
    try {
        // Release has closed the old track by now, and a refused URL throws before Open changes
        // the panel. The name, bar and timer of the old track would then remain, so the handler
        // clears them with Stop and passes the error on.
        Open(row);
    } catch (...) {
        Stop();
        throw;
    }
}

void PlayerPanelLogic::Open(int row)
{
    // Nothing changes before the stream has taken the URL.
    stream_.OpenUrl(ListItem(*rowUrls_, row));
    openName_ = TrackName(view_.RowCaption(row), view_.RowTitle(row));
    view_.SetNameText(openName_);
    // Set before the redraw and the row image, since both work from PlayingRow.
    state_.PlayingRow = row;
    ++state_.OpenedTracks;
    rowsReplaced_ = false;
    view_.RedrawRows();
    SetRowImage(PlayerView::kPlayingImage);
    state_.PlayStartTick = view_.TickCount();
    // While no track is open the slider changes only the stored volume, so each new stream is
    // given it here, before it starts.
    stream_.SetVolume(state_.Volume);
    Start();
}

void PlayerPanelLogic::Start()
{
    state_.IsPaused = false;
    view_.EnableTimer(true);
    stream_.PlayStream();
    view_.ShowPause(true);
    view_.EnableStop(true);
    state_.IsPlaying = true;
}

void PlayerPanelLogic::Pause()
{
    SetRowImage(PlayerView::kPausedImage);
    stream_.PauseStream();
    view_.ShowPause(false);
    view_.EnableStop(true);
    state_.IsPlaying = false;
    state_.IsPaused = true;
    // The timer runs on: the bar and the status bar go on showing the
    // download.
}

void PlayerPanelLogic::Stop()
{
    view_.EnableTimer(false);
    stream_.StopStream();
    stream_.FreeStream();
    view_.EnableStop(false);
    view_.ShowPause(false);
    state_.IsPlaying = false;
    state_.IsPaused = false;
    view_.SetDownloadedWidth(0);
    view_.SetPlayedWidth(0);
    view_.SetPositionText({});
    view_.SetNameText({});
    // The image has to be reset while PlayingRow still names the row; with -1 SetRowImage does
    // nothing.
    SetRowImage(PlayerView::kIdleImage);
    state_.PlayingRow = -1;
    view_.RedrawRows();
    failedRows_ = 0;
}

void PlayerPanelLogic::Tick()
{
    // A stream that could not be opened answers with error values, not
    // figures: the bar, the texts and the status bar keep what they show,
    // and the track ends below as any other.
    if (stream_.GetLength() != PreviewStream::kNoLength) {
        const int barWidth = view_.BarWidth();
        const std::uint64_t downloaded = stream_.GetDownloadedBytes();
        const std::uint64_t size = stream_.GetFileSize();
        view_.SetDownloadedWidth(
            PartWidth(barWidth, static_cast<double>(downloaded), static_cast<double>(size)));
        const std::int64_t position = stream_.GetPositionMs();
        const std::int64_t length = stream_.GetLengthMs();
        view_.SetPlayedWidth(PartWidth(barWidth, static_cast<double>(position), static_cast<double>(length)));
        view_.SetPositionText(PositionText(position, length, stream_.GetBitrate()));

        // The average over the whole time since the stream was opened,
        // pauses included.
        const std::uint32_t elapsed = (view_.TickCount() - state_.PlayStartTick) / 1000;
        // The unsigned difference holds across the wrap of the tick count: opened at 4294967000
        // and now at 1704, it is 2000 ms, so 2 s. In the first second elapsed is 0 and must not
        // reach the division.
        if (elapsed > 0 && downloaded > 0) {
            view_.SetStatusText(std::string(w1251<"Активная загрузка: ">)
                + FormatSpeed(static_cast<std::int64_t>(downloaded / elapsed)) + ", ("
                + FormatSizePair(static_cast<std::int64_t>(size), static_cast<std::int64_t>(downloaded))
                + ")");
        }
        // Before the first byte the size is not known yet either: nothing
        // is complete then.
        if (downloaded == size && size > 0)
            view_.SetStatusText(std::string(w1251<" Загрузка завершена">));
    }
    // Audio came: the rows that failed before it no longer count.
    if (stream_.GetLength() != PreviewStream::kNoLength && stream_.GetPosition() > 0)
        failedRows_ = 0;
    // A finished stream stands at its length. A failed one answers both calls with the same error
    // value, so it passes this test too and is told apart below.
    if (stream_.GetPosition() != stream_.GetLength())
        return;
    // With play on switched off, a failed stream ends quietly like a finished one and is not
    // counted.
    if (!playOn_) {
        EndTrack();
    } else if (stream_.GetLength() == PreviewStream::kNoLength) {
        StreamFailed();
    } else if (const int next = RowAfter(); next >= 0) {
        GoTo(next, 1);
    } else {
        EndTrack();
    }
}

void PlayerPanelLogic::StreamFailed()
{
    // Chosen before Release, which closes the track and so makes RowAfter and RowBefore answer -1.
    const int next = step_ > 0 ? RowAfter() : RowBefore();
    const int step = step_;
    Release();
    // At the limit this stops the panel and throws, so no further row is opened.
    RowFailed(openName_ + std::string(w1251<": ошибка потока">));
    if (next < 0)
        Stop();
    else
        GoTo(next, step);
}

void PlayerPanelLogic::Next()
{
    const int row = RowAfter();
    if (row < 0)
        return;
    failedRows_ = 0;
    GoTo(row, 1);
}

// The position comes in whole seconds, so row 4 at 2.9 s reads as 2000 ms and gives way to row 3,
// while at 3.0 s it reads as 3000 and row 4 starts again. In a replaced list the time is not asked
// for.
void PlayerPanelLogic::Previous()
{
    if (!TrackOpen())
        return;
    const int row = RowBefore();
    // A stream that failed has no position: it counts as just begun.
    if (row >= 0 && (rowsReplaced_ || stream_.GetPositionMs() < kPreviousRowWithinMs)) {
        failedRows_ = 0;
        GoTo(row, -1);
        return;
    }
    // Cleared as well, so a release of the bar without a new press does not jump to an older
    // target.
    state_.SeekTarget = 0;
    stream_.SetPosition(0);
}

bool PlayerPanelLogic::CanGoNext() const
{
    return RowAfter() >= 0;
}

bool PlayerPanelLogic::CanGoPrevious() const
{
    return RowBefore() >= 0;
}

void PlayerPanelLogic::RowsReplaced()
{
    if (TrackOpen())
        rowsReplaced_ = true;
}

bool PlayerPanelLogic::TrackOpen() const
{
    return state_.IsPlaying || state_.IsPaused;
}

int PlayerPanelLogic::RowAfter() const
{
    if (!TrackOpen())
        return -1;
    const int count = view_.RowCount();
    if (rowsReplaced_)
        return count > 0 ? 0 : -1;
    const int row = state_.PlayingRow + 1;
    return row < count ? row : -1;
}

int PlayerPanelLogic::RowBefore() const
{
    if (!TrackOpen())
        return -1;
    const int count = view_.RowCount();
    if (rowsReplaced_)
        return count > 0 ? 0 : -1;
    const int row = state_.PlayingRow - 1;
    return row >= 0 && row < count ? row : -1;
}

// Leaves the timer, bar and texts alone, because the caller opens another track or calls Stop.
// With no track open it does nothing, so GoTo can call it after StreamFailed already has.
void PlayerPanelLogic::Release()
{
    if (!TrackOpen())
        return;
    stream_.StopStream();
    stream_.FreeStream();
    state_.IsPlaying = false;
    state_.IsPaused = false;
    // The row's number means nothing in rows that replaced its own.
    if (!rowsReplaced_)
        SetRowImage(PlayerView::kIdleImage);
    state_.PlayingRow = -1;
}

void PlayerPanelLogic::GoTo(int row, int step)
{
    step_ = step;
    // Read before Release, which clears it.
    const bool paused = state_.IsPaused;
    Release();
    for (;;) {
        try {
            // Open always starts the stream, so a paused track's follower is started and then
            // paused at once.
            Open(row);
            if (paused)
                Pause();
            return;
        } catch (const std::exception& e) {
            // An exception thrown inside this handler leaves GoTo altogether. With the count at 0,
            // failing rows 5 and 6 are skipped and the failure of row 7 ends the walk with its
            // error.
            RowFailed(TrackName(view_.RowCaption(row), view_.RowTitle(row)) + ": " + e.what());
        }
        row += step;
        if (row < 0 || row >= view_.RowCount()) {
            // Stop does not touch the status text, so the last row's error stays readable.
            Stop();
            return;
        }
    }
}

void PlayerPanelLogic::RowFailed(const std::string& text)
{
    view_.SetStatusText(text);
    if (++failedRows_ < kFailedRowsLimit)
        return;
    // Reset before the throw, so the next attempt starts with a full allowance.
    failedRows_ = 0;
    Stop();
    throw std::runtime_error(text);
}

void PlayerPanelLogic::EndTrack()
{
    // As the stop button, but the bar, the texts and the row's image keep
    // the last state.
    view_.EnableTimer(false);
    view_.EnableStop(false);
    view_.ShowPause(false);
    // Cleared before the redraw, so that no row stays bold.
    state_.PlayingRow = -1;
    view_.RedrawRows();
    stream_.StopStream();
    stream_.FreeStream();
    state_.IsPlaying = false;
    state_.IsPaused = false;
    failedRows_ = 0;
}

void PlayerPanelLogic::PressBar(int x)
{
    if (!state_.IsPlaying)
        return;
    view_.SetPlayedWidth(x);
    const auto length = static_cast<double>(stream_.GetLength());
    const int barWidth = view_.BarWidth();
    // A press only stores the target, and ReleaseBar does the seek. Pixel 50 of a 200-pixel bar in
    // a stream of 4,000,000 bytes gives 1,000,000; a bar without width gives 0 instead of a
    // division by zero.
    state_.SeekTarget = barWidth <= 0
        ? 0
        : static_cast<std::int64_t>(std::nearbyint(length * (static_cast<double>(x) / barWidth)));
}

void PlayerPanelLogic::PressBarAtMs(std::int64_t ms)
{
    if (!state_.IsPlaying)
        return;
    const std::int64_t lengthMs = stream_.GetLengthMs();
    view_.SetPlayedWidth(BarPointFor(ms, lengthMs, view_.BarWidth()));
    state_.SeekTarget = BytesAtMs(ms, stream_.GetLength(), lengthMs);
}

void PlayerPanelLogic::ReleaseBar()
{
    if (!state_.IsPlaying)
        return;
    view_.EnableTimer(true);
    stream_.SetPosition(state_.SeekTarget);
}

void PlayerPanelLogic::SlideVolume(int x)
{
    // A drag past either end of the slider stops at that end.
    const int sliderWidth = view_.SliderWidth();
    // The upper bound must not fall below the lower one, which std::clamp does not allow, so a
    // negative width counts as 0.
    const int fill = std::clamp(x, 0, std::max(sliderWidth, 0));
    view_.SetVolumeWidth(fill);
    state_.Volume = VolumeAt(fill, sliderWidth);
    if (state_.IsPlaying || state_.IsPaused)
        stream_.SetVolume(state_.Volume);
}

void PlayerPanelLogic::SetRowImage(int image)
{
    // A search may have replaced the rows since the track was opened.
    if (state_.PlayingRow >= 0 && state_.PlayingRow < view_.RowCount())
        view_.SetRowImage(state_.PlayingRow, image);
}

std::string TrackName(const std::string& performer, const std::string& title)
{
    std::string name = performer + " - " + title;
    // Windows-1251 has one byte to a character, so the cut cannot split a letter. A name of 30
    // characters keeps 27 and is shown as 31 with the dots.
    if (name.size() > kShownNameLength)
        name = name.substr(0, kShownNameLength) + " ...";
    return name;
}

int PartWidth(int barWidth, double done, double total)
{
    // Two pixels are set aside and added back below. On a bar of 102, nothing gives 0 + 1 + 1 = 2,
    // half gives 50 + 2 = 52 and all gives 102.
    const double part = total > 0 ? (barWidth - 2) * std::clamp(done, 0.0, total) / total : 0.0;
    return static_cast<int>(std::nearbyint(part + 1)) + 1;
}

std::string PositionText(std::int64_t positionMs, std::int64_t lengthMs, std::int32_t kbps)
{
    // The text holds up to 49 days, and stops there.
    const auto shown = [](std::int64_t ms) {
        // Capped before the narrowing, since 4294967296 ms would otherwise wrap round and show as
        // 0.
        return FormatDuration(static_cast<std::uint32_t>(std::min<std::int64_t>(ms, UINT32_MAX)), false);
    };
    return shown(positionMs) + " / " + shown(lengthMs) + ", " + std::to_string(kbps) + " kbps";
}

std::int64_t BytesAtMs(std::int64_t ms, std::uint64_t lengthBytes, std::int64_t lengthMs)
{
    // The error value would otherwise pass for an enormous length.
    if (lengthMs <= 0 || lengthBytes == 0 || lengthBytes == PreviewStream::kNoLength)
        return 0;
    // For example, 90,000 ms into 180,000 ms and 31,752,000 bytes is byte 15,876,000.
    return static_cast<std::int64_t>(std::nearbyint(
        static_cast<double>(ms) * static_cast<double>(lengthBytes) / static_cast<double>(lengthMs)));
}

std::int32_t VolumeAt(int x, int sliderWidth)
{
    if (sliderWidth <= 0)
        return 0;
    // At 25 of 200 pixels the 12.5 rounds to 12, at 75 the 37.5 rounds to 38. The clamp comes
    // before the cast, so an x outside the slider still gives 0 or 100.
    const double volume = std::nearbyint(static_cast<double>(x) * kFullVolume / sliderWidth);
    return static_cast<std::int32_t>(std::clamp(volume, 0.0, static_cast<double>(kFullVolume)));
}

} // namespace brelisko
