// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What a remote control of the player (the keyboard's media keys, the
// desktop's sound menu) asks and reads, in the player panel's own terms:
// which click of the panel a command stands for, the playback status of the
// panel's three states, and the conversions between the remote's
// microseconds and 0.0 to 1.0 volume and the panel's milliseconds, bar
// pixels and slider pixels. Plain functions; UI thread.

#include "PlayerPanelLogic.h"

#include <cstdint>
#include <optional>

namespace brelisko {

enum class RemoteCommand { Play, Pause, PlayPause, Stop, Next, Previous };

// The panel's controls a remote command can click.
enum class PanelClick { None, Play, Pause, Stop, Next, Previous };

// The click a command stands for in the panel's present state. Only what
// the panel shows and enables can be clicked: the play picture while no
// track plays, the pause picture while one does, the stop button, next and
// previous while one is open. The click itself then decides (play with no row selected does
// nothing, whether it opens or resumes).
PanelClick ClickFor(RemoteCommand command, const PlayerState& state);

enum class PlaybackStatus { Playing, Paused, Stopped };

PlaybackStatus StatusOf(const PlayerState& state);
// "Playing", "Paused" or "Stopped".
const char* StatusName(PlaybackStatus status);

constexpr std::int64_t kMicrosecondsPerMs = 1000;

// Where a seek by `offsetUs` from `positionMs` goes, in milliseconds: never
// before the start. None for a seek to the end or past it, which is
// ignored: the stream refuses such a position, and there is no next track
// to go on with.
std::optional<std::int64_t> SeekTargetMs(
    std::int64_t positionMs, std::int64_t offsetUs, std::int64_t lengthMs);
// Where a jump to `positionUs` goes; none for a position outside the track
// or at its end, which is ignored as well.
std::optional<std::int64_t> PositionTargetMs(std::int64_t positionUs, std::int64_t lengthMs);
// The point of a bar `barWidth` pixels wide that shows `ms` of a track
// `lengthMs` long: the nearest pixel.
int BarPointFor(std::int64_t ms, std::int64_t lengthMs, int barWidth);
// The milliseconds a seek to `seekTarget` bytes of a stream `lengthBytes`
// and `lengthMs` long reaches.
std::int64_t SeekedMs(std::int64_t seekTarget, std::uint64_t lengthBytes, std::int64_t lengthMs);

// The panel's volume (0 to 100) for a remote's level (0.0 to 1.0; beyond
// either end, that end), and back.
std::int32_t VolumeOfLevel(double level);
double LevelOfVolume(std::int32_t volume);
// The point of a slider `sliderWidth` pixels wide that a press lands on to
// set `volume`: the first that gives it (VolumeAt).
int SliderPointFor(std::int32_t volume, int sliderWidth);

} // namespace brelisko
