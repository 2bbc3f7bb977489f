// SPDX-License-Identifier: GPL-3.0-or-later

// The preview stream's two speed figures against MP3s on a local server:
//  - start-up: from PlayStream to the first decoded samples handed to the
//    audio device, the median of several fresh streams; target under 100 ms;
//  - CPU: the process's CPU time while one track plays in real time, over
//    the CPU time the mpg123 program takes to decode the same file to
//    /dev/null; target at most 2.
// Prints both and exits 1 when one is off target.
//
// Usage: player_bench SHORT_URL LONG_URL LONG_FILE [--seconds S] [--runs N]

#include "BassStream.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using brelisko::TBassStream;

constexpr double kStartTargetMs = 100;
constexpr double kCpuTarget = 2;

double Seconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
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

double PlayingCpuSeconds(const std::string& url, int seconds)
{
    TBassStream stream;
    const double before = CpuSeconds(RUSAGE_SELF);
    stream.OpenUrl(url);
    stream.PlayStream();
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    // Polled once a second, as the player panel does.
    while (Clock::now() < deadline && stream.GetPosition() != stream.GetLength())
        std::this_thread::sleep_for(1s);
    stream.StopStream();
    const double after = CpuSeconds(RUSAGE_SELF);
    stream.FreeStream();
    return after - before;
}

// The least CPU time of a few runs of "mpg123 -q -s FILE > /dev/null".
double Mpg123CpuSeconds(const std::string& file)
{
    double best = 1e9;
    for (int run = 0; run < 5; ++run) {
        const pid_t child = fork();
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execlp("mpg123", "mpg123", "-q", "-s", file.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "mpg123 failed on %s\n", file.c_str());
            std::exit(2);
        }
        best = std::min(best, Seconds(usage.ru_utime) + Seconds(usage.ru_stime));
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: player_bench SHORT_URL LONG_URL LONG_FILE [--seconds S] [--runs N]\n");
        return 2;
    }
    const std::string shortUrl = argv[1];
    const std::string longUrl = argv[2];
    const std::string longFile = argv[3];
    int seconds = 60;
    int runs = 9;
    for (int i = 4; i + 1 < argc; i += 2) {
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

    const double playing = PlayingCpuSeconds(longUrl, seconds);
    const double decoding = Mpg123CpuSeconds(longFile);
    const double ratio = playing / decoding;
    std::printf("CPU playing %d s in real time: %.3f s; mpg123 decoding the file: %.3f s; ratio %.2f (target "
                "<= %.0f)\n",
        seconds, playing, decoding, ratio, kCpuTarget);
    return startMs < kStartTargetMs && ratio <= kCpuTarget ? 0 : 1;
}
