// SPDX-License-Identifier: GPL-3.0-or-later

// The preview stream's MP3 decoding on any bytes, fed as a download hands
// them over: in chunks, with or without the file's size (which a host may
// give wrong), and a seek part of the way through. What comes out holds
// together: a format libmpg123 can play, samples in whole frames of it, a
// length estimate that is the sample count in bytes or none, and a seek
// point inside the file.

#include "Mp3Decoder.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what, unsigned long long value)
{
    std::fprintf(stderr, "%s: %llu\n", what, value);
    std::abort();
}

class Run {
public:
    explicit Run(brelisko::Mp3Decoder& decoder) : decoder_(decoder) { }

    void Decode()
    {
        decoder_.DecodeFed(
            [this](brelisko::Mp3Decoder::Format format) {
                constexpr std::array<int, 9> kRates
                    = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
                if (std::find(kRates.begin(), kRates.end(), format.rate) == kRates.end())
                    Fail("a sample rate libmpg123 does not give",
                        static_cast<unsigned long long>(format.rate));
                if (format.channels != 1 && format.channels != 2)
                    Fail("a channel count that is not mono or stereo",
                        static_cast<unsigned long long>(format.channels));
                frameBytes_ = static_cast<std::uint64_t>(format.channels) * 2;
            },
            [this](const std::uint8_t* pcm, std::size_t bytes) {
                if (frameBytes_ == 0)
                    Fail("samples before any format", bytes);
                if (bytes % frameBytes_ != 0)
                    Fail("samples that are not whole frames", bytes);
                // Every byte given is read, as the queue copies it.
                copy_.assign(pcm, pcm + bytes);
                if (decoded_ + bytes < decoded_)
                    Fail("a decoded position past any number", decoded_);
                decoded_ += bytes;
            });
        CheckLength();
    }

    // The estimate in bytes is the estimate in samples times the frame's
    // bytes, or none when that does not fit.
    void CheckLength()
    {
        if (frameBytes_ == 0)
            return;
        const std::optional<std::uint64_t> samples = decoder_.EstimatedLength(1);
        const std::optional<std::uint64_t> bytes = decoder_.EstimatedLength(frameBytes_);
        const bool fits = samples && *samples <= UINT64_MAX / frameBytes_;
        if (fits != bytes.has_value())
            Fail("a length in bytes that does not follow the one in samples", samples.value_or(0));
        if (bytes && *bytes != *samples * frameBytes_)
            Fail("a length estimate past any number", *samples);
        estimate_ = bytes.value_or(0);
    }

    std::uint64_t FrameBytes() const { return frameBytes_; }
    // What the stream takes for its length until the end is decoded.
    std::uint64_t Length() const { return std::max(estimate_, decoded_ + 1); }
    void SeekedTo(std::uint64_t decoded) { decoded_ = decoded; }

private:
    brelisko::Mp3Decoder& decoder_;
    std::uint64_t frameBytes_ = 0;
    std::uint64_t decoded_ = 0;
    std::uint64_t estimate_ = 0;
    std::vector<std::uint8_t> copy_;
};

std::uint64_t Read64(const std::uint8_t* data)
{
    std::uint64_t value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The last byte picks how the bytes come; the rest is the file. The
    // stream feeds at least a kilobyte at a time, but for the file's end.
    const std::uint8_t how = data[size - 1];
    constexpr std::array<std::size_t, 4> kChunks = {16 * 1024, 4096, 1500, 1024};
    const std::size_t chunk = kChunks[how & 3];
    std::optional<std::uint64_t> fileSize;
    if ((how >> 2 & 3) == 1)
        fileSize = size;
    else if ((how >> 2 & 3) == 2 && size >= 8) // a Content-Length of 63 bits
        fileSize = Read64(data + size - 8) >> 1;
    const unsigned seekTwelfth = how >> 4; // 0: none
    const std::uint64_t seekFraction = size >= 16 ? Read64(data + size - 16) : size;

    brelisko::Mp3Decoder decoder;
    if (!decoder.Usable())
        return 0;
    if (fileSize)
        decoder.SetFileSize(*fileSize);
    Run run(decoder);
    bool seeked = seekTwelfth == 0;
    std::uint64_t at = 0;
    while (at < size) {
        const std::size_t fed = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - at));
        decoder.Feed(data + at, fed);
        at += fed;
        run.Decode();
        if (!seeked && run.FrameBytes() != 0 && at * 12 >= size * seekTwelfth) {
            seeked = true;
            const std::uint64_t length = run.Length();
            const std::uint64_t wanted = seekFraction % length;
            const auto point = decoder.Seek(wanted, run.FrameBytes(), fileSize);
            if (!point)
                continue;
            if (fileSize && point->inputOffset >= *fileSize)
                Fail("a seek into bytes past the file's end", point->inputOffset);
            if (point->decoded > wanted)
                Fail("a seek past the position asked for", point->decoded);
            if (point->decoded % run.FrameBytes() != 0)
                Fail("a seek to a part of a frame", point->decoded);
            run.SeekedTo(point->decoded);
            at = point->inputOffset;
        }
    }
    return 0;
}
