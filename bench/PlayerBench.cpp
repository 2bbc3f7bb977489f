// SPDX-License-Identifier: GPL-3.0-or-later

// The preview stream's figures against MP3s on a local server:
//  - start-up: from PlayStream to the first decoded samples handed to the
//    audio device, the median of several fresh streams; target under 100 ms;
//  - CPU: the process's CPU time while one track plays in real time and
//    the process does nothing else, over the CPU time the mpg123 program
//    takes to decode the same seconds of the same file to /dev/null. The
//    track is a three-minute 128 kbps one, as the site's tracks mostly are,
//    played for a minute. The steady figure leaves out start-up on both
//    sides: the preview's CPU from just after one batch of decoding some
//    seconds into playing to just after a later one (as much audio waits
//    for the device at both, so the seconds played and the seconds decoded
//    between them are the same), against mpg123 decoding up to the audio
//    decoded at the end less mpg123 decoding up to the audio decoded at the
//    start, so that each side does the same decoding and its start-up
//    cancels out. Target at most 1.2 for the steady figure; the whole run,
//    start-up included, is printed beside it. Two runs for comparison
//    follow: a low bit rate VBR track, whose decoding costs half as much a
//    second, so that the device's wake-ups weigh twice as much against it
//    (each costs about a twentieth of a millisecond on a virtual machine,
//    and SDL wakes its device's thread once per buffer of at most 32,768
//    samples, 1.35 times a second at 44.1 kHz); and the track again with
//    the stream's figures read once a second as the player panel does;
//  - memory: the resident size of a process previewing a ten-hour file
//    over one previewing a three-minute one; target at most 1.05.
// Prints the figures and exits 1 when one is off target.
//
// Usage: player_bench SHORT_URL TRACK_URL TRACK_FILE LOW_RATE_URL LOW_RATE_FILE
//            TEN_HOUR_URL THREE_MINUTE_URL [--seconds S] [--runs N]
//        player_bench --resident URL SECONDS  (prints the most resident KiB)

#include "BassStream.h"

#include <mpg123.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using brelisko::TBassStream;

constexpr double kStartTargetMs = 100;
constexpr double kCpuTarget = 1.2;
constexpr int kCpuRuns = 3;
constexpr double kResidentTarget = 1.05;
// Playing counts as steady from this many seconds of audio on: the
// connection, the download of a small file and the first fill of the
// decoder's queue are behind it.
constexpr double kSteadyFrom = 10;
// The stream's decoder refills its queue once less than four seconds of
// audio wait for the device, which takes three quarters of a second at a
// time: a mark taken when three are left comes just after the batch.
constexpr double kRefillDue = 3;
constexpr int kResidentSeconds = 15;

