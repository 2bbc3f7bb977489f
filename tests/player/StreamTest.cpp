// SPDX-License-Identifier: GPL-3.0-or-later

// The preview stream against the demo site's MP3s, played through SDL's
// dummy audio driver (and its disk driver where the samples matter).

#include "BassStream.h"
#include "DemoSiteServer.h"
#include "LocalListener.h"
#include "PlayerSettings.h"
#include "TestHttp.h"
#include "WebUrl.h"

#include <mpg123.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace brelisko::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kNoValue = UINT64_MAX;
constexpr std::uint64_t kNoFilePosition = UINT64_MAX;

// Waits for `done` up to `limit`, checking every 20 ms.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole file decoded by libmpg123 as 16-bit samples in its own format.
std::string DecodeWhole(const std::string& mp3)
{
    mpg123_init();
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_format_none(mh);
    const long* rates = nullptr;
    std::size_t count = 0;
    mpg123_rates(&rates, &count);
    for (std::size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    mpg123_feed(mh, reinterpret_cast<const unsigned char*>(mp3.data()), mp3.size());
    std::string pcm;
    std::vector<unsigned char> out(1 << 16);
    for (;;) {
        std::size_t done = 0;
        const int result = mpg123_read(mh, out.data(), out.size(), &done);
        pcm.append(reinterpret_cast<const char*>(out.data()), done);
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
    }
    mpg123_delete(mh);
    return pcm;
}

class Stream : public DemoSiteTest {
protected:
    void SetUp() override
    {
        if (std::getenv("SDL_AUDIODRIVER") == nullptr)
            setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    static std::string FileUrl(const std::string& name, const std::string& faults = "")
    {
        return Site().StorageUrl(1, faults + "/files/" + name);
    }

    static std::filesystem::path DataFile(const std::string& name)
    {
        return std::filesystem::path(BRELISKO_DEMOSITE_DATA) / "audio" / name;
    }

    // Opened, and fully downloaded with its length estimated, not playing.
    void OpenWhole(TBassStream& stream, const std::string& name)
    {
        stream.OpenUrl(FileUrl(name));
        ASSERT_TRUE(WaitFor([&] {
            return stream.GetFileSize() > 0 && stream.GetDownloadedBytes() == stream.GetFileSize()
                && stream.GetLengthMs() > 0;
        }));
    }
};

TEST_F(Stream, FiguresAgreeWithTheDemoFiles)
{
    struct Case {
        std::string name;
        int seconds;
        int rate;
        int channels;
        int kbps;
        bool exactLength; // an Info frame names the sample count
    };
    const Case cases[] = {
        {"tone-03s-128k.mp3", 3, 44100, 2, 128, true},
        {"tone-12s-64k-noinfo.mp3", 12, 32000, 1, 64, false},
        {"chord-31s-320k.mp3", 31, 48000, 2, 320, true},
        // As the site's era served them, with their tags.
        {"tone-03s-128k-id3v1.mp3", 3, 44100, 2, 128, true},
        {"tone-12s-64k-noinfo-id3v23.mp3", 12, 32000, 1, 64, false},
        {"chord-31s-320k-album.mp3", 31, 48000, 2, 320, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TBassStream stream;
        OpenWhole(stream, c.name);
        const std::uint64_t bytes
            = std::uint64_t{static_cast<std::uint32_t>(c.rate)} * c.channels * 2 * c.seconds;
        if (c.exactLength)
            EXPECT_EQ(stream.GetLength(), bytes);
        else
            EXPECT_NEAR(static_cast<double>(stream.GetLength()), static_cast<double>(bytes), bytes * 0.01);
        EXPECT_EQ(stream.GetLengthMs(), c.seconds * 1000);
        EXPECT_EQ(stream.GetFileSize(), std::filesystem::file_size(DataFile(c.name)));
        EXPECT_NEAR(stream.GetBitrate(), c.kbps, 3);
        EXPECT_EQ(stream.GetPosition(), 0u);
        EXPECT_EQ(stream.GetPositionMs(), 0);
    }
}

TEST_F(Stream, PlaysToTheEndWherePositionMeetsLength)
{
    TBassStream stream;
    stream.OpenUrl(FileUrl("tone-03s-128k.mp3"));
    stream.PlayStream();
    std::uint64_t last = 0;
    ASSERT_TRUE(WaitFor([&] {
        const std::uint64_t position = stream.GetPosition();
        EXPECT_GE(position, last) << "the position never goes back";
        last = position;
        return position == stream.GetLength();
    }));
    EXPECT_EQ(stream.GetLength(), 529200u);
    EXPECT_EQ(stream.GetPositionMs(), 3000);
    EXPECT_EQ(stream.GetLengthMs(), 3000);
    ASSERT_TRUE(stream.Engine().FirstAudioDelayMs(stream.StreamHandle).has_value());
}

TEST_F(Stream, PauseHoldsThePositionAndPlayResumesThere)
{
    TBassStream stream;
    stream.OpenUrl(FileUrl("chord-07s-192k.mp3"));
    stream.PlayStream();
    ASSERT_TRUE(WaitFor([&] { return stream.GetPosition() > 44100 * 4 / 2; }));
    stream.PauseStream();
    std::this_thread::sleep_for(100ms);
    const std::uint64_t paused = stream.GetPosition();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(stream.GetPosition(), paused);
    stream.PlayStream();
    ASSERT_TRUE(WaitFor([&] { return stream.GetPosition() > paused + 44100 * 4 / 4; }));
    EXPECT_LT(stream.GetPosition(), paused + 44100 * 4 * 2) << "resumed where it stopped, not further";
}

TEST_F(Stream, ASeekWithinTheFileMovesPlaybackAtOnce)
{
    TBassStream stream;
    OpenWhole(stream, "chord-31s-320k.mp3");
    const std::int64_t target = 48000 * 4 * 20; // 20 s in
    stream.SetPosition(target);
    stream.PlayStream();
    ASSERT_TRUE(WaitFor([&] { return stream.GetPosition() > static_cast<std::uint64_t>(target); }));
    EXPECT_EQ(stream.GetPositionMs(), 20000);
    EXPECT_LT(stream.GetPosition(), static_cast<std::uint64_t>(target) + 48000 * 4);

    // A position past the end, or a negative one, is refused: playback goes
    // on where it was.
    for (const std::int64_t outside : {48000 * 4 * 40, -1}) {
        const std::uint64_t before = stream.GetPosition();
        stream.SetPosition(outside);
        std::this_thread::sleep_for(300ms);
        EXPECT_GE(stream.GetPosition(), before) << outside;
        EXPECT_LT(stream.GetPosition(), before + 48000 * 4) << outside;
        EXPECT_LT(stream.GetPosition(), stream.GetLength()) << outside;
    }
}

TEST_F(Stream, ASeekPastWhatHasArrivedFetchesThatPartFirst)
{
    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    TBassStream stream;
    // 20 KB a second: the 181-second file would take two minutes to arrive.
    stream.OpenUrl(FileUrl("chord-181s-128k.mp3", "/fault/rate=20000"));
    ASSERT_TRUE(WaitFor([&] { return stream.GetLengthMs() == 181000; }));
    const std::int64_t target = 44100 * 4 * 150;
    stream.SetPosition(target);
    stream.PlayStream();
    ASSERT_TRUE(WaitFor([&] { return stream.GetPosition() > static_cast<std::uint64_t>(target); }, 5s));
    EXPECT_GE(stream.GetPositionMs(), 150000);
    EXPECT_GT(stream.GetDownloadedBytes(), stream.GetFileSize() / 2);

    bool ranged = false;
    for (const nlohmann::json& entry : nlohmann::json::parse(Http({.url = Site().MainUrl("/__log")}).body)) {
        for (const nlohmann::json& header : entry["headers"])
            ranged = ranged || (header[0] == "Range" && std::string(header[1]).starts_with("bytes="));
    }
    EXPECT_TRUE(ranged);
}

// Ten hours of the 3-second tone over and over (44.1 kHz stereo, 128
// kbps): its decoded audio, 6.35 GB, passes 2^31 bytes after 3.4 hours and
// 2^32 after 6.8.
class LongStream : public Stream {
protected:
    static constexpr std::uint64_t kBytesPerSecond = 44100 * 4;
    static constexpr std::uint64_t kFileBytesPerSecond = 128'000 / 8;

    // Opened and its length known, not playing.
    void OpenLong(TBassStream& stream)
    {
        stream.OpenUrl(Site().StorageUrl(1, "/long/36000/tone-03s-128k.mp3"));
        ASSERT_TRUE(WaitFor([&] { return stream.GetLengthMs() >= 36'000'000 && stream.GetFileSize() > 0; }));
        ASSERT_LT(stream.GetLengthMs(), 36'010'000);
    }

    // The first byte of the last ranged request for the long file.
    static std::optional<std::uint64_t> LastRangeStart()
    {
        std::optional<std::uint64_t> start;
        for (const nlohmann::json& entry :
            nlohmann::json::parse(Http({.url = Site().MainUrl("/__log")}).body)) {
            for (const nlohmann::json& header : entry["headers"]) {
                const std::string value = header[1];
                if (header[0] == "Range" && value.starts_with("bytes="))
                    start = std::stoull(value.substr(6));
            }
        }
        return start;
    }
};

TEST_F(LongStream, SeeksAcrossTenHoursLandWithinASecondOfTheirTarget)
{
    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    TBassStream stream;
    OpenLong(stream);
    const std::uint64_t length = stream.GetLength();
    // Not playing: the position stays where the seek put it.
    std::uint64_t askedBefore = 0;
    for (const std::uint64_t percent : {25, 50, 75}) {
        SCOPED_TRACE(percent);
        const std::uint64_t target = length / 100 * percent;
        stream.SetPosition(static_cast<std::int64_t>(target));
        ASSERT_TRUE(WaitFor([&] { return stream.GetPosition() + kBytesPerSecond > target; }));
        EXPECT_LT(stream.GetPosition(), target + kBytesPerSecond);
        EXPECT_NEAR(static_cast<double>(stream.GetPositionMs()),
            static_cast<double>(target / kBytesPerSecond * 1000), 1000);
        // The file was asked for from about the byte of that moment (the
        // file is 128 kbps throughout), once the download took up the seek,
        // not read up to it. The decoder places the first request by the
        // frames it has seen, which a file without a table of contents
        // puts off by a fraction of a percent (frames of 417 and 418
        // bytes); a second request may follow once it knows better.
        std::optional<std::uint64_t> asked;
        ASSERT_TRUE(WaitFor([&] {
            asked = LastRangeStart();
            return asked && *asked > askedBefore;
        }));
        askedBefore = *asked;
        const double atTarget = static_cast<double>(target) / kBytesPerSecond * kFileBytesPerSecond;
        EXPECT_NEAR(
            static_cast<double>(*asked), atTarget, std::max<double>(kFileBytesPerSecond, atTarget / 200));
    }
    // And it plays on from there.
    const std::uint64_t seeked = stream.GetPosition();
    stream.PlayStream();
    ASSERT_TRUE(WaitFor([&] { return stream.GetPosition() > seeked + kBytesPerSecond / 2; }));
    EXPECT_LT(stream.GetPosition(), stream.GetLength());
}

TEST_F(LongStream, PlaysToItsEndAfterTenHours)
{
    TBassStream stream;
    OpenLong(stream);
    const std::uint64_t nearEnd = stream.GetLength() - 3 * kBytesPerSecond;
    stream.SetPosition(static_cast<std::int64_t>(nearEnd));
    ASSERT_TRUE(WaitFor([&] { return stream.GetPosition() + kBytesPerSecond > nearEnd; }));
    stream.PlayStream();
    ASSERT_TRUE(WaitFor([&] { return stream.GetPosition() == stream.GetLength(); }, 20s));
    EXPECT_GE(stream.GetLength(), 36'000 * kBytesPerSecond);
    EXPECT_GE(stream.GetPositionMs(), 36'000'000);
    EXPECT_EQ(stream.GetDownloadedBytes(), stream.GetFileSize());
}

// A broken connection is asked again from the byte where it stopped, later
// each time nothing came, while what arrived plays on. A host back within the
// reconnect limit gives the whole track; one that stays away, or answers a
// range with other bytes than asked, ends the stream where its good data
// ends, and what arrived still plays.
TEST_F(Stream, ABrokenConnectionGoesOnFromWhereItStoppedUntilTheReconnectLimit)
{
    struct Case {
        const char* what;
        std::string name;
        std::string faults; // before the file's path; "{cut}" is a third of the file
        bool siteGoes; // once 10 KB have arrived
        bool whole; // plays to the track's real end
        bool firstCutOnly; // keeps no byte past the first cut
        bool rangesFromEachCut; // every request goes on from the byte the one before broke at
    };
    const Case cases[] = {
        {"cut once per range", "tone-03s-128k.mp3", "/fault/cut={cut},once", false, true, false, true},
        {"cut, then refused for 3 s", "tone-03s-128k.mp3", "/fault/cut={cut},once,outage=3000", false, true,
            false, false},
        {"the host goes", "chord-07s-192k.mp3", "/fault/rate=20000", true, false, false, false},
        {"the host answers other bytes", "chord-07s-192k.mp3", "/fault/cut={cut},once,rangeshift=7", false,
            false, true, false},
    };
    constexpr auto kLimit = 2s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint64_t fileSize = std::filesystem::file_size(DataFile(c.name));
        const std::uint64_t cut = fileSize / 3;
        std::string faults = c.faults;
        if (const std::size_t at = faults.find("{cut}"); at != std::string::npos)
            faults.replace(at, 5, std::to_string(cut));

        auto site = std::make_unique<DemoSiteServer>();
        TBassStream stream;
        stream.Engine().SetOptions({.reconnectLimit = c.whole ? 30s : kLimit});
        stream.OpenUrl(site->StorageUrl(1, faults + "/files/" + c.name));
        stream.PlayStream();
        ASSERT_TRUE(WaitFor([&] {
            const std::uint64_t downloaded = stream.GetDownloadedBytes();
            return downloaded > 10'000 && downloaded != kNoFilePosition;
        }));
        const auto broken = std::chrono::steady_clock::now();
        if (c.siteGoes)
            site.reset();
        ASSERT_TRUE(WaitFor([&] { return stream.GetPosition() == stream.GetLength(); }, 20s));
        EXPECT_NE(stream.GetLength(), kNoValue) << "what arrived still plays";
        if (c.whole) {
            EXPECT_EQ(stream.GetLength(), 529200u) << "played to the track's real end";
            EXPECT_EQ(stream.GetLengthMs(), 3000);
            EXPECT_EQ(stream.GetDownloadedBytes(), fileSize);
            EXPECT_EQ(stream.GetFileSize(), fileSize);
        } else {
            EXPECT_LT(stream.GetLengthMs(), 7000);
            EXPECT_LT(std::chrono::steady_clock::now() - broken, kLimit + 10s)
                << "the limit, and playing what came";
            if (c.firstCutOnly)
                EXPECT_EQ(stream.GetDownloadedBytes(), cut) << "no byte of a wrong range was added";
            else
                EXPECT_LT(stream.GetDownloadedBytes(), fileSize);
        }
        if (c.rangesFromEachCut) {
            std::vector<std::string> ranges;
            for (const nlohmann::json& entry :
                nlohmann::json::parse(Http({.url = site->MainUrl("/__log")}).body)) {
                for (const nlohmann::json& header : entry["headers"]) {
                    if (header[0] == "Range")
                        ranges.push_back(header[1]);
                }
            }
            // The demo site cuts the first answer to each range as well:
            // every connection goes on from where the one before it broke.
            std::vector<std::string> expected;
            for (std::uint64_t from = cut; from < fileSize; from += cut)
                expected.push_back("bytes=" + std::to_string(from) + "-");
            EXPECT_EQ(ranges, expected);
        }
    }
}

// A host that breaks every connection after a few bytes: the stream is
// asked again no faster than twice a second, and costs little CPU time.
TEST_F(Stream, AHostThatBreaksAfterAFewBytesIsNotAskedInATightLoop)
{
    constexpr std::size_t kRequests = 6;
    constexpr auto kPause = 500ms;
    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    // When each request was first seen in the site's log.
    std::vector<std::chrono::steady_clock::time_point> seen;
    timespec before{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    {
        TBassStream stream;
        stream.OpenUrl(FileUrl("chord-181s-128k.mp3", "/fault/cut=300"));
        stream.PlayStream();
        ASSERT_TRUE(WaitFor(
            [&] {
                const std::size_t logged
                    = nlohmann::json::parse(Http({.url = Site().MainUrl("/__log")}).body).size();
                seen.resize(logged, std::chrono::steady_clock::now());
                return logged >= kRequests;
            },
            kRequests * kPause + 10s))
            << "it does try again: " << seen.size() << " requests";
    }
    timespec after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double cpuSeconds = static_cast<double>(after.tv_sec - before.tv_sec)
        + static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e9;
    // Each request comes a pause after the one before; a burst, or pauses
    // a tenth as long, puts the later ones far too early. The slack is what
    // a look at the log can be late by.
    for (std::size_t i = 1; i < kRequests; ++i) {
        EXPECT_GE(seen[i] - seen[0], i * kPause - 150ms)
            << "request " << i << " after " << std::chrono::duration<double>(seen[i] - seen[0]).count()
            << " s";
    }
    EXPECT_LT(cpuSeconds, 1.0);
}

// Rows whose URL a hostile page made up: no connection is made and no
// local file opened, whatever the scheme, and the engine says why.
TEST_F(Stream, OnlyHttpAndHttpsAreOpened)
{
    LocalListener listener;
    const std::string port = std::to_string(listener.Port());
    const std::filesystem::path fifo
        = std::filesystem::temp_directory_path() / ("brelisko-stream-fifo-" + std::to_string(getpid()));
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> urls = LinksOutOfHttp(listener.Port(), fifo);
    urls.insert(urls.end(), {fifo.string(), "file:///dev/zero"});
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        TBassStream stream;
        try {
            stream.OpenUrl(url);
            ADD_FAILURE() << "opened";
        } catch (const UnsupportedUrl& error) {
            EXPECT_EQ(std::string(error.what()), "Not an http or https link: \"" + url + "\"");
        }
        stream.PlayStream();
        EXPECT_EQ(stream.GetLength(), kNoValue);
    }
    EXPECT_EQ(listener.Received(), "");
    EXPECT_FALSE(listener.Connected());
    EXPECT_TRUE(NobodyReads(fifo));
    std::filesystem::remove(fifo);
}

TEST_F(Stream, ARedirectOutOfHttpIsNotFollowed)
{
    LocalListener listener;
    TBassStream stream;
    stream.OpenUrl(FileUrl("tone-03s-128k.mp3", "/fault/gopher=" + std::to_string(listener.Port())));
    stream.PlayStream();
    ASSERT_TRUE(WaitFor([&] { return stream.GetLength() == kNoValue; })) << "the URL could not be opened";
    EXPECT_EQ(listener.Received(), "");
    EXPECT_FALSE(listener.Connected());
}

// A host that answers 200 with a range it made up and a body without end:
// the 200 is the file from its first byte, of a length not given, and the
// download keeps no further ahead of playback than it would for any long
// file.
TEST_F(Stream, AnEndlessAnswerIsFetchedNoFasterThanItPlays)
{
    constexpr std::uint64_t kReadAhead = 1ull << 20;
    TBassStream stream;
    stream.OpenUrl(FileUrl("chord-31s-320k.mp3", "/fault/endless"));
    stream.PlayStream();
    ASSERT_TRUE(WaitFor([&] { return stream.GetDownloadedBytes() >= kReadAhead - 64 * 1024; }));
    ASSERT_TRUE(WaitFor([&] { return stream.GetPosition() > 0; }));
    // Two seconds of 320 kbps audio played move the download by about as
    // much (40 KB a second), not by what the host could send meanwhile: it
    // stays within the read-ahead of the input the decoder has taken, which
    // is what has played, plus the sixteen seconds the decoder keeps
    // queued.
    constexpr std::uint64_t kSecond = 48000 * 4;
    constexpr std::uint64_t kInputPerSecond = 320000 / 8;
    const std::uint64_t from = stream.GetPosition();
    ASSERT_TRUE(WaitFor([&] { return stream.GetPosition() >= from + 2 * kSecond; }));
    const std::uint64_t played = stream.GetPosition();
    const std::uint64_t downloaded = stream.GetDownloadedBytes();
    EXPECT_LE(downloaded, kReadAhead + (played / kSecond + 18) * kInputPerSecond + 64 * 1024);
    EXPECT_EQ(stream.GetFileSize(), 0u) << "the made-up range says nothing of the size";
}

// Endless bytes that hold no audio end the file once far more than any
// tag has gone by without a frame.
TEST_F(Stream, EndlessBytesWithoutAudioEndTheStream)
{
    TBassStream stream;
    stream.OpenUrl(Site().StorageUrl(1, "/fault/endless/bytes/1000000.bin"));
    stream.PlayStream();
    ASSERT_TRUE(WaitFor([&] { return stream.GetFileSize() > 0; }, 30s));
    EXPECT_EQ(stream.GetFileSize(), stream.GetDownloadedBytes());
    EXPECT_LE(stream.GetFileSize(), 17u << 20);
    EXPECT_GE(stream.GetFileSize(), 16u << 20);
}

TEST_F(Stream, StreamsStoppedAndOpenedInQuickSuccessionEachGetADevice)
{
    // One stream closes its device while the next opens one, again and
    // again, as when a track is stopped and the next one played at once.
    TBassStream stream;
    for (int round = 0; round < 8; ++round) {
        OpenWhole(stream, "tone-03s-128k.mp3");
        stream.PlayStream();
        ASSERT_TRUE(WaitFor([&] { return stream.GetPosition() > 0; })) << round;
        // The silent clock would keep time too: the device is what counts.
        EXPECT_TRUE(stream.Engine().PlaysOnDevice(stream.StreamHandle)) << round;
        stream.StopStream();
        stream.FreeStream();
    }
}

TEST_F(Stream, WithoutAStreamEveryQueryGivesTheSameErrorValue)
{
    const auto expectNoStream = [](const TBassStream& stream) {
        EXPECT_EQ(stream.GetPosition(), kNoValue);
        EXPECT_EQ(stream.GetLength(), kNoValue);
        EXPECT_EQ(stream.GetPositionMs(), stream.GetLengthMs());
        EXPECT_EQ(stream.GetDownloadedBytes(), kNoFilePosition);
        EXPECT_EQ(stream.GetFileSize(), kNoFilePosition);
    };
    {
        SCOPED_TRACE("handle 0, before any stream");
        TBassStream stream;
        EXPECT_EQ(stream.StreamHandle, 0u);
        stream.PlayStream();
        stream.SetVolume(50);
        expectNoStream(stream);
    }
    {
        SCOPED_TRACE("a URL that answers 404");
        TBassStream stream;
        stream.OpenUrl(FileUrl("no-such-file.mp3"));
        EXPECT_NE(stream.StreamHandle, 0u) << "opening returns at once";
        stream.PlayStream();
        ASSERT_TRUE(WaitFor([&] { return stream.GetPosition() == stream.GetLength(); }));
        expectNoStream(stream);
    }
    {
        SCOPED_TRACE("a released stream");
        TBassStream stream;
        OpenWhole(stream, "tone-03s-128k.mp3");
        stream.PlayStream();
        stream.StopStream();
        stream.FreeStream();
        expectNoStream(stream);
    }
}

TEST_F(Stream, WithoutASoundDevicePlaybackIsSilentButKeepsTime)
{
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    TBassStream stream;
    EXPECT_FALSE(stream.Engine().HasAudio());
    OpenWhole(stream, "chord-07s-192k.mp3");
    stream.PlayStream();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return stream.GetPosition() >= 44100 * 4; }));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GT(took, 800ms) << "one second of audio takes about a second";
    EXPECT_LT(took, 3s);
    unsetenv("SDL_AUDIODRIVER");
}

