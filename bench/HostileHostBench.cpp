// SPDX-License-Identifier: GPL-3.0-or-later

// What a misbehaving storage host costs the preview, against an honest one:
// the same track played for S seconds in a process of its own, once as the
// host serves it, once from a host that answers 200 with a made-up
// "Content-Range: bytes 0-1/2" and repeats the file in a body without end,
// and once from one that sends endless bytes that are no audio. For each,
// the CPU time and the peak resident memory of the process; each hostile
// host is held to:
//  - CPU: at most 1 s more than the honest one's over the whole preview
//    (under 5 % of one core over 20 s), where an unbounded stream would
//    take a core for as long as the host sends;
//  - memory: at most 80 MiB above the honest one's peak (the stream keeps
//    up to 32 MiB ahead of playback, in a window of at most 64 MiB).
// Prints the figures and exits 1 when one is off target.
//
// Usage: hostile_host_bench HONEST_URL LYING_URL NOISE_URL [--seconds S]

#include "BassStream.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kExtraCpuTargetSeconds = 1;
constexpr double kExtraMemoryTargetMiB = 80;

struct Cost {
    double cpuSeconds = 0;
    double peakMiB = 0;
};

double Seconds(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Plays `url` for `seconds` in a child process, polled once a second as the
// player panel polls it, and measures that process.
Cost PlayInChild(const std::string& url, int seconds)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        {
            brelisko::TBassStream stream;
            stream.OpenUrl(url);
            stream.PlayStream();
            const auto deadline = Clock::now() + std::chrono::seconds(seconds);
            while (Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                (void)stream.GetPosition();
                (void)stream.GetDownloadedBytes();
            }
            stream.StopStream();
            stream.FreeStream();
        }
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the preview of %s failed\n", url.c_str());
        std::exit(2);
    }
    return {Seconds(usage.ru_utime) + Seconds(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: hostile_host_bench HONEST_URL LYING_URL NOISE_URL [--seconds S]\n");
        return 2;
    }
    int seconds = 20;
    if (argc >= 6 && std::string(argv[4]) == "--seconds")
        seconds = std::atoi(argv[5]);

    const Cost honest = PlayInChild(argv[1], seconds);
    std::printf("honest host, %d s of preview: CPU %.2f s, peak memory %.0f MiB\n", seconds,
        honest.cpuSeconds, honest.peakMiB);
    bool ok = true;
    const std::pair<const char*, const char*> hostile[] = {
        {"a 200 with a made-up range and an endless body", argv[2]},
        {"endless bytes that are no audio", argv[3]},
    };
    for (const auto& [what, url] : hostile) {
        const Cost cost = PlayInChild(url, seconds);
        const double extraCpu = cost.cpuSeconds - honest.cpuSeconds;
        const double extraMemory = cost.peakMiB - honest.peakMiB;
        std::printf(
            "%s: CPU %.2f s, %+.2f s over the honest one's (target <= %.0f); peak memory %.0f MiB, %+.0f "
            "MiB over it (target <= %.0f)\n",
            what, cost.cpuSeconds, extraCpu, kExtraCpuTargetSeconds, cost.peakMiB, extraMemory,
            kExtraMemoryTargetMiB);
        ok = ok && extraCpu <= kExtraCpuTargetSeconds && extraMemory <= kExtraMemoryTargetMiB;
    }
    return ok ? 0 : 1;
}
