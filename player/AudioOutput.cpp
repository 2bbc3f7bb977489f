// SPDX-License-Identifier: GPL-3.0-or-later

#include "AudioOutput.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace brelisko {
namespace {

// Samples per device buffer: the most whole powers of two that stay within
// three quarters of a second. Every buffer wakes the device's thread once,
// and each wake-up costs about a quarter of what decoding a second of audio
// does; a pause, a seek or a new volume takes effect with the next buffer,
// which is still quick enough for a preview.
Uint16 DeviceSamples(int rate)
{
    Uint16 samples = 1024;
    while (samples < 32768 && samples * 2 * 4 <= rate * 3)
        samples = static_cast<Uint16>(samples * 2);
    return samples;
}

// The silent clock takes a tenth of a second's audio at a time.
constexpr auto kClockTick = std::chrono::milliseconds(100);

// SDL does not promise that devices may be opened and closed from several
// threads at once, and two streams do that at nearly the same moment when
// one track is stopped and the next played: a stream opens its device on
// its decoder's thread and closes it wherever it is released.
std::mutex& DeviceLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace

bool StartAudioSubsystem()
{
    const std::lock_guard lock(DeviceLock());
    // SDL's audio brings its event queue, which would take SIGINT and SIGTERM
    // for a quit event that nobody reads: the program would no longer end
    // when told to.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

void StopAudioSubsystem()
{
    const std::lock_guard lock(DeviceLock());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void EndAudioThread()
{
    SDL_TLSCleanup();
}

AudioOutput::AudioOutput(int rate, int channels, Pull pull)
    : pull_(std::move(pull)), bytesPerSecond_(rate * channels * 2), frameBytes_(channels * 2)
{
    SDL_AudioSpec wanted{};
    wanted.freq = rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = DeviceSamples(rate);
    wanted.callback = &AudioOutput::DeviceCallback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    {
        const std::lock_guard lock(DeviceLock());
        if (SDL_WasInit(SDL_INIT_AUDIO) != 0)
            device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    }
    if (device_ == 0)
        clock_ = std::thread([this] { RunClock(); });
}

AudioOutput::~AudioOutput()
{
    if (device_ != 0) {
        // Waits for the device's callback to return; the callback never
        // takes this lock, so it cannot wait for us.
        const std::lock_guard lock(DeviceLock());
        SDL_CloseAudioDevice(device_);
    }
    quit_ = true;
    if (clock_.joinable())
        clock_.join();
}

void AudioOutput::Start()
{
    running_ = true;
    if (device_ != 0)
        SDL_PauseAudioDevice(device_, 0);
}

void AudioOutput::Pause()
{
    running_ = false;
    if (device_ != 0)
        SDL_PauseAudioDevice(device_, 1);
}

void AudioOutput::DeviceCallback(void* self, Uint8* stream, int length)
{
    static_cast<AudioOutput*>(self)->pull_(stream, length);
}

void AudioOutput::RunClock()
{
    using Clock = std::chrono::steady_clock;
    std::vector<std::uint8_t> discard;
    auto last = Clock::now();
    double owed = 0;
    while (!quit_) {
        std::this_thread::sleep_for(kClockTick);
        const auto now = Clock::now();
        const double seconds = std::chrono::duration<double>(now - last).count();
        last = now;
        if (!running_)
            continue;
        // Whole sample frames only, so that the position stays on a frame.
        owed += seconds * bytesPerSecond_;
        const int bytes = static_cast<int>(owed) / frameBytes_ * frameBytes_;
        if (bytes <= 0)
            continue;
        owed -= bytes;
        discard.resize(static_cast<std::size_t>(bytes));
        pull_(discard.data(), bytes);
    }
}

} // namespace brelisko
