// SPDX-License-Identifier: GPL-3.0-or-later

// The download list of the downloads tab with 1,000 tasks, for
// bench/tasks-bench:
//   task_list_bench FOLDER   prints the cost of one refresh of the list
//                            (Timer1's handler) with every row's texts and
//                            bar changed, of painting the rows in view after
//                            it, bars included, of writing the list file
//                            for the next start and of a one-byte file
//                            written the same way beside it (the disk's own
//                            syncs, which a list that must survive a power
//                            cut waits for), in microseconds, and of
//                            restoring the list from it, in milliseconds
//                            (medians)
// Runs on Qt's offscreen platform.

#include "BenchTracks.h"
#include "ImageList.h"
#include "ListView.h"
#include "TaskFile.h"
#include "TaskListView.h"
#include "Tasks.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

namespace brelisko {
namespace {

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The download list as the downloads tab has it, shown.
struct DownloadList {
    QWidget window;
    const ImageList images;
    ListView list{&window, images,
        {{QStringLiteral("Имя файла"), 200}, {QStringLiteral("Размер"), 150},
            {QStringLiteral("Скорость"), 120}, {QStringLiteral("%"), 200},
            {QStringLiteral("Осталось времени"), 111}},
        {.smallImages = true}};
    QTimer timer;
    TaskListView view{list, timer, [](const std::string&) {}};
    TTasks tasks{view};

    DownloadList()
    {
        window.resize(801, 431);
        list.setGeometry(8, 64, 785, 361);
    }
};

int Refresh(const std::filesystem::path& folder)
{
    DownloadList shown;
    TTasks& tasks = shown.tasks;
    ListView& list = shown.list;
    std::vector<std::string> urls(1000, "http://127.0.0.1:9/none.mp3");
    tasks.AddTasks(folder, BenchTracks(urls));
    shown.window.show();
    QApplication::processEvents();

    // Every task moves on every refresh, so that every row's texts and bar
    // change; the rows in view are then painted again, as the event loop
    // does after Timer1's handler.
    constexpr int kRounds = 200;
    std::vector<double> refreshes;
    std::vector<double> paints;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < tasks.Count; ++i) {
            TMultipartHttpDownloader& downloader = tasks.Downloader(i);
            downloader.ContentLength = 5'000'000 + i;
            downloader.ReceivedCount = (round + 1) * 24'000 + i;
            downloader.CurrentSpeed = 100'000 + round;
            downloader.TimeLeft = static_cast<std::uint32_t>(60'000 - round * 100);
        }
        const auto start = std::chrono::steady_clock::now();
        tasks.UpdateProgress();
        tasks.AlignIndicators();
        const auto refreshed = std::chrono::steady_clock::now();
        list.viewport()->repaint();
        const auto painted = std::chrono::steady_clock::now();
        refreshes.push_back(std::chrono::duration<double, std::micro>(refreshed - start).count());
        paints.push_back(std::chrono::duration<double, std::micro>(painted - refreshed).count());
    }
    std::cout << static_cast<long>(Median(refreshes)) << " " << static_cast<long>(Median(paints)) << " ";

    // The list kept for the next start: written after a change, then
    // restored into a new download list, as the next start does before it
    // shows the window.
    const std::filesystem::path listFile = folder / "state" / "downloads.list";
    tasks.SetListFile(listFile);
    std::vector<double> writes;
    for (int round = 0; round < 50; ++round) {
        const auto start = std::chrono::steady_clock::now();
        tasks.SaveList();
        writes.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    // The same durable replacement of a file of one byte: what the disk
    // takes to sync a file and its folder, whatever is written.
    std::vector<double> syncs;
    for (int round = 0; round < 50; ++round) {
        const auto start = std::chrono::steady_clock::now();
        ReplaceFile(folder / "state" / "one-byte", "x");
        syncs.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::vector<double> restores;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        {
            DownloadList next;
            next.tasks.SetListFile(listFile);
            next.tasks.Restore(false);
            if (next.tasks.Count != 1000)
                throw std::runtime_error("the list did not come back whole");
            restores.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::cout << static_cast<long>(Median(writes)) << " " << static_cast<long>(Median(syncs)) << " "
              << Median(restores) << "\n";
    return 0;
}

} // namespace
} // namespace brelisko

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: task_list_bench FOLDER\n";
        return 2;
    }
    try {
        return brelisko::Refresh(argv[1]);
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
