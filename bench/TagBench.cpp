// SPDX-License-Identifier: GPL-3.0-or-later

// The cost of tagging one saved track (TrackTags.h), for bench/tags-bench:
//   tag_bench FILE RUNS
//       copies FILE (an MP3) beside itself RUNS times after the room a
//       download keeps for its tag, and tags each copy with a Cyrillic
//       performer and title, as the task list does when a download ends;
//       prints "tag MEDIAN_MS": the median time of one tagging.

#include "TrackTags.h"
#include "Windows1251.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace brelisko {
namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double MillisecondsOf(const auto& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace
} // namespace brelisko

int main(int argc, char** argv)
{
    using namespace brelisko;
    if (argc != 3) {
        std::cerr << "usage: tag_bench FILE RUNS\n";
        return 2;
    }
    const std::filesystem::path source = argv[1];
    const int runs = std::max(1, std::atoi(argv[2]));
    const std::filesystem::path copy = source.string() + ".bench.mp3";
    const std::string performer = Utf8ToWindows1251("Смысловые галлюцинации");
    const std::string title = Utf8ToWindows1251("Вечно молодой");
    std::vector<double> tagging;
    try {
        for (int i = 0; i < runs; ++i) {
            {
                std::ofstream out(copy, std::ios::binary | std::ios::trunc);
                out << TagRoom(kTagRoom) << std::ifstream(source, std::ios::binary).rdbuf();
            }
            // Its writing back to the disk does not count.
            const int written = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
            ::fsync(written);
            ::close(written);
            tagging.push_back(MillisecondsOf([&] { TagSavedTrack(copy, performer, title, kTagRoom); }));
        }
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        std::filesystem::remove(copy);
        return 1;
    }
    std::filesystem::remove(copy);
    std::cout << "tag " << Median(tagging) << "\n";
    return 0;
}
