// SPDX-License-Identifier: GPL-3.0-or-later

#include "StreamEngine.h"

#include "AudioOutput.h"
#include "UrlStream.h"

#include <algorithm>
#include <chrono>

namespace brelisko {

// Hands out numbers for streams and routes each operation to the UrlStream behind the number.
// CreateUrlStream puts a stream into streams_, and Free moves it to a background task whose future
// is kept in released_. Live and Figures are the gate for the other operations: a number that is
// not in the map, or whose stream is dead, turns commands into no-ops and queries into their error
// value. The audio subsystem starts before the first stream and stops after the last is gone.
StreamEngine::StreamEngine() : audio_(StartAudioSubsystem())
{
}

StreamEngine::~StreamEngine()
{
    // Both clears block: a stream's destructor joins its threads, and a future from std::async
    // waits for its task. So no output is left when the subsystem stops.
    streams_.clear();
    released_.clear();
    if (audio_)
        StopAudioSubsystem();
}

std::uint32_t StreamEngine::CreateUrlStream(const std::string& url)
{
    if (url.empty())
        return 0;
    const std::uint32_t handle = nextHandle_++;
    // After 4294967295 the counter wraps to 0, which stands for no stream and is skipped.
    if (nextHandle_ == 0)
        nextHandle_ = 1;
    streams_[handle] = std::make_unique<UrlStream>(url, options_);
    return handle;
}

bool StreamEngine::PlaysOnDevice(std::uint32_t handle) const
{
    UrlStream* stream = Live(handle);
    return stream != nullptr && stream->PlaysOnDevice();
}

void StreamEngine::Free(std::uint32_t handle)
{
    std::erase_if(released_, [](const std::future<void>& done) {
        return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    // Looked up directly rather than through Live, so that a stream whose URL failed to open is
    // released as well.
    const auto found = streams_.find(handle);
    if (found == streams_.end())
        return;
    // Destruction joins the stream's threads, which could hold up the caller, so it runs
    // elsewhere; the pause silences the stream meanwhile.
    found->second->Pause();
    released_.push_back(
        std::async(std::launch::async, [stream = std::move(found->second)]() mutable { stream.reset(); }));
    streams_.erase(found);
}

UrlStream* StreamEngine::Live(std::uint32_t handle) const
{
    return Figures(handle) ? streams_.at(handle).get() : nullptr;
}

void StreamEngine::Play(std::uint32_t handle, bool restart)
{
    if (UrlStream* stream = Live(handle)) {
        // Set before Play: PullAudio gives silence while a seek is pending, so the old position is
        // not heard.
        if (restart)
            stream->SetPosition(0);
        stream->Play();
    }
}

void StreamEngine::Pause(std::uint32_t handle)
{
    if (UrlStream* stream = Live(handle))
        stream->Pause();
}

void StreamEngine::Stop(std::uint32_t handle)
{
    if (UrlStream* stream = Live(handle))
        stream->Stop();
}

void StreamEngine::SetVolume(std::uint32_t handle, int volume)
{
    if (UrlStream* stream = Live(handle))
        stream->SetVolume(volume);
}

void StreamEngine::SetPosition(std::uint32_t handle, std::uint64_t bytes)
{
    if (UrlStream* stream = Live(handle))
        stream->SetPosition(bytes);
}

std::optional<UrlStream::Figures> StreamEngine::Figures(std::uint32_t handle) const
{
    const auto found = streams_.find(handle);
    if (found == streams_.end())
        return std::nullopt;
    UrlStream::Figures figures = found->second->Read();
    if (figures.dead)
        return std::nullopt;
    return figures;
}

std::uint64_t StreamEngine::Length(std::uint32_t handle) const
{
    const auto figures = Figures(handle);
    return figures ? figures->length : kNoLength;
}

std::uint64_t StreamEngine::Position(std::uint32_t handle) const
{
    const auto figures = Figures(handle);
    return figures ? figures->position : kNoLength;
}

double StreamEngine::BytesToSeconds(std::uint32_t handle, std::uint64_t bytes) const
{
    const auto figures = Figures(handle);
    if (!figures)
        return kNoSeconds;
    // The rate is 0 until the decoder knows the format. At 44100 Hz stereo it is 176400, so 352800
    // bytes are 2.0 seconds.
    return figures->bytesPerSecond == 0 ? 0.0 : static_cast<double>(bytes) / figures->bytesPerSecond;
}

std::uint64_t StreamEngine::FilePosition(std::uint32_t handle, enum FilePosition mode) const
{
    const auto figures = Figures(handle);
    if (!figures)
        return kNoFilePosition;
    return mode == FilePosition::Downloaded ? figures->downloaded : figures->fileSize;
}

std::optional<double> StreamEngine::DecodedSeconds(std::uint32_t handle) const
{
    const auto figures = Figures(handle);
    if (!figures || figures->bytesPerSecond == 0)
        return std::nullopt;
    return static_cast<double>(figures->decoded) / figures->bytesPerSecond;
}

std::optional<double> StreamEngine::FirstAudioDelayMs(std::uint32_t handle) const
{
    const UrlStream* stream = Live(handle);
    if (!stream)
        return std::nullopt;
    const auto delay = stream->FirstAudioDelay();
    if (!delay)
        return std::nullopt;
    return std::chrono::duration<double, std::milli>(*delay).count();
}

} // namespace brelisko
