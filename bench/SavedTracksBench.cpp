// SPDX-License-Identifier: GPL-3.0-or-later

// The record of saved tracks at a user's scale, for bench/tasks-bench:
//   saved_tracks_bench FOLDER   records 100,000 saved tracks (each an empty
//                               file in FOLDER) and prints, in milliseconds
//                               (medians of several runs), the cost of
//                               looking up a batch of 1,000 ticked tracks
//                               in the record already read, half of them
//                               saved before, and of the same lookup by a
//                               program that has just started, which reads
//                               the record first

#include "SavedTracks.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace brelisko {
namespace {

constexpr int kSaved = 100'000;
constexpr int kTicked = 1'000;
constexpr int kRuns = 7;

std::string Url(int track)
{
    // As long as the site's storage links.
    return "http://cs" + std::to_string(100 + track % 400) + ".storage.test/u"
        + std::to_string(1000 + track % 997) + "/audio/" + std::to_string(0x5f3a1c00 + track) + "abcdef.mp3";
}

double Milliseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double Median(std::vector<double> figures)
{
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

// Looks up the batch: every other ticked track was saved, spread over the
// whole record; the rest are new. Returns how many were found.
int LookUp(SavedTracks& saved)
{
    int found = 0;
    for (int i = 0; i < kTicked; ++i) {
        const int track = i % 2 == 0 ? i * (kSaved / kTicked) : kSaved + i;
        found += saved.FindByUrl(Url(track)) ? 1 : 0;
    }
    return found;
}

int Run(const std::filesystem::path& folder)
{
    const std::filesystem::path record = folder / "state" / "saved.list";
    {
        SavedTracks saved(record);
        for (int track = 0; track < kSaved; ++track) {
            const std::filesystem::path file = folder
                / ("Performer " + std::to_string(track % 5000) + " - Title " + std::to_string(track)
                    + ".mp3");
            std::ofstream{file};
            saved.Add(Url(track), "Performer " + std::to_string(track % 5000),
                "Title " + std::to_string(track), file);
        }
        if (saved.Count() != kSaved) {
            std::cerr << "recorded " << saved.Count() << " of " << kSaved << "\n";
            return 1;
        }
    }
    std::vector<double> started;
    std::vector<double> lookups;
    for (int run = 0; run < kRuns; ++run) {
        const auto begin = std::chrono::steady_clock::now();
        SavedTracks saved(record);
        const int first = LookUp(saved);
        const auto read = std::chrono::steady_clock::now();
        const int second = LookUp(saved);
        const auto end = std::chrono::steady_clock::now();
        if (first != kTicked / 2 || second != kTicked / 2) {
            std::cerr << "found " << first << " and " << second << " of " << kTicked / 2 << "\n";
            return 1;
        }
        started.push_back(Milliseconds(read - begin));
        lookups.push_back(Milliseconds(end - read));
    }
    std::cout << Median(lookups) << ' ' << Median(started) << '\n';
    return 0;
}

} // namespace
} // namespace brelisko

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: saved_tracks_bench FOLDER\n";
        return 2;
    }
    return brelisko::Run(argv[1]);
}
