// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The program's audio engine: it plays MP3 streams from their URLs and
// answers for them by handle, as the stream wrapper expects of an audio
// library. A handle that names no stream (0, a released stream, a URL that
// could not be opened) answers every query with the same error value, so a
// stream's position then equals its length and its download its size.
// Owned by the stream wrapper; its operations are called on the UI thread
// and never wait for the network. A released stream is paused at once and
// destroyed on a worker thread; the engine's destruction waits for all of
// them.

#include "UrlStream.h"

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brelisko {

class StreamEngine {
public:
    static constexpr std::uint64_t kNoLength = UINT64_MAX;
    static constexpr std::uint64_t kNoFilePosition = UINT64_MAX;
    static constexpr double kNoSeconds = -1;
    enum class FilePosition { Downloaded = 1, End = 2 };

    // Starts the audio subsystem; without a sound device streams play
    // silently and still report their figures.
    StreamEngine();
    ~StreamEngine();
    StreamEngine(const StreamEngine&) = delete;
    StreamEngine& operator=(const StreamEngine&) = delete;

    // Returns at once with a new handle; the download starts in the
    // background.
    std::uint32_t CreateUrlStream(const std::string& url);
    void Free(std::uint32_t handle);
    // Starts a new stream or resumes a paused one; `restart` goes back to
    // its beginning.
    void Play(std::uint32_t handle, bool restart);
    void Pause(std::uint32_t handle);
    void Stop(std::uint32_t handle);
    // `volume` on the scale 0 to 100; other values are clamped.
    void SetVolume(std::uint32_t handle, int volume);
    void SetPosition(std::uint32_t handle, std::uint64_t bytes);

    std::uint64_t Length(std::uint32_t handle) const;
    std::uint64_t Position(std::uint32_t handle) const;
    double BytesToSeconds(std::uint32_t handle, std::uint64_t bytes) const;
    std::uint64_t FilePosition(std::uint32_t handle, FilePosition mode) const;

    // Seconds of audio decoded so far, ahead of the position by what waits
    // for the output; nothing without a live stream. For measuring the
    // decoder's work.
    std::optional<double> DecodedSeconds(std::uint32_t handle) const;
    // The delay from the first Play to the first samples the output took.
    std::optional<double> FirstAudioDelayMs(std::uint32_t handle) const;
    bool HasAudio() const { return audio_; }
    // Whether the stream plays on a sound device rather than silently.
    bool PlaysOnDevice(std::uint32_t handle) const;

    // For the streams created from now on.
    void SetOptions(const StreamOptions& options) { options_ = options; }

private:
    // The stream of a handle when it lives and its URL opened.
    UrlStream* Live(std::uint32_t handle) const;
    // Its figures, read once, under the same condition.
    std::optional<UrlStream::Figures> Figures(std::uint32_t handle) const;

    bool audio_ = false;
    StreamOptions options_;
    std::uint32_t nextHandle_ = 1;
    std::unordered_map<std::uint32_t, std::unique_ptr<UrlStream>> streams_;
    // Released streams wind down here, off the UI thread: a download may
    // take a moment to notice.
    std::vector<std::future<void>> released_;
};

} // namespace brelisko