double ProcessCpuSeconds()
{
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

double MedianStartMs(const std::string& url, int runs)
{
    std::vector<double> delays;
    for (int run = 0; run < runs; ++run) {
        TBassStream stream;
        stream.OpenUrl(url);
        stream.PlayStream();
        const auto deadline = Clock::now() + 10s;
        std::optional<double> delay;
        while (!(delay = stream.Engine().FirstAudioDelayMs(stream.StreamHandle)) && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        delays.push_back(delay.value_or(1e9));
        stream.StopStream();
        stream.FreeStream();
    }
    std::sort(delays.begin(), delays.end());
    return delays[delays.size() / 2];
}

// The process's CPU time and the stream's decoded and played seconds at one
// moment.
struct Mark {
    double cpu = 0;
    double decoded = 0;
    double played = 0;
    bool allDecoded = false;
};

struct Playing {
    Mark start; // before the stream was opened
    Mark end; // when the time was up or the track ended
    // Each just after a batch of decoding: the steady window.
    Mark steady;
    Mark steadyEnd;
};

Mark MarkNow(TBassStream& stream)
{
    Mark mark;
    mark.cpu = ProcessCpuSeconds();
    mark.decoded = stream.Engine().DecodedSeconds(stream.StreamHandle).value_or(0);
    mark.played = stream.Engine().BytesToSeconds(stream.StreamHandle, stream.GetPosition());
    mark.allDecoded = mark.decoded >= stream.Engine().BytesToSeconds(stream.StreamHandle, stream.GetLength());
    return mark;
}

// Plays `url` in real time until `seconds` have passed or the track ends.
// Alone, the process does nothing but preview: it looks at the stream only
// to take its marks. With `refreshEverySecond` it also reads the stream's
// figures once a second, as the player panel does, so that what a window
// adds shows beside it.
//
// The stream decodes in batches of many seconds, once the audio decoded
// ahead of the device has run low, and a batch decoded before one moment
// is played after it. The steady window therefore runs from just after one
// batch to just after a later one: at both ends as much audio waits for
// the device, so that between them the process has played the seconds it
// has decoded, as it does over a whole long track. The marks are taken
// once a batch is due rather than by looking often, which would wake the
// process more often than the preview does.
Playing PlayFor(const std::string& url, int seconds, bool refreshEverySecond)
{
    TBassStream stream;
    Playing playing;
    playing.start.cpu = ProcessCpuSeconds();
    stream.OpenUrl(url);
    stream.PlayStream();
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    std::optional<Mark> steady;
    Mark lastBatch;
    Mark last;
    for (;;) {
        const double ahead = last.decoded - last.played;
        const double wait = refreshEverySecond ? 1.0 : std::max(ahead - kRefillDue, 0.25);
        std::this_thread::sleep_until(std::min(deadline,
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(wait))));
        const Mark mark = MarkNow(stream);
        // The batch that decodes the track's last seconds is shorter than
        // the others: from there on less and less audio waits.
        if (mark.decoded > last.decoded && !mark.allDecoded) {
            lastBatch = mark;
            if (!steady && mark.played >= kSteadyFrom)
                steady = mark;
        }
        last = mark;
        if (Clock::now() >= deadline || stream.GetPosition() == stream.GetLength())
            break;
    }
    stream.StopStream();
    stream.FreeStream();
    if (!steady || lastBatch.played <= steady->played) {
        std::fprintf(stderr, "%s played too short for a steady window\n", url.c_str());
        std::exit(2);
    }
    playing.end = last;
    playing.steady = *steady;
    playing.steadyEnd = lastBatch;
    return playing;
}

// The MPEG frames that hold the first `seconds` of `file`'s audio.
long FramesFor(const std::string& file, double seconds)
{
    mpg123_init();
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_open(mh, file.c_str()) != MPG123_OK
        || mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        std::exit(2);
    }
    const int samplesPerFrame = mpg123_spf(mh);
    mpg123_close(mh);
    mpg123_delete(mh);
    return static_cast<long>(seconds * static_cast<double>(rate) / samplesPerFrame + 0.5);
}

// The least CPU time of a few runs of "mpg123 -q -s -n FRAMES FILE >
// /dev/null": start-up included.
double Mpg123CpuSeconds(const std::string& file, long frames)
{
    const std::string count = std::to_string(std::max(frames, 1L));
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const pid_t child = fork();
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execlp("mpg123", "mpg123", "-q", "-s", "-n", count.c_str(), file.c_str(),
                static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "mpg123 failed on %s\n", file.c_str());
            std::exit(2);
        }
        const auto seconds = [](const timeval& time) {
            return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
        };
        best = std::min(best, seconds(usage.ru_utime) + seconds(usage.ru_stime));
    }
    return best;
}

// This process's resident memory now, in KiB.
long ResidentKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

// The most resident memory over a preview of `url`, sampled once a second;
// fails when the preview did not play throughout.
int PrintResident(const std::string& url, int seconds)
{
    long most = 0;
    TBassStream stream;
    stream.OpenUrl(url);
    stream.PlayStream();
    for (int second = 0; second < seconds; ++second) {
        std::this_thread::sleep_for(1s);
        most = std::max(most, ResidentKib());
    }
    std::printf("%ld\n", most);
    return stream.GetPosition() > 0 && stream.GetPosition() != stream.GetLength() ? 0 : 1;
}

