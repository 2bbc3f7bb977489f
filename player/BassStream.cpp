// SPDX-License-Identifier: GPL-3.0-or-later

#include "BassStream.h"

#include <cmath>
#include <limits>

namespace brelisko {

// Forwards each call to the engine with the one handle in StreamHandle, so a stream has to be
// opened before it can be played, moved or measured. OpenUrl frees nothing itself, so a caller
// that switches streams frees the open one first. Byte figures come straight from the engine;
// times and the bit rate are worked out from them anew on each call.
TBassStream::~TBassStream()
{
    engine_.Free(StreamHandle);
}

void TBassStream::OpenUrl(const std::string& url)
{
    StreamHandle = engine_.CreateUrlStream(url);
}

void TBassStream::PlayStream()
{
    engine_.Play(StreamHandle, false);
}

void TBassStream::PauseStream()
{
    engine_.Pause(StreamHandle);
}

void TBassStream::StopStream()
{
    engine_.Stop(StreamHandle);
}

void TBassStream::FreeStream()
{
    engine_.Free(StreamHandle);
}

void TBassStream::SetVolume(std::int32_t v)
{
    engine_.SetVolume(StreamHandle, v);
}

void TBassStream::SetPosition(std::int64_t bytes)
{
    // A negative position becomes one far past the end, which the engine
    // refuses.
    engine_.SetPosition(StreamHandle, static_cast<std::uint64_t>(bytes));
}

std::uint64_t TBassStream::GetLength() const
{
    return engine_.Length(StreamHandle);
}

std::uint64_t TBassStream::GetPosition() const
{
    return engine_.Position(StreamHandle);
}

std::int64_t TBassStream::GetLengthMs() const
{
    const double seconds = engine_.BytesToSeconds(StreamHandle, GetLength());
    // Rounding comes before the scaling, so the result is a multiple of 1000: 2.5 s gives 2000 and
    // 3.5 s gives 4000.
    return static_cast<std::int64_t>(std::nearbyint(seconds)) * 1000;
}

std::int64_t TBassStream::GetPositionMs() const
{
    const double seconds = engine_.BytesToSeconds(StreamHandle, GetPosition());
    // Cut, not rounded, so the position never runs ahead: 3.9 s gives 3000.
    return static_cast<std::int64_t>(std::trunc(seconds)) * 1000;
}

std::uint64_t TBassStream::GetDownloadedBytes() const
{
    return engine_.FilePosition(StreamHandle, StreamEngine::FilePosition::Downloaded);
}

std::uint64_t TBassStream::GetFileSize() const
{
    return engine_.FilePosition(StreamHandle, StreamEngine::FilePosition::End);
}

std::int32_t TBassStream::GetBitrate() const
{
    std::uint64_t length = GetLength();
    // The error value has all bits set, which reads as negative when signed; it counts as no
    // length here.
    if (static_cast<std::int64_t>(length) < 0)
        length = 0;
    const auto seconds = static_cast<float>(engine_.BytesToSeconds(StreamHandle, length));
    return BitrateOf(GetFileSize(), seconds);
}

std::int32_t BitrateOf(std::uint64_t fileSize, float seconds)
{
    // The negated test catches NaN as well as zero and negative lengths.
    if (!(seconds > 0))
        return 0;
    // One kbit/s is 125 bytes a second: 4,800,000 bytes over 200 s make 192, then 192.5 with the
    // half added, which rounds to the even 192.
    const double bitrate = std::nearbyint(static_cast<double>(fileSize) / (125.0 * seconds) + 0.5);
    // A length guessed from the first few bytes gives no rate worth showing.
    if (!(bitrate <= std::numeric_limits<std::int32_t>::max()))
        return 0;
    return static_cast<std::int32_t>(bitrate);
}

} // namespace brelisko
