// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// One MP3 played straight from its URL while it downloads. Three threads
// work for it: the download (libcurl) appends the file's bytes, the decoder
// (libmpg123, feed mode) turns them into 16-bit samples in the file's own
// rate and channels, and the audio output plays them. They and the UI
// thread meet in one locked state; none of them touches Qt. The file is
// kept whole up to 64 MiB, beyond that only a window around what plays. A
// connection that breaks after audio arrived is taken up again from the
// byte where it stopped: after half a second, then after twice as long each
// time no data came (at most five seconds), until data comes again or the
// stream has gone without data for its reconnect limit; meanwhile the audio
// already here plays on. A ranged answer counts only when it starts at the
// byte asked for, and a 200 is the whole file from its first byte; a body is
// cut where its answer said it ends, and input in which no audio is found
// for 16 MiB ends the file there, so memory and work stay bounded whatever a
// host sends. Only http and https URLs are opened, redirects included.
// Created by the stream engine on the UI thread; destroyed
// on one of the engine's worker threads once released, or on the UI thread
// with the engine.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brelisko {

class AudioOutput;

struct StreamOptions {
    // How long a broken stream keeps trying to reconnect without receiving
    // anything before it ends where its data ends.
    std::chrono::milliseconds reconnectLimit{30'000};
};

class UrlStream {
public:
    // Starts downloading at once; returns without waiting for the peer.
    // Throws UnsupportedUrl, before any connection, for a URL that is not
    // http or https.
    explicit UrlStream(std::string url, StreamOptions options = {});
    ~UrlStream();
    UrlStream(const UrlStream&) = delete;
    UrlStream& operator=(const UrlStream&) = delete;

    void Play();
    void Pause();
    void Stop();
    // 0 (silent) to 100 (full); other values are clamped.
    void SetVolume(int volume);
    // A byte position of the decoded audio; playback goes on from there as
    // soon as the file's bytes for it are at hand.
    void SetPosition(std::uint64_t bytes);

    struct Figures {
        // The URL could not be opened: no figure has a meaning.
        bool dead = false;
        // Bytes of decoded audio: 16-bit samples at the stream's own rate.
        std::uint64_t length = 0;
        std::uint64_t position = 0;
        // Decoded so far, played or waiting to be.
        std::uint64_t decoded = 0;
        // Bytes of the MP3 file.
        std::uint64_t downloaded = 0;
        std::uint64_t fileSize = 0;
        // Of the decoded audio; 0 until the first frame is read.
        std::uint32_t bytesPerSecond = 0;
    };
    Figures Read() const;

    // From the first Play to the first decoded samples handed to the
    // output; nothing until both happened.
    std::optional<std::chrono::nanoseconds> FirstAudioDelay() const;
    // The stream plays on a sound device, not on the silent clock.
    bool PlaysOnDevice();

private:
    struct Shared;
    class Download;
    class Decoder;
    struct Reconnects;

    void RunDownload();
    bool AfterRequest(const Download& download, Reconnects& reconnects);
    void RunDecoder();
    void PullAudio(std::uint8_t* out, int bytes);
    void OpenOutput();
    // With outputMutex_ held.
    void OpenOutputLocked();

    std::string url_;
    StreamOptions options_;
    std::unique_ptr<Shared> shared_;
    // Guards output_ only; never held together with the shared state's lock
    // by a thread that calls into the audio device.
    std::mutex outputMutex_;
    std::unique_ptr<AudioOutput> output_;
    std::thread download_;
    std::thread decoder_;
};

} // namespace brelisko
