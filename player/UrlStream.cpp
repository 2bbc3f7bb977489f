// SPDX-License-Identifier: GPL-3.0-or-later

#include "UrlStream.h"

#include "AudioOutput.h"
#include "HttpAnswerHead.h"
#include "Mp3Decoder.h"
#include "WebUrl.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace brelisko {
namespace {

using Clock = std::chrono::steady_clock;

// The whole file stays in memory up to this size; a larger one keeps only
// a small window: what plays now and what comes next.
constexpr std::uint64_t kFileWindow = 64ull << 20;
// How far a larger file's download may run ahead of the decoder: a minute
// of 128 kbps audio, enough to ride out a slow network, while a file of ten
// hours takes no more memory than one of three minutes. What lies behind
// the decoder is dropped in one go once the window is full, so a byte is
// moved at most once more, not once per block that arrives.
constexpr std::uint64_t kReadAhead = 1ull << 20;
constexpr std::uint64_t kLargeFileWindow = 2 * kReadAhead;
// A download held back by the window goes on once this much room is free,
// not for every block the decoder takes.
constexpr std::uint64_t kDownloadResume = kReadAhead / 4;
// Decoded audio waiting for the output, at most about sixteen seconds of
// it (3 MB at 48 kHz). The decoder refills it once it has fallen below
// four: a wake-up of a thread can cost as much as decoding half a second
// of audio, so the work comes in few large batches.
constexpr std::size_t kQueuedSeconds = 16;
constexpr std::size_t kQueueBeforeFormat = 384 * 1024;
constexpr std::size_t kFeedChunk = 16 * 1024;
// The least input the decoder takes at a time, but for the file's last
// bytes. libmpg123 costs about as much for a feed of one byte as for one of
// a frame or more, so a host that trickles its answer a few bytes at a time
// would otherwise cost a feed for every few bytes.
constexpr std::uint64_t kLeastFeed = 1024;
// Input the decoder may read without finding a frame before the rest is
// taken for something other than audio. Far more than any tag an MP3 file
// starts with, so that a host that sends endless bytes of anything else
// costs a few seconds of work at most, not the whole time it sends.
constexpr std::uint64_t kMaxInputWithoutAudio = 16ull << 20;
constexpr int kFullVolume = 100;
// The pause before a broken stream's first try to reconnect, doubled for
// every try that brought nothing, up to the most.
constexpr Clock::duration kFirstReconnectPause = std::chrono::milliseconds(500);
constexpr Clock::duration kMaxReconnectPause = std::chrono::seconds(5);

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl keeps global state that must be set up once.
void StartLibraries()
{
    static const bool started = [] {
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
    // The end of what the output may take: the frames of a chunk are
    // queued one by one and shown together with the length they give.
    std::size_t queueEnd = 0;
    std::uint64_t decodedEnd = 0;
    std::uint64_t played = 0;
    std::uint64_t estimate = 0;
    bool decodeEnded = false;
    std::optional<std::uint64_t> seekTo;
    // The decoder waits for input while its queue has room; the download
    // waits for room in the window. Each is woken for the other's progress
    // only then.
    bool decoderHungry = false;
    bool downloadHeld = false;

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
    std::uint64_t WindowLimit() const { return KeepsWholeFile() ? kFileWindow : kLargeFileWindow; }
    std::uint64_t InputAhead() const { return WindowEnd() - readOffset; }
    // Enough input for a feed: a good part of a frame, or the last of it.
    bool InputReady() const { return InputAhead() >= kLeastFeed || (downloadEnded && InputAhead() > 0); }
    std::size_t Queued() const { return queueEnd - queueHead; }
    std::size_t FrameBytes() const { return static_cast<std::size_t>(channels) * 2; }
    std::size_t QueueLimit() const
    {
        return rate == 0 ? kQueueBeforeFormat
                         : static_cast<std::size_t>(rate) * FrameBytes() * kQueuedSeconds;
    }
    // Below this the output wakes the decoder to refill the queue.
    std::size_t QueueLow() const { return QueueLimit() / 4; }
};

UrlStream::UrlStream(std::string url, StreamOptions options)
    : url_(std::move(url)), options_(options), shared_(std::make_unique<Shared>())
{
    RequireWebUrl(url_);
    StartLibraries();
    download_ = std::thread([this] { RunDownload(); });
    decoder_ = std::thread([this] {
        RunDecoder();
        EndAudioThread();
    });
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
    figures.decoded = s.decodedEnd;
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
            // The decoder refills from nearly empty, not after every
            // buffer: seconds of work at once cost far less than many small
            // batches.
            wakeDecoder = given > 0 && s.Queued() < s.QueueLow() && s.Queued() + given >= s.QueueLow();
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

    // The request's options: the URL with the web-only limits, this
    // download's callbacks, and the range from its offset when that is not the
    // start.
    void Perform(CURL* curl, const std::string& url)
    {
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        LimitToWeb(curl);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 15L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Download::OnHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Download::OnBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Download::OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
        // A peer that stops sending for a minute is given up.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
        const std::string range = std::to_string(offset_) + "-";
        if (offset_ > 0)
            curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
        result_ = curl_easy_perform(curl);
    }

    // The transfer failed, or its answer was not the file asked for; a
    // body cut where its answer said it ends did not fail.
    bool Failed() const
    {
        const bool answered = head_.Status() / 100 == 2 && !refused;
        return (result_ != CURLE_OK && !cut) || !answered;
    }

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
        if (!WaitForRoom(lock, size))
            return false;
        // Nothing past the file's end is kept, whatever a host sends.
        if (s.fileSize && s.WindowEnd() + size > *s.fileSize) {
            size = static_cast<std::size_t>(*s.fileSize - std::min(*s.fileSize, s.WindowEnd()));
            cut = true;
        }
        Append(data, size);
        received += size;
        // The decoder is woken when it starves, or has a feed's worth.
        const bool wakeDecoder = s.decoderHungry && s.InputReady()
            && (s.Queued() < s.QueueLow() || s.InputAhead() >= kFeedChunk);
        lock.unlock();
        if (wakeDecoder)
            s.decoderWake.notify_one();
        return !cut;
    }

    // A file that fits is kept whole; a larger one waits here while it is
    // far enough ahead of the decoder. False once the request is no longer
    // wanted.
    bool WaitForRoom(std::unique_lock<std::mutex>& lock, std::size_t size)
    {
        Shared& s = shared_;
        const auto room = [&] {
            return s.quit || s.generation != generation_ || s.KeepsWholeFile()
                || s.WindowEnd() + size - s.readOffset <= kReadAhead;
        };
        while (!room()) {
            s.downloadHeld = true;
            s.downloadWake.wait(lock);
        }
        s.downloadHeld = false;
        return !s.quit && s.generation == generation_;
    }

    // With the lock held. What lies behind the decoder is dropped once the
    // window would grow past its limit.
    void Append(const std::uint8_t* data, std::size_t size)
    {
        Shared& s = shared_;
        const std::uint64_t limit = s.WindowLimit();
        if (s.window.size() + size > limit && s.readOffset > s.windowStart) {
            s.window.erase(s.window.begin(),
                s.window.begin() + static_cast<std::ptrdiff_t>(s.readOffset - s.windowStart));
            s.windowStart = s.readOffset;
        }
        // Grown by doubling, but never past the window's size.
        if (s.window.size() + size > s.window.capacity())
            s.window.reserve(static_cast<std::size_t>(std::max<std::uint64_t>(
                s.window.size() + size, std::min<std::uint64_t>(limit, s.window.capacity() * 2))));
        s.window.insert(s.window.end(), data, data + size);
        if (size > 0)
            s.everReceived = true;
    }

    Shared& shared_;
    std::uint64_t offset_;
    int generation_;
    HttpAnswerHead head_;
    std::uint64_t skip_ = 0;
    // The body's length as its answer gave it, and how much of it came.
    std::optional<std::int64_t> bodyLimit_;
    std::uint64_t bodySeen_ = 0;
    CURLcode result_ = CURLE_FAILED_INIT;
};

// A broken stream's tries to reconnect: how many brought nothing in a row,
// and when data last came.
struct UrlStream::Reconnects {
    int emptyTries = 0;
    Clock::time_point lastData = Clock::now();