// A fresh process of this program previews `url`: its most resident KiB.
long ResidentOfPreview(const std::string& url)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        std::exit(2);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    const std::string seconds = std::to_string(kResidentSeconds);
    char self[] = "/proc/self/exe";
    char mode[] = "--resident";
    std::string urlArgument = url;
    std::string secondsArgument = seconds;
    char* arguments[] = {self, mode, urlArgument.data(), secondsArgument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, self, &actions, nullptr, arguments, environ) != 0)
        std::exit(2);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    std::string output;
    char buffer[64];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the preview of %s did not play\n", url.c_str());
        std::exit(2);
    }
    return std::atol(output.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::string(argv[1]) == "--resident")
        return PrintResident(argv[2], std::atoi(argv[3]));
    if (argc < 8) {
        std::fprintf(stderr,
            "usage: player_bench SHORT_URL TRACK_URL TRACK_FILE LOW_RATE_URL LOW_RATE_FILE TEN_HOUR_URL "
            "THREE_MINUTE_URL [--seconds S] [--runs N]\n");
        return 2;
    }
    const std::string shortUrl = argv[1];
    const std::string trackUrl = argv[2];
    const std::string trackFile = argv[3];
    const std::string lowRateUrl = argv[4];
    const std::string lowRateFile = argv[5];
    const std::string tenHourUrl = argv[6];
    const std::string threeMinuteUrl = argv[7];
    int seconds = 60;
    int runs = 9;
    for (int i = 8; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = std::atoi(argv[i + 1]);
        else if (option == "--runs")
            runs = std::atoi(argv[i + 1]);
    }

    const double startMs = MedianStartMs(shortUrl, runs);
    std::printf("first samples to the device after PlayStream: %.1f ms, median of %d (target < %.0f)\n",
        startMs, runs, kStartTargetMs);
    std::fflush(stdout);

    // Each run's figures against mpg123 decoding the same seconds of the
    // same file.
    const auto cpuRatio = [&](const char* label, const std::string& file, const Playing& playing) {
        const auto mpg123Upto
            = [&](const Mark& mark) { return Mpg123CpuSeconds(file, FramesFor(file, mark.decoded)); };
        const double mpgWhole = mpg123Upto(playing.end);
        const double mpgSteady = std::max(mpg123Upto(playing.steadyEnd) - mpg123Upto(playing.steady), 1e-6);
        const double whole = playing.end.cpu - playing.start.cpu;
        const double steady = playing.steadyEnd.cpu - playing.steady.cpu;
        std::printf("%s: CPU while playing %.1f s in real time (%.1f s decoded): %.4f s; mpg123 decoding as "
                    "much: %.4f s; ratio %.2f\n",
            label, playing.end.played, playing.end.decoded, whole, mpgWhole, whole / mpgWhole);
        std::printf("%s, steady, from %.1f s played to %.1f s (%.1f s to %.1f s decoded): %.4f s; mpg123 "
                    "decoding the same seconds: %.4f s; ratio %.2f",
            label, playing.steady.played, playing.steadyEnd.played, playing.steady.decoded,
            playing.steadyEnd.decoded, steady, mpgSteady, steady / mpgSteady);
        std::fflush(stdout);
        return steady / mpgSteady;
    };
    // The best of a few runs, as for mpg123: what else the machine does
    // only ever adds to a figure.
    double previewRatio = 1e9;
    for (int run = 1; run <= kCpuRuns; ++run) {
        const std::string label = "preview, run " + std::to_string(run) + " of " + std::to_string(kCpuRuns);
        previewRatio
            = std::min(previewRatio, cpuRatio(label.c_str(), trackFile, PlayFor(trackUrl, seconds, false)));
        std::printf("\n");
    }
    std::printf(
        "preview, steady, best of %d: ratio %.2f (target <= %.1f)\n", kCpuRuns, previewRatio, kCpuTarget);
    cpuRatio("preview of a low bit rate", lowRateFile, PlayFor(lowRateUrl, seconds, false));
    std::printf(" (for comparison)\n");
    cpuRatio("with a refresh once a second", trackFile, PlayFor(trackUrl, seconds, true));
    std::printf(" (for comparison)\n");
    std::fflush(stdout);

    const long tenHours = ResidentOfPreview(tenHourUrl);
    const long threeMinutes = ResidentOfPreview(threeMinuteUrl);
    const double residentRatio = static_cast<double>(tenHours) / static_cast<double>(threeMinutes);
    std::printf(
        "resident while previewing ten hours: %.1f MiB; three minutes: %.1f MiB; ratio %.3f (target <= "
        "%.2f)\n",
        tenHours / 1024.0, threeMinutes / 1024.0, residentRatio, kResidentTarget);
    return startMs < kStartTargetMs && previewRatio <= kCpuTarget && residentRatio <= kResidentTarget ? 0 : 1;
}