TEST(StreamSignals, TheAudioOutputLeavesTerminationToTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(
            {
                setenv("SDL_AUDIODRIVER", "dummy", 1);
                TBassStream stream;
                std::raise(signal);
                std::exit(0);
            },
            ::testing::KilledBySignal(signal), "")
            << signal;
    }
}

TEST(PlayerSettings, TheReconnectLimitComesFromSectionPlayer)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path()
        / ("brelisko-player-settings-" + std::to_string(getpid()) + ".ini");
    const std::pair<std::string, std::chrono::milliseconds> cases[] = {
        {"", 30s},
        {"[player]\nReconnectLimit=5\n", 5s},
        {"[player]\nReconnectLimit=3600\n", 3600s},
        {"[player]\nReconnectLimit=0\n", 30s},
        {"[player]\nReconnectLimit=3601\n", 30s},
        {"[player]\nReconnectLimit=ten\n", 30s},
        {"[site]\nReconnectLimit=5\n", 30s},
    };
    for (const auto& [text, limit] : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        EXPECT_EQ(LoadPlayerSettings(file).reconnectLimit, limit) << text;
    }
    std::filesystem::remove(file);
}

TEST(StreamBitrate, FollowsItsFormula)
{
    EXPECT_EQ(BitrateOf(4'000'000, 250), 128); // 128.5 goes to the even neighbour
    EXPECT_EQ(BitrateOf(4'100'000, 250), 132);
    EXPECT_EQ(BitrateOf(4'000'000, 0), 0);
    EXPECT_EQ(BitrateOf(4'000'000, -1), 0);
    // A length of a few bytes, guessed before the first frame was read,
    // gives no rate rather than one past any number.
    EXPECT_EQ(BitrateOf(4'000'000, 1e-30f), 0);
}