    void DataCame()
    {
        emptyTries = 0;
        lastData = Clock::now();
    }
    // Half a second after the first try that brought nothing, twice as
    // long after each further one, five seconds at most.
    Clock::duration Pause() const
    {
        return std::min<Clock::duration>(
            kMaxReconnectPause, kFirstReconnectPause * (1 << std::min(std::max(emptyTries - 1, 0), 4)));
    }
};

void UrlStream::RunDownload()
{
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    Reconnects reconnects;
    for (;;) {
        std::uint64_t offset = 0;
        int generation = 0;
        {
            std::lock_guard lock(shared_->mutex);
            generation = ++shared_->generation;
            offset = shared_->restartAt.value_or(0);
            shared_->restartAt.reset();
            shared_->downloadEnded = false;
        }
        Download download(*shared_, offset, generation);
        if (curl)
            download.Perform(curl.get(), url_);
        if (!AfterRequest(download, reconnects))
            return;
    }
}

// Whether and when the next request goes out once one has ended: at once
// for a seek, after a pause for a broken connection that may come back,
// else when a seek asks for another part. False when the stream quits.
bool UrlStream::AfterRequest(const Download& download, Reconnects& reconnects)
{
    std::unique_lock lock(shared_->mutex);
    Shared& s = *shared_;
    if (s.quit)
        return false;
    if (s.restartAt) {
        // A seek asked for another part of the file: a new start.
        reconnects.DataCame();
        return true;
    }
    if (download.received > 0)
        reconnects.DataCame();
    else
        ++reconnects.emptyTries;
    const bool failed = download.Failed();
    // Once audio has arrived, a connection that broke, or a peer that
    // cannot be reached or gives something else for a while, is asked
    // again from the byte where the file stops, later each time nothing
    // came, while what arrived plays on; after the limit without data the
    // file ends where it is.
    const bool cutShort = failed || (s.fileSize && s.WindowEnd() < *s.fileSize);
    if (cutShort && s.everReceived && Clock::now() - reconnects.lastData < options_.reconnectLimit) {
        s.downloadWake.wait_for(lock, reconnects.Pause(), [&] { return s.quit || s.restartAt.has_value(); });
        if (s.quit)
            return false;
        if (!s.restartAt)
            s.restartAt = s.WindowEnd();
        return true;
    }
    // Nothing ever arrived: the URL could not be opened.
    if (failed && !s.everReceived)
        s.dead = true;
    s.downloadEnded = true;
    lock.unlock();
    s.decoderWake.notify_one();
    lock.lock();
    s.downloadWake.wait(lock, [&] { return s.quit || s.restartAt.has_value(); });
    return !s.quit;
}

// ---- The decoder thread.

// libmpg123 in feed mode: takes the file's bytes from the window a chunk at
// a time and puts each decoded frame straight into the queue, in batches
// of several seconds between waits.
class UrlStream::Decoder {
public:
    explicit Decoder(UrlStream& stream) : stream_(stream), s_(*stream.shared_) { }

