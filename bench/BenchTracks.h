// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The tracks the task list benchmarks queue: "Track - N.mp3" for the N-th
// URL.

#include "Tasks.h"

#include <string>
#include <vector>

namespace brelisko {

inline std::vector<QueuedTrack> BenchTracks(const std::vector<std::string>& urls)
{
    std::vector<QueuedTrack> tracks;
    for (std::size_t i = 0; i < urls.size(); ++i) {
        QueuedTrack track;
        track.performer = "Track";
        track.title = std::to_string(i);
        track.url = urls[i];
        tracks.push_back(std::move(track));
    }
    return tracks;
}

} // namespace brelisko
