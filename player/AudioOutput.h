// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// Where a stream's decoded audio goes: an SDL audio device opened in the
// stream's own format (SDL converts when the hardware wants another), or,
// when no device can be opened, a silent clock that takes the audio at the
// pace it would play. Either way the audio is pulled through one callback,
// on the device's thread or the clock's; neither touches Qt. Devices are
// opened and closed under one lock for the whole process. Owned by its
// stream; created on the stream's decoder thread or the UI thread, and
// destroyed with the stream.

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace brelisko {

class AudioOutput {
public:
    // Fills `bytes` bytes at `out`; called on the output's own thread.
    using Pull = std::function<void(std::uint8_t* out, int bytes)>;

    // Opens the default device for 16-bit samples at `rate` with `channels`.
    AudioOutput(int rate, int channels, Pull pull);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    void Start();
    void Pause();
    bool HasDevice() const { return device_ != 0; }

private:
    static void DeviceCallback(void* self, Uint8* stream, int length);
    void RunClock();

    Pull pull_;
    int bytesPerSecond_;
    int frameBytes_;
    SDL_AudioDeviceID device_ = 0;
    std::atomic<bool> running_{false};
    std::atomic<bool> quit_{false};
    std::thread clock_;
};

// Starts SDL's audio once per process; false when there is no audio at all
// (streams then play silently).
bool StartAudioSubsystem();
void StopAudioSubsystem();
// Frees what SDL keeps for the calling thread (its error text, say), which
// SDL frees by itself only for threads it made; a thread of ours that
// opened or closed a device calls it as it ends.
void EndAudioThread();

} // namespace brelisko