    void Run()
    {
        if (!decoder_.Usable()) {
            std::lock_guard lock(s_.mutex);
            s_.dead = true;
            return;
        }
        for (;;) {
            std::unique_lock lock(s_.mutex);
            const Step step = Wait(lock);
            if (step == Step::Quit)
                return;
            if (step == Step::Seek) {
                Seek();
                lock.unlock();
                s_.WakeAll();
                continue;
            }
            const Input input = Feed();
            lock.unlock();
            if (input.wakeDownload)
                s_.downloadWake.notify_one();
            const bool audio = DecodeFed();
            NoteProgress(input, audio);
            if (audio)
                stream_.OpenOutput();
        }
    }

private:
    enum class Step { Quit, Seek, Feed };
    struct Input {
        std::size_t fed = 0;
        // The download has ended and all of it was fed.
        bool over = false;
        bool wakeDownload = false;
    };

    // With the lock held: until there is something to do.
    Step Wait(std::unique_lock<std::mutex>& lock)
    {
        for (;;) {
            if (s_.quit)
                return Step::Quit;
            if (s_.seekTo && s_.rate != 0)
                return Step::Seek;
            // The end of the input is noted however full the queue is.
            if (s_.downloadEnded && !s_.decodeEnded && s_.InputAhead() == 0)
                return Step::Feed;
            if (s_.Queued() < s_.QueueLimit() && s_.InputReady())
                return Step::Feed;
            s_.decoderHungry = s_.Queued() < s_.QueueLimit();
            s_.decoderWake.wait(lock);
            s_.decoderHungry = false;
        }
    }

    // With the lock held: the decoder finds the frame of the position
    // asked for and the file offset to go on from; a part of the file not
    // at hand is asked for anew.
    void Seek()
    {
        const std::uint64_t frameBytes = s_.FrameBytes();
        const std::uint64_t wanted = *s_.seekTo;
        s_.seekTo.reset();
        fedWithoutAudio_ = 0;
        // A position at or past the end is refused, as a position outside
        // the stream; playback goes on where it was.
        if (wanted >= s_.Length())
            return;
        const std::optional<Mp3Decoder::SeekPoint> point = decoder_.Seek(wanted, frameBytes, s_.fileSize);
        if (!point)
            return;
        const std::uint64_t at = point->inputOffset;
        s_.queue.clear();
        s_.queueHead = s_.queueEnd = 0;
        s_.played = s_.decodedEnd = point->decoded;
        s_.decodeEnded = false;
        s_.readOffset = at;
        if (at < s_.windowStart || at > s_.WindowEnd()) {
            // Not here yet (or dropped long ago): ask for it.
            s_.window.clear();
            s_.windowStart = at;
            s_.restartAt = at;
            ++s_.generation;
            s_.downloadEnded = false;
        }
        lengthDue_ = true;
    }

