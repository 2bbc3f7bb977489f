// SPDX-License-Identifier: GPL-3.0-or-later

#include "LongAudio.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

namespace brelisko::demosite {
namespace {

// Lays the audio frames of one MP3 end to end as many whole copies, addressed by byte offset
// without building them. The constructor walks the file with ReadHeader, where each frame's size
// gives the place of the next, and so finds the bytes of one copy and the number of copies. Piece
// then maps an offset in the whole back onto that one copy. Both work on views, so the caller's
// bytes must outlive the object and its pieces.
constexpr int kSamplesPerFrame = 1152; // MPEG-1 Layer III

struct FrameHeader {
    std::size_t size;
    int sampleRate;
};

// The MPEG-1 Layer III frame whose header starts `mp3`, if one does: the
// only kind the demo site encodes.
std::optional<FrameHeader> ReadHeader(std::string_view mp3)
{
    static constexpr std::array<int, 15> kKbps
        = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr std::array<int, 3> kRates = {44100, 48000, 32000};
    if (mp3.size() < 4)
        return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(mp3[i]); };
    // Sync, MPEG-1 and Layer III.
    if (byte(0) != 0xFF || (byte(1) & 0xFE) != 0xFA)
        return std::nullopt;
    const unsigned bitrate = byte(2) >> 4;
    const unsigned rate = (byte(2) >> 2) & 3;
    // Index 0 means free format and has no size to compute; 15 and rate 3 lie outside the tables.
    if (bitrate == 0 || bitrate >= kKbps.size() || rate >= kRates.size())
        return std::nullopt;
    const std::size_t padding = (byte(2) >> 1) & 1;
    // 128 kbit/s at 44100 Hz gives 18432000 / 44100 = 417 bytes, or 418 with padding.
    const auto size = static_cast<std::size_t>(144'000 * kKbps[bitrate] / kRates[rate]) + padding;
    // A frame cut short ends the walk, so a copy never ends inside a frame.
    if (size > mp3.size())
        return std::nullopt;
    return FrameHeader{size, kRates[rate]};
}

} // namespace

LongAudio::LongAudio(std::string_view mp3, std::uint64_t seconds)
{
    std::size_t at = 0;
    std::size_t first = 0;
    std::uint64_t frames = 0;
    while (const auto header = ReadHeader(mp3.substr(at))) {
        const std::string_view frame = mp3.substr(at, header->size);
        const bool info = frames == 0
            && (frame.find("Info") != std::string_view::npos || frame.find("Xing") != std::string_view::npos);
        if (info) {
            first = at + header->size;
        } else {
            ++frames;
            sampleRate_ = header->sampleRate;
        }
        at += header->size;
    }
    if (frames == 0)
        throw std::invalid_argument("no MPEG-1 Layer III audio frame");
    frames_ = mp3.substr(first, at - first);
    samplesPerCopy_ = frames * kSamplesPerFrame;
    const std::uint64_t wanted = seconds * static_cast<std::uint64_t>(sampleRate_);
    // Rounds up: 441000 samples wanted from copies of 115200 make 4 copies. Zero seconds still
    // give one.
    copies_ = std::max<std::uint64_t>((wanted + samplesPerCopy_ - 1) / samplesPerCopy_, 1);
}

std::string_view LongAudio::Piece(std::uint64_t offset, std::size_t length) const
{
    if (offset >= Size())
        return {};
    // With 3 copies of 1000 bytes, offset 2900 and length 500 yield the last 100 bytes; the caller
    // asks again for more.
    const auto within = static_cast<std::size_t>(offset % frames_.size());
    return frames_.substr(within, std::min(length, frames_.size() - within));
}

} // namespace brelisko::demosite
