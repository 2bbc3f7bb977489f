// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// What the player panel asks of the preview stream: the stream wrapper's
// operations, behind an interface so that the panel's decisions can be
// driven by a stand-in with figures of the test's choosing. Implemented by
// TBassStream; UI thread.

#include <cstdint>
#include <string>

namespace brelisko {

class PreviewStream {
public:
    // GetLength and GetPosition without a stream to answer for: a released
    // one, or a URL that could not be opened.
    static constexpr std::uint64_t kNoLength = UINT64_MAX;

    virtual ~PreviewStream() = default;

    // The URL in Windows-1251, as stored. Returns at once.
    virtual void OpenUrl(const std::string& url) = 0;
    virtual void PlayStream() = 0;
    virtual void PauseStream() = 0;
    virtual void StopStream() = 0;
    virtual void FreeStream() = 0;
    // 0 (silent) to 100 (full).
    virtual void SetVolume(std::int32_t v) = 0;
    // Bytes of decoded audio, 64-bit: an hour of CD-quality audio is
    // 635 MB, so a long mix passes 2^31 within its first four hours. A
    // negative position is refused, as one past the end.
    virtual void SetPosition(std::int64_t bytes) = 0;

    // Bytes of decoded audio.
    virtual std::uint64_t GetLength() const = 0;
    virtual std::uint64_t GetPosition() const = 0;
    // Whole seconds times 1000.
    virtual std::int64_t GetLengthMs() const = 0;
    virtual std::int64_t GetPositionMs() const = 0;
    // Bytes of the MP3 file; kNoLength without a stream.
    virtual std::uint64_t GetDownloadedBytes() const = 0;
    virtual std::uint64_t GetFileSize() const = 0;
    virtual std::int32_t GetBitrate() const = 0;
};

} // namespace brelisko