    // With the lock held: the next chunk of the window goes to the decoder.
    Input Feed()
    {
        if (!sizeTold_ && s_.fileSize) {
            decoder_.SetFileSize(*s_.fileSize);
            sizeTold_ = true;
            lengthDue_ = true;
        }
        Input input;
        input.fed = static_cast<std::size_t>(std::min<std::uint64_t>(kFeedChunk, s_.InputAhead()));
        decoder_.Feed(s_.window.data() + (s_.readOffset - s_.windowStart), input.fed);
        s_.readOffset += input.fed;
        input.over = input.fed == 0 && s_.downloadEnded;
        // A download held back by the window's size goes on once there is
        // room for a good many blocks.
        input.wakeDownload = s_.downloadHeld && s_.InputAhead() + kDownloadResume <= kReadAhead;
        return input;
    }

    // Without the lock: every frame the input fed so far holds goes to the
    // queue. Whether any audio came.
    bool DecodeFed()
    {
        return decoder_.DecodeFed(
            [this](Mp3Decoder::Format format) {
                std::lock_guard lock(s_.mutex);
                s_.rate = format.rate;
                s_.channels = format.channels;
                lengthDue_ = true;
            },
            [this](const std::uint8_t* pcm, std::size_t bytes) { Queue(pcm, bytes); });
    }

    // Behind what the output may take yet. The played part of the queue is
    // dropped once it is at least as long as what waits, so each sample is
    // moved at most once more.
    void Queue(const std::uint8_t* pcm, std::size_t bytes)
    {
        std::lock_guard lock(s_.mutex);
        if (s_.queueHead > 0 && s_.queueHead >= s_.queue.size() / 2) {
            s_.queue.erase(s_.queue.begin(), s_.queue.begin() + static_cast<std::ptrdiff_t>(s_.queueHead));
            s_.queueEnd -= s_.queueHead;
            s_.queueHead = 0;
        }
        s_.queue.insert(s_.queue.end(), pcm, pcm + bytes);
    }

    // With the lock held: libmpg123's figure for the whole length, from
    // the file's size and the frames seen so far when no header gives it.
    void EstimateLength()
    {
        if (const std::optional<std::uint64_t> length = decoder_.EstimatedLength(s_.FrameBytes()))
            s_.estimate = *length;
    }

    // The chunk's audio for the output, with the length estimate once a
    // batch is done or a figure it rests on changed; the end of the file;
    // and input that holds no audio.
    void NoteProgress(const Input& input, bool audio)
    {
        fedWithoutAudio_ = audio ? 0 : fedWithoutAudio_ + input.fed;
        std::lock_guard lock(s_.mutex);
        const bool batchDone = s_.queue.size() - s_.queueHead >= s_.QueueLimit() || s_.InputAhead() == 0;
        // The first chunks may give a rough figure: it is taken anew after
        // each of them until a batch is done.
        if (lengthDue_ || batchDone)
            EstimateLength();
        if (batchDone)
            lengthDue_ = false;
        // The chunk's audio is shown with its length.
        s_.decodedEnd += s_.queue.size() - s_.queueEnd;
        s_.queueEnd = s_.queue.size();
        if (input.over)
            s_.decodeEnded = true;
        if (fedWithoutAudio_ > kMaxInputWithoutAudio && !s_.decodeEnded) {
            // The file ends where its audio did: what follows is dropped and
            // no more of it fetched.
            s_.fileSize = s_.readOffset;
            if (s_.WindowEnd() > s_.readOffset)
                s_.window.resize(static_cast<std::size_t>(s_.readOffset - s_.windowStart));
            fedWithoutAudio_ = 0;
            s_.downloadWake.notify_one();
        }
    }

    UrlStream& stream_;
    Shared& s_;
    Mp3Decoder decoder_;
    bool sizeTold_ = false;
    // The length estimate is taken after every chunk, not only once a
    // batch is done: from the start, a new size or format, or a seek on.
    bool lengthDue_ = true;
    // Input fed since the decoder last gave audio.
    std::uint64_t fedWithoutAudio_ = 0;
};

void UrlStream::RunDecoder()
{
    Decoder(*this).Run();
}

} // namespace brelisko
