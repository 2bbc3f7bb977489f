// SPDX-License-Identifier: GPL-3.0-or-later

#include "UrlStream.h"

#include "AudioOutput.h"
#include "HttpAnswerHead.h"
#include "WebUrl.h"

#include <curl/curl.h>
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace brelisko {
namespace {

using Clock = std::chrono::steady_clock;

// The whole file stays in memory up to this size; a larger one keeps only
// this much: what plays now and what comes next.
constexpr std::uint64_t kFileWindow = 64ull << 20;
// How far a larger file's download may run ahead of the decoder. What lies
// behind the decoder is dropped in one go once the window is full, so a
// byte is moved at most once more, not once per block that arrives.
constexpr std::uint64_t kReadAhead = kFileWindow / 2;
// Decoded audio waiting for the output, at most about four seconds of it;
// the decoder refills it from half empty.
constexpr std::size_t kQueuedSeconds = 4;
constexpr std::size_t kQueueBeforeFormat = 384 * 1024;
constexpr std::size_t kFeedChunk = 16 * 1024;
// Input the decoder may read without finding a frame before the rest is
// taken for something other than audio. Far more than any tag an MP3 file
// starts with, so that a host that sends endless bytes of anything else
// costs a few seconds of work at most, not the whole time it sends.
constexpr std::uint64_t kMaxInputWithoutAudio = 16ull << 20;
constexpr std::size_t kDecodeChunk = 64 * 1024;
constexpr int kFullVolume = 100;
// The pause before a broken stream's first try to reconnect, doubled for
// every try that brought nothing, up to the most.
constexpr Clock::duration kFirstReconnectPause = std::chrono::milliseconds(500);
constexpr Clock::duration kMaxReconnectPause = std::chrono::seconds(5);

struct MpgDeleter {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};
struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libmpg123 and libcurl keep global state that must be set up once.
void StartLibraries()
{
    static const bool started = [] {
        mpg123_init();
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    (void)started;
}

} // namespace

// Everything the threads share, under one lock.
struct UrlStream::Shared {
    mutable std::mutex mutex;
    // The decoder waits for input, for room in the queue or for a seek;
    // the download for room in the window or for a new request.
    std::condition_variable decoderWake;
    std::condition_variable downloadWake;
    bool quit = false;

    // The file: bytes [windowStart, windowStart + window.size()).
    std::uint64_t windowStart = 0;
    std::vector<std::uint8_t> window;
    std::optional<std::uint64_t> fileSize;
    bool downloadEnded = false;
    bool everReceived = false;
    bool dead = false;
    // A new request from this file offset, wanted by a seek.
    std::optional<std::uint64_t> restartAt;
    int generation = 0;

    // The decoder's next file offset, and the decoded audio not yet played.
    std::uint64_t readOffset = 0;
    int rate = 0;
    int channels = 0;
    std::vector<std::uint8_t> queue;
    std::size_t queueHead = 0;
    std::uint64_t decodedEnd = 0;
    std::uint64_t played = 0;
    std::uint64_t estimate = 0;
    bool decodeEnded = false;
    std::optional<std::uint64_t> seekTo;

    bool playing = false;
    int volume = kFullVolume;
    std::optional<Clock::time_point> playedFirst;
    std::optional<Clock::time_point> heardFirst;

    void WakeAll()
    {
        decoderWake.notify_one();
        downloadWake.notify_one();
    }

    // Until the end is decoded the length is the decoder's estimate, and
    // always past what is decoded, so the position cannot meet it early.
    std::uint64_t Length() const { return decodeEnded ? decodedEnd : std::max(estimate, decodedEnd + 1); }

    // The rest of the file from the window's start fits into memory.
    bool KeepsWholeFile() const { return fileSize && *fileSize <= windowStart + kFileWindow; }

    std::uint64_t WindowEnd() const { return windowStart + window.size(); }
    std::size_t Queued() const { return queue.size() - queueHead; }
    std::size_t FrameBytes() const { return static_cast<std::size_t>(channels) * 2; }
    std::size_t QueueLimit() const
    {
        return rate == 0 ? kQueueBeforeFormat
                         : static_cast<std::size_t>(rate) * FrameBytes() * kQueuedSeconds;
    }
};

UrlStream::UrlStream(std::string url, StreamOptions options)
    : url_(std::move(url)), options_(options), shared_(std::make_unique<Shared>())
{
    RequireWebUrl(url_);
    StartLibraries();
    download_ = std::thread([this] { RunDownload(); });
    decoder_ = std::thread([this] { RunDecoder(); });
}

UrlStream::~UrlStream()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->quit = true;
    }
    shared_->WakeAll();
    download_.join();
    decoder_.join();
    std::lock_guard lock(outputMutex_);
    output_.reset();
}

