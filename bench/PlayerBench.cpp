// SPDX-License-Identifier: GPL-3.0-or-later

// The preview stream's figures against MP3s on a local server:
//  - start-up: from PlayStream to the first decoded samples handed to the
//    audio device, the median of several fresh streams; target under 100 ms;
//  - CPU: the process's CPU time while one track plays in real time and
//    the process does nothing else, over the CPU time the mpg123 program
//    takes to decode the same seconds of the same file to /dev/null. The
//    steady figure leaves out start-up on both sides: the preview's CPU
//    between a moment some seconds into playing and the end, against
//    mpg123 decoding up to the audio decoded at the end less mpg123
//    decoding up to the audio decoded at the start, so that each side does
//    the same decoding and its start-up cancels out. Target at most 1.2
//    for the steady figure; the whole run, start-up included, is printed
//    beside it, and so is a second run that also reads the stream's
//    figures once a second as the player panel does (each such wake-up
//    costs about a tenth of a millisecond on a virtual machine, a quarter
//    of what decoding a second of audio costs);
//  - memory: the resident size of a process previewing a ten-hour file
//    over one previewing a three-minute one; target at most 1.05.
// Prints the figures and exits 1 when one is off target.
//
// Usage: player_bench SHORT_URL LONG_URL LONG_FILE TEN_HOUR_URL THREE_MINUTE_URL
//            [--seconds S] [--runs N]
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
constexpr double kResidentTarget = 1.05;
// Playing counts as steady from this many seconds of audio on: the
// connection, the download of a small file and the first fill of the
// decoder's queue are behind it.
constexpr double kSteadyFrom = 10;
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
};

struct Playing {
    Mark start; // before the stream was opened
    Mark steady;
    Mark end;
};

Mark MarkNow(TBassStream& stream)
{
    Mark mark;
    mark.cpu = ProcessCpuSeconds();
    mark.decoded = stream.Engine().DecodedSeconds(stream.StreamHandle).value_or(0);
    mark.played = stream.Engine().BytesToSeconds(stream.StreamHandle, stream.GetPosition());
    return mark;
}

// Plays `url` in real time for `seconds`. Alone, the process does nothing
// but preview: it looks at the stream only to take the steady mark and the
// end. With `refreshEverySecond` it also reads the stream's figures once a
// second, as the player panel does, so that what a window adds shows
// beside it.
Playing PlayFor(const std::string& url, int seconds, bool refreshEverySecond)
{
    TBassStream stream;
    Playing playing;
    playing.start.cpu = ProcessCpuSeconds();
    stream.OpenUrl(url);
    stream.PlayStream();
    const auto begun = Clock::now();
    const auto deadline = begun + std::chrono::seconds(seconds);
    const auto ended = [&] { return Clock::now() >= deadline || stream.GetPosition() == stream.GetLength(); };
    std::optional<Mark> steady;
    if (!refreshEverySecond) {
        // Start-up takes well under a second; the mark is retaken until
        // the stream has played as far.
        std::this_thread::sleep_until(begun + std::chrono::duration<double>(kSteadyFrom + 1));
        while (!steady && !ended()) {
            const Mark mark = MarkNow(stream);
            if (mark.played >= kSteadyFrom)
                steady = mark;
            else
                std::this_thread::sleep_for(1s);
        }
        std::this_thread::sleep_until(deadline);
    }
    while (!ended()) {
        std::this_thread::sleep_for(1s);
        const Mark mark = MarkNow(stream);
        if (!steady && mark.played >= kSteadyFrom)
            steady = mark;
    }
    playing.end = MarkNow(stream);
    playing.steady = steady.value_or(playing.end);
    stream.StopStream();
    stream.FreeStream();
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
    if (argc < 6) {
        std::fprintf(stderr,
            "usage: player_bench SHORT_URL LONG_URL LONG_FILE TEN_HOUR_URL THREE_MINUTE_URL [--seconds S] "
            "[--runs N]\n");
        return 2;
    }
    const std::string shortUrl = argv[1];
    const std::string longUrl = argv[2];
    const std::string longFile = argv[3];
    const std::string tenHourUrl = argv[4];
    const std::string threeMinuteUrl = argv[5];
    int seconds = 60;
    int runs = 9;
    for (int i = 6; i + 1 < argc; i += 2) {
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

    // The steady figure of each run against mpg123 decoding the same seconds.
    const auto steadyRatio = [&](const char* label, const Playing& playing) {
        const double mpgWhole = Mpg123CpuSeconds(longFile, FramesFor(longFile, playing.end.decoded));
        const double mpgSteadyStart = Mpg123CpuSeconds(longFile, FramesFor(longFile, playing.steady.decoded));
        const double mpgSteady = std::max(mpgWhole - mpgSteadyStart, 1e-6);
        const double whole = playing.end.cpu - playing.start.cpu;
        const double steady = playing.end.cpu - playing.steady.cpu;
        std::printf("%s: CPU while playing %.1f s in real time (%.1f s decoded): %.3f s; mpg123 decoding as "
                    "much: %.3f s; ratio %.2f\n",
            label, playing.end.played, playing.end.decoded, whole, mpgWhole, whole / mpgWhole);
        std::printf("%s, steady, from %.1f s played to %.1f s (%.1f s to %.1f s decoded): %.3f s; mpg123 "
                    "decoding the same seconds: %.3f s; ratio %.2f",
            label, playing.steady.played, playing.end.played, playing.steady.decoded, playing.end.decoded,
            steady, mpgSteady, steady / mpgSteady);
        std::fflush(stdout);
        return steady / mpgSteady;
    };
    const double previewRatio = steadyRatio("preview", PlayFor(longUrl, seconds, false));
    std::printf(" (target <= %.1f)\n", kCpuTarget);
    steadyRatio("with a refresh once a second", PlayFor(longUrl, seconds, true));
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
