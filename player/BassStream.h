#pragma once

// TBassStream: the player's one contact with audio. It keeps the handle of
// the current stream and passes each operation to the audio engine with
// the arguments the player relies on; no answer of the engine is checked.
// Created by the main window at start-up (which starts the audio output)
// and kept for the whole run; UI thread.

#include "StreamEngine.h"

#include <cstdint>
#include <string>

namespace brelisko {

class TBassStream {
public:
    TBassStream() = default;
    ~TBassStream();
    TBassStream(const TBassStream&) = delete;
    TBassStream& operator=(const TBassStream&) = delete;

    // The handle of the stream opened last; 0 before the first. Opening
    // replaces it, releasing keeps it, so later calls reach a released
    // stream and get the engine's error answers.
    std::uint32_t StreamHandle = 0;

    // The URL in Windows-1251, as stored. Returns at once.
    void OpenUrl(const std::string& url);
    void PlayStream();
    void PauseStream();
    void StopStream();
    void FreeStream();
    // 0 (silent) to 100 (full), passed on unchanged.
    void SetVolume(std::int32_t v);
    void SetPosition(std::int32_t bytes);

    // Bytes of decoded audio; the error value (all bits set) without a
    // stream.
    std::uint64_t GetLength() const;
    std::uint64_t GetPosition() const;
    // Whole seconds times 1000: the length rounded half to even, the
    // position truncated.
    std::int32_t GetLengthMs() const;
    std::int32_t GetPositionMs() const;
    // Bytes of the MP3 file.
    std::uint64_t GetDownloadedBytes() const;
    std::uint64_t GetFileSize() const;
    // Average kbit/s over the whole file; 0 while the length is 0 seconds.
    std::int32_t GetBitrate() const;

    StreamEngine& Engine() { return engine_; }

private:
    StreamEngine engine_;
};

// The bit rate of `fileSize` bytes over `seconds`: size / (125 * seconds)
// + 0.5, rounded half to even.
std::int32_t BitrateOf(std::uint64_t fileSize, float seconds);

} // namespace brelisko