// ---- The UI thread's side.

void UrlStream::Play()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->playing = true;
        if (!shared_->playedFirst)
            shared_->playedFirst = Clock::now();
    }
    std::lock_guard lock(outputMutex_);
    if (output_)
        output_->Start();
    else
        OpenOutputLocked();
}

void UrlStream::Pause()
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->playing = false;
    }
    std::lock_guard lock(outputMutex_);
    if (output_)
        output_->Pause();
}

void UrlStream::Stop()
{
    Pause();
}

void UrlStream::SetVolume(int volume)
{
    std::lock_guard lock(shared_->mutex);
    shared_->volume = std::clamp(volume, 0, kFullVolume);
}

void UrlStream::SetPosition(std::uint64_t bytes)
{
    {
        std::lock_guard lock(shared_->mutex);
        shared_->seekTo = bytes;
    }
    shared_->decoderWake.notify_one();
}

UrlStream::Figures UrlStream::Read() const
{
    std::lock_guard lock(shared_->mutex);
    const Shared& s = *shared_;
    Figures figures;
    figures.dead = s.dead;
    figures.length = s.Length();
    figures.position = s.played;
    figures.downloaded = s.WindowEnd();
    figures.fileSize = s.fileSize.value_or(s.downloadEnded ? s.WindowEnd() : 0);
    figures.bytesPerSecond = static_cast<std::uint32_t>(s.rate) * static_cast<std::uint32_t>(s.FrameBytes());
    return figures;
}

bool UrlStream::PlaysOnDevice()
{
    std::lock_guard lock(outputMutex_);
    return output_ && output_->HasDevice();
}

std::optional<std::chrono::nanoseconds> UrlStream::FirstAudioDelay() const
{
    std::lock_guard lock(shared_->mutex);
    if (!shared_->playedFirst || !shared_->heardFirst)
        return std::nullopt;
    return *shared_->heardFirst - *shared_->playedFirst;
}

// ---- The output's thread.

void UrlStream::PullAudio(std::uint8_t* out, int bytes)
{
    std::size_t given = 0;
    bool wakeDecoder = false;
    {
        std::lock_guard lock(shared_->mutex);
        Shared& s = *shared_;
        if (s.playing && s.seekTo == std::nullopt) {
            given = std::min(static_cast<std::size_t>(bytes), s.Queued());
            const auto* from = s.queue.data() + s.queueHead;
            if (s.volume == kFullVolume) {
                std::memcpy(out, from, given);
            } else {
                for (std::size_t i = 0; i + 1 < given; i += 2) {
                    std::int16_t sample;
                    std::memcpy(&sample, from + i, 2);
                    sample = static_cast<std::int16_t>(sample * s.volume / kFullVolume);
                    std::memcpy(out + i, &sample, 2);
                }
            }
            s.queueHead += given;
            s.played += given;
            if (given > 0 && !s.heardFirst)
                s.heardFirst = Clock::now();
            // The decoder refills from half empty, not after every buffer:
            // a second's work at once costs far less than many small ones.
            wakeDecoder
                = given > 0 && s.Queued() < s.QueueLimit() / 2 && s.Queued() + given >= s.QueueLimit() / 2;
        }
    }
    std::memset(out + given, 0, static_cast<std::size_t>(bytes) - given);
    if (wakeDecoder)
        shared_->decoderWake.notify_one();
}

void UrlStream::OpenOutput()
{
    std::lock_guard lock(outputMutex_);
    if (!output_)
        OpenOutputLocked();
}

// The device opens once the stream plays and has samples to give, and
// starts at once: its first buffer then carries sound, where a device
// opened earlier would play a whole buffer of silence first.
void UrlStream::OpenOutputLocked()
{
    int rate = 0;
    int channels = 0;
    {
        std::lock_guard state(shared_->mutex);
        if (!shared_->playing || shared_->Queued() == 0)
            return;
        rate = shared_->rate;
        channels = shared_->channels;
    }
    output_ = std::make_unique<AudioOutput>(
        rate, channels, [this](std::uint8_t* out, int bytes) { PullAudio(out, bytes); });
    output_->Start();
}

