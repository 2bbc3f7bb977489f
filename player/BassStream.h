// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// TBassStream: the player's one contact with audio. It keeps the handle of
// the current stream and passes each operation to the audio engine with
// the arguments the player relies on; no answer of the engine is checked.
// Created by the main window at start-up (which starts the audio output)
// and kept for the whole run; destroyed with the main window's state, which
// silences and releases the stream and waits for every released one to wind
// down. UI thread.

#include "PreviewStream.h"
#include "StreamEngine.h"

#include <cstdint>
#include <string>

namespace brelisko {

class TBassStream final : public PreviewStream {
public:
    TBassStream() = default;
    // Releases the stream opened last; streams released before are gone
    // already.
    ~TBassStream() override;
    TBassStream(const TBassStream&) = delete;
    TBassStream& operator=(const TBassStream&) = delete;

    // The handle of the stream opened last; 0 before the first. Opening
    // replaces it, releasing keeps it, so later calls reach a released
    // stream and get the engine's error answers.
    std::uint32_t StreamHandle = 0;

    // The URL in Windows-1251, as stored. Returns at once.
    void OpenUrl(const std::string& url) override;
    void PlayStream() override;
    void PauseStream() override;
    void StopStream() override;
    void FreeStream() override;
    // 0 (silent) to 100 (full), passed on unchanged.
    void SetVolume(std::int32_t v) override;
    void SetPosition(std::int64_t bytes) override;

    // Bytes of decoded audio; the error value (all bits set) without a
    // stream.
    std::uint64_t GetLength() const override;
    std::uint64_t GetPosition() const override;
    // Whole seconds times 1000: the length rounded half to even, the
    // position truncated.
    std::int64_t GetLengthMs() const override;
    std::int64_t GetPositionMs() const override;
    // Bytes of the MP3 file; the error value without a stream.
    std::uint64_t GetDownloadedBytes() const override;
    std::uint64_t GetFileSize() const override;
    // Average kbit/s over the whole file; 0 while the length is 0 seconds.
    std::int32_t GetBitrate() const override;

    StreamEngine& Engine() { return engine_; }

private:
    StreamEngine engine_;
};

// The bit rate of `fileSize` bytes over `seconds`: size / (125 * seconds)
// + 0.5, rounded half to even.
std::int32_t BitrateOf(std::uint64_t fileSize, float seconds);

} // namespace brelisko
