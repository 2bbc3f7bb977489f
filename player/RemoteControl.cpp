// SPDX-License-Identifier: GPL-3.0-or-later

#include "RemoteControl.h"

#include <algorithm>
#include <cmath>

namespace brelisko {
namespace {

// Translates between a remote control's terms and the player panel's, without keeping any state.
// Clicks and status are both derived from the two flags of PlayerState, with IsPlaying winning
// over IsPaused. Seek targets are worked out in milliseconds, where an empty result means the
// request is to be dropped, and BarPointFor turns milliseconds into a bar pixel. Volumes pass
// through whole numbers from 0 to 100.
constexpr std::int32_t kFullVolume = 100;

} // namespace

PanelClick ClickFor(RemoteCommand command, const PlayerState& state)
{
    const bool open = state.IsPlaying || state.IsPaused;
    switch (command) {
    case RemoteCommand::Play:
        return state.IsPlaying ? PanelClick::None : PanelClick::Play;
    case RemoteCommand::Pause:
        return state.IsPlaying ? PanelClick::Pause : PanelClick::None;
    case RemoteCommand::PlayPause:
        return state.IsPlaying ? PanelClick::Pause : PanelClick::Play;
    case RemoteCommand::Stop:
        return open ? PanelClick::Stop : PanelClick::None;
    case RemoteCommand::Next:
        return open ? PanelClick::Next : PanelClick::None;
    case RemoteCommand::Previous:
        return open ? PanelClick::Previous : PanelClick::None;
    }
    return PanelClick::None;
}

PlaybackStatus StatusOf(const PlayerState& state)
{
    if (state.IsPlaying)
        return PlaybackStatus::Playing;
    return state.IsPaused ? PlaybackStatus::Paused : PlaybackStatus::Stopped;
}

const char* StatusName(PlaybackStatus status)
{
    switch (status) {
    case PlaybackStatus::Playing:
        return "Playing";
    case PlaybackStatus::Paused:
        return "Paused";
    case PlaybackStatus::Stopped:
        break;
    }
    return "Stopped";
}

std::optional<std::int64_t> SeekTargetMs(
    std::int64_t positionMs, std::int64_t offsetUs, std::int64_t lengthMs)
{
    // The division cuts toward zero, so an offset of -1500 microseconds moves back 1 ms. A track
    // of length 0 refuses every seek, since the target is at least 0.
    const std::int64_t target = std::max<std::int64_t>(positionMs + offsetUs / kMicrosecondsPerMs, 0);
    if (target >= lengthMs)
        return std::nullopt;
    return target;
}

std::optional<std::int64_t> PositionTargetMs(std::int64_t positionUs, std::int64_t lengthMs)
{
    const std::int64_t target = positionUs / kMicrosecondsPerMs;
    // The sign is tested on the microseconds: -500 divides to 0 ms and would pass as the start of
    // the track.
    if (positionUs < 0 || target >= lengthMs)
        return std::nullopt;
    return target;
}

int BarPointFor(std::int64_t ms, std::int64_t lengthMs, int barWidth)
{
    if (lengthMs <= 0 || barWidth <= 0)
        return 0;
    const double point = std::nearbyint(static_cast<double>(ms) * barWidth / static_cast<double>(lengthMs));
    return static_cast<int>(std::clamp(point, 0.0, static_cast<double>(barWidth)));
}

std::int64_t SeekedMs(std::int64_t seekTarget, std::uint64_t lengthBytes, std::int64_t lengthMs)
{
    if (lengthBytes == 0 || seekTarget <= 0)
        return 0;
    const double ms
        = static_cast<double>(seekTarget) * static_cast<double>(lengthMs) / static_cast<double>(lengthBytes);
    return static_cast<std::int64_t>(std::clamp(std::nearbyint(ms), 0.0, static_cast<double>(lengthMs)));
}

std::int32_t VolumeOfLevel(double level)
{
    // A level below 0, or no number at all, is the lower end.
    if (!(level > 0))
        return 0;
    // Rounding makes this undo LevelOfVolume: volume 29 becomes 0.29, which times 100 falls just
    // short of 29 in floating point and would be cut to 28.
    return static_cast<std::int32_t>(std::nearbyint(std::min(level, 1.0) * kFullVolume));
}

double LevelOfVolume(std::int32_t volume)
{
    return static_cast<double>(volume) / kFullVolume;
}

// Tries the pixels from the left with VolumeAt itself, so the answer agrees with that function's
// rounding; if no pixel reaches the volume, the result is the slider's width.
int SliderPointFor(std::int32_t volume, int sliderWidth)
{
    for (int x = 0; x < sliderWidth; ++x) {
        if (VolumeAt(x, sliderWidth) >= volume)
            return x;
    }
    return std::max(sliderWidth, 0);
}

} // namespace brelisko