// ---- The download thread.

class UrlStream::Download {
public:
    Download(Shared& shared, std::uint64_t offset, int generation)
        : shared_(shared), offset_(offset), generation_(generation)
    {
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* download = static_cast<Download*>(self);
        download->Header(std::string_view(data, size * count));
        return download->refused ? 0 : size * count;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* self)
    {
        return static_cast<Download*>(self)->Body(reinterpret_cast<std::uint8_t*>(data), size * count)
            ? size * count
            : 0;
    }

    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<Download*>(self)->Wanted() ? 0 : 1;
    }

    bool Wanted() const
    {
        std::lock_guard lock(shared_.mutex);
        return !shared_.quit && shared_.generation == generation_;
    }

    int Status() const { return head_.Status(); }

    // A ranged answer that does not start at the byte asked for: its bytes
    // belong elsewhere, and the request ends unread.
    bool refused = false;
    // The body ran past the length its answer gave, and was cut there: the
    // answer ended as it said it would.
    bool cut = false;
    // Bytes this request added to the file.
    std::uint64_t received = 0;

private:
    // Once the headers of the final answer are in, what its body is: a 200
    // is the whole file from its first byte, whatever else it says; a 206
    // counts only for the range asked for.
    void Header(std::string_view line)
    {
        head_.Read(line);
        if (!head_.Complete() || head_.Status() / 100 != 2)
            return;
        std::optional<std::int64_t> total;
        if (head_.Status() == 206) {
            const std::optional<ContentRange> range = head_.Range();
            refused = !range || !range->first || static_cast<std::uint64_t>(*range->first) != offset_;
            if (refused)
                return;
            total = range->total;
            bodyLimit_ = range->Length();
            skip_ = 0;
        } else {
            total = head_.ContentLength();
            bodyLimit_ = total;
            skip_ = offset_;
        }
        if (total) {
            std::lock_guard lock(shared_.mutex);
            shared_.fileSize = static_cast<std::uint64_t>(*total);
        }
    }

    bool Body(const std::uint8_t* data, std::size_t size)
    {
        if (head_.Status() / 100 != 2)
            return true; // the error page of a failed answer is not audio
        if (bodyLimit_) {
            const auto room = static_cast<std::uint64_t>(*bodyLimit_) - bodySeen_;
            if (size > room) {
                size = static_cast<std::size_t>(room);
                cut = true;
            }
        }
        bodySeen_ += size;
        if (skip_ > 0) {
            const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(skip_, size));
            skip_ -= skipped;
            data += skipped;
            size -= skipped;
        }
        std::unique_lock lock(shared_.mutex);
        Shared& s = shared_;
        // A file that fits is kept whole; a larger one waits here while it
        // is far enough ahead of the decoder.
        s.downloadWake.wait(lock, [&] {
            return s.quit || s.generation != generation_ || s.KeepsWholeFile()
                || s.WindowEnd() + size - s.readOffset <= kReadAhead;
        });
        if (s.quit || s.generation != generation_)
            return false;
        // Nothing past the file's end is kept, whatever a host sends.
        if (s.fileSize && s.WindowEnd() + size > *s.fileSize) {
            size = static_cast<std::size_t>(*s.fileSize - std::min(*s.fileSize, s.WindowEnd()));
            cut = true;
        }
        if (s.window.size() + size > kFileWindow && s.readOffset > s.windowStart) {
            s.window.erase(s.window.begin(),
                s.window.begin() + static_cast<std::ptrdiff_t>(s.readOffset - s.windowStart));
            s.windowStart = s.readOffset;
        }
        // Grown by doubling, but never past the window's size.
        if (s.window.size() + size > s.window.capacity())
            s.window.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(
                s.window.size() + size, std::min<std::uint64_t>(kFileWindow, s.window.capacity() * 2))));
        s.window.insert(s.window.end(), data, data + size);
        if (size > 0)
            s.everReceived = true;
        received += size;
        lock.unlock();
        s.decoderWake.notify_one();
        return !cut;
    }

    Shared& shared_;
    std::uint64_t offset_;
    int generation_;
    HttpAnswerHead head_;
    std::uint64_t skip_ = 0;
    // The body's length as its answer gave it, and how much of it came.
    std::optional<std::int64_t> bodyLimit_;
    std::uint64_t bodySeen_ = 0;
};