class DiskStream : public Stream {
protected:
    void SetUp() override
    {
        output_
            = std::filesystem::temp_directory_path() / ("brelisko-disk-audio-" + std::to_string(getpid()));
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        std::filesystem::remove(output_);
    }

    std::string PlayedAt(const std::string& name, std::int32_t volume);
    static void ExpectTrackIn(const std::string& written, const std::string& expected);

    std::filesystem::path output_;
};

TEST_F(DiskStream, TheDeviceGetsExactlyWhatTheFileDecodesTo)
{
    const std::string name = "tone-03s-128k.mp3";
    const std::string expected = DecodeWhole(FileBytes(DataFile(name)));
    ASSERT_EQ(expected.size(), 529200u);
    const std::string written = PlayedAt(name, 100);
    ExpectTrackIn(written, expected);
}

// A volume past either end of the scale is clamped, not refused: past the
// top the device gets the decoded samples as they are, below the bottom
// silence.
TEST_F(DiskStream, AVolumeOutsideTheScaleIsClampedNotRefused)
{
    const std::string name = "tone-03s-128k.mp3";
    const std::string expected = DecodeWhole(FileBytes(DataFile(name)));
    ASSERT_EQ(expected.size(), 529200u);
    {
        SCOPED_TRACE("250: full scale");
        ExpectTrackIn(PlayedAt(name, 250), expected);
    }
    {
        SCOPED_TRACE("-20: silence");
        const std::string written = PlayedAt(name, -20);
        EXPECT_GE(written.size(), expected.size()) << "the whole track went to the device";
        EXPECT_EQ(written.find_first_not_of('\0'), std::string::npos);
    }
}

