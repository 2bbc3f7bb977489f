// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A long MP3 that never exists on disk: the audio frames of one demo file
// (its Info frame left out, which would give the length of one copy)
// played over and over until the asked length is reached. MP3 frames
// concatenate, and a LAME file's first frame takes nothing from the frames
// before it, so the copies decode as one stream. Any byte range is computed
// on the fly, so a ten-hour file costs no more memory than its one copy.
// Made by the demo site for each request; it only reads the file's bytes,
// which the site keeps mapped for its whole run. Any thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brelisko::demosite {

class LongAudio {
public:
    // At least `seconds` of audio out of `mp3`'s frames, in whole copies.
    // Throws std::invalid_argument when `mp3` holds no MPEG-1 Layer III
    // audio frame.
    LongAudio(std::string_view mp3, std::uint64_t seconds);

    std::uint64_t Size() const { return copies_ * frames_.size(); }
    // Of the whole, in samples per channel, and in the file's sample rate.
    std::uint64_t Samples() const { return copies_ * samplesPerCopy_; }
    int SampleRate() const { return sampleRate_; }

    // The bytes from `offset` up to `length` of them, cut at the end of the
    // copy they lie in; empty at or past the end.
    std::string_view Piece(std::uint64_t offset, std::size_t length) const;

private:
    // One copy: the file's audio frames, from the first one after any
    // Info frame to the last whole frame.
    std::string_view frames_;
    std::uint64_t samplesPerCopy_ = 0;
    std::uint64_t copies_ = 0;
    int sampleRate_ = 0;
};

} // namespace brelisko::demosite