void UrlStream::RunDownload()
{
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    std::uint64_t offset = 0;
    int generation = 0;
    // A broken stream's tries to reconnect: how many brought nothing in a
    // row, and when data last came.
    int emptyTries = 0;
    Clock::time_point lastData = Clock::now();
    for (;;) {
        {
            std::unique_lock lock(shared_->mutex);
            generation = ++shared_->generation;
            offset = shared_->restartAt.value_or(0);
            shared_->restartAt.reset();
            shared_->downloadEnded = false;
        }
        Download download(*shared_, offset, generation);
        CURLcode result = CURLE_FAILED_INIT;
        if (curl) {
            curl_easy_reset(curl.get());
            curl_easy_setopt(curl.get(), CURLOPT_URL, url_.c_str());
            LimitToWeb(curl.get());
            curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 15L);
            curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &Download::OnHeader);
            curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &download);
            curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Download::OnBody);
            curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &download);
            curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &Download::OnProgress);
            curl_easy_setopt(curl.get(), CURLOPT_XFERINFODATA, &download);
            // A peer that stops sending for a minute is given up.
            curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 60L);
            const std::string range = std::to_string(offset) + "-";
            if (offset > 0)
                curl_easy_setopt(curl.get(), CURLOPT_RANGE, range.c_str());
            result = curl_easy_perform(curl.get());
        }
        std::unique_lock lock(shared_->mutex);
        Shared& s = *shared_;
        if (s.quit)
            return;
        if (s.restartAt) {
            // A seek asked for another part of the file: a new start.
            emptyTries = 0;
            lastData = Clock::now();
            continue;
        }
        if (download.received > 0) {
            emptyTries = 0;
            lastData = Clock::now();
        } else {
            ++emptyTries;
        }
        const bool answered = download.Status() / 100 == 2 && !download.refused;
        const bool failed = (result != CURLE_OK && !download.cut) || !answered;
        // Once audio has arrived, a connection that broke, or a peer that
        // cannot be reached or gives something else for a while, is asked
        // again from the byte where the file stops, later each time nothing
        // came, while what arrived plays on; after the limit without data
        // the file ends where it is.
        const bool cutShort = failed || (s.fileSize && s.WindowEnd() < *s.fileSize);
        if (cutShort && s.everReceived && Clock::now() - lastData < options_.reconnectLimit) {
            const auto pause = std::min<Clock::duration>(
                kMaxReconnectPause, kFirstReconnectPause * (1 << std::min(std::max(emptyTries - 1, 0), 4)));
            s.downloadWake.wait_for(lock, pause, [&] { return s.quit || s.restartAt.has_value(); });
            if (s.quit)
                return;
            if (!s.restartAt)
                s.restartAt = s.WindowEnd();
            continue;
        }
        // Nothing ever arrived: the URL could not be opened.
        if (failed && !s.everReceived)
            s.dead = true;
        s.downloadEnded = true;
        lock.unlock();
        s.decoderWake.notify_one();
        lock.lock();
        s.downloadWake.wait(lock, [&] { return s.quit || s.restartAt.has_value(); });
        if (s.quit)
            return;
    }
}

// ---- The decoder thread.