// What the device got while the file played to its end at `volume`.
std::string DiskStream::PlayedAt(const std::string& name, std::int32_t volume)
{
    std::filesystem::remove(output_);
    {
        TBassStream stream;
        EXPECT_TRUE(stream.Engine().HasAudio());
        stream.OpenUrl(FileUrl(name));
        stream.SetVolume(volume);
        stream.PlayStream();
        EXPECT_TRUE(WaitFor([&] { return stream.GetPosition() == stream.GetLength(); }));
        EXPECT_EQ(stream.GetLength(), 529200u);
        stream.StopStream();
        stream.FreeStream();
    }
    return FileBytes(output_);
}

// The device also got silence before the first samples and after the
// last: the track is found in it, whole and unchanged.
void DiskStream::ExpectTrackIn(const std::string& written, const std::string& expected)
{
    const std::size_t nonZero = written.find_first_not_of('\0');
    const std::size_t expectedNonZero = expected.find_first_not_of('\0');
    ASSERT_NE(nonZero, std::string::npos);
    ASSERT_GE(nonZero, expectedNonZero);
    const std::size_t start = nonZero - expectedNonZero;
    ASSERT_GE(written.size(), start + expected.size());
    EXPECT_TRUE(written.compare(start, expected.size(), expected) == 0);
}

} // namespace
} // namespace brelisko::testing