void UrlStream::RunDecoder()
{
    std::unique_ptr<mpg123_handle, MpgDeleter> decoder(mpg123_new(nullptr, nullptr));
    if (!decoder) {
        std::lock_guard lock(shared_->mutex);
        shared_->dead = true;
        return;
    }
    mpg123_handle* mh = decoder.get();
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_FUZZY | MPG123_QUIET, 0);
    // 16-bit samples at the file's own rate and channel count.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);

    std::vector<std::uint8_t> input(kFeedChunk);
    std::vector<std::uint8_t> output(kDecodeChunk);
    bool sizeTold = false;
    // Input fed since the decoder last gave audio.
    std::uint64_t fedWithoutAudio = 0;
    Shared& s = *shared_;
    for (;;) {
        std::size_t fed = 0;
        bool inputOver = false;
        bool downloadHeld = false;
        {
            std::unique_lock lock(s.mutex);
            s.decoderWake.wait(lock, [&] {
                if (s.quit || (s.seekTo && s.rate != 0))
                    return true;
                // The end of the input is noted however full the queue is.
                if (s.downloadEnded && !s.decodeEnded && s.WindowEnd() == s.readOffset)
                    return true;
                return s.Queued() < s.QueueLimit() && s.WindowEnd() > s.readOffset;
            });
            if (s.quit)
                return;
            if (s.seekTo && s.rate != 0) {
                const std::uint64_t frameBytes = s.FrameBytes();
                const std::uint64_t wanted = *s.seekTo;
                s.seekTo.reset();
                // A position at or past the end is refused, as a position
                // outside the stream; playback goes on where it was.
                const std::uint64_t target = wanted < s.Length() ? wanted / frameBytes : UINT64_MAX;
                off_t inputOffset = -1;
                fedWithoutAudio = 0;
                const off_t reached = target == UINT64_MAX
                    ? -1
                    : mpg123_feedseek(mh, static_cast<off_t>(target), SEEK_SET, &inputOffset);
                if (reached >= 0 && inputOffset >= 0
                    && (!s.fileSize || static_cast<std::uint64_t>(inputOffset) < *s.fileSize)) {
                    const auto at = static_cast<std::uint64_t>(inputOffset);
                    s.queue.clear();
                    s.queueHead = 0;
                    s.played = s.decodedEnd = static_cast<std::uint64_t>(reached) * frameBytes;
                    s.decodeEnded = false;
                    s.readOffset = at;
                    if (at < s.windowStart || at > s.WindowEnd()) {
                        // Not here yet (or dropped long ago): ask for it.
                        s.window.clear();
                        s.windowStart = at;
                        s.restartAt = at;
                        ++s.generation;
                        s.downloadEnded = false;
                    }
                }
                lock.unlock();
                s.WakeAll();
                continue;
            }
            if (!sizeTold && s.fileSize) {
                mpg123_set_filesize(mh, static_cast<off_t>(*s.fileSize));
                sizeTold = true;
            }
            fed = static_cast<std::size_t>(
                std::min<std::uint64_t>(input.size(), s.WindowEnd() - s.readOffset));
            if (fed > 0)
                std::memcpy(input.data(), s.window.data() + (s.readOffset - s.windowStart), fed);
            // A download held back by the window's size may go on now.
            downloadHeld = !s.KeepsWholeFile();
            s.readOffset += fed;
            inputOver = fed == 0 && s.downloadEnded;
        }
        if (downloadHeld && fed > 0)
            s.downloadWake.notify_one();
        if (fed > 0)
            mpg123_feed(mh, input.data(), fed);

        bool audio = false;
        for (;;) {
            std::size_t done = 0;
            const int result = mpg123_read(mh, output.data(), output.size(), &done);
            if (result == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0;
                int encoding = 0;
                mpg123_getformat(mh, &rate, &channels, &encoding);
                std::lock_guard lock(s.mutex);
                s.rate = static_cast<int>(rate);
                s.channels = channels;
            }
            if (done > 0) {
                std::lock_guard lock(s.mutex);
                if (s.queueHead > 0 && s.queueHead >= s.queue.size() / 2) {
                    s.queue.erase(
                        s.queue.begin(), s.queue.begin() + static_cast<std::ptrdiff_t>(s.queueHead));
                    s.queueHead = 0;
                }
                s.queue.insert(
                    s.queue.end(), output.begin(), output.begin() + static_cast<std::ptrdiff_t>(done));
                s.decodedEnd += done;
            }
            if (done > 0) {
                audio = true;
                OpenOutput();
            }
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                break;
        }
        fedWithoutAudio = audio ? 0 : fedWithoutAudio + fed;
        const off_t samples = mpg123_length(mh);
        std::lock_guard lock(s.mutex);
        if (samples > 0 && s.channels > 0)
            s.estimate = static_cast<std::uint64_t>(samples) * s.FrameBytes();
        if (inputOver)
            s.decodeEnded = true;
        if (fedWithoutAudio > kMaxInputWithoutAudio && !s.decodeEnded) {
            // The file ends where its audio did: what follows is dropped and
            // no more of it fetched.
            s.fileSize = s.readOffset;
            if (s.WindowEnd() > s.readOffset)
                s.window.resize(static_cast<std::size_t>(s.readOffset - s.windowStart));
            fedWithoutAudio = 0;
            s.downloadWake.notify_one();
        }
    }
}

} // namespace brelisko
