// SPDX-License-Identifier: GPL-3.0-or-later

// The download task list without widgets, for bench/tasks-bench and
// bench/speed-limit-bench:
//   tasks_bench [OPTIONS] FOLDER URL...
//                               downloads every URL into FOLDER as one batch,
//                               queued as the program queues it (three at
//                               a time by default), and exits when the
//                               batch has ended; prints the descriptors the
//                               process held before the batch and once it
//                               had ended
//   --max-active N              N at a time (MaxActive)
//   --max-speed-kib N           the batch's speed limit (MaxSpeedKiB), and
//                               every 100 ms a line "received MS BYTES":
//                               the bytes every task has received MS
//                               milliseconds after the start
//   --limit-for S               lifts the limit S seconds after the start,
//                               so that the batch then ends at full speed

#include "BenchTracks.h"
#include "Tasks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <filesystem>
#include <iostream>
#include <string>
namespace brelisko {
namespace {

int OpenDescriptors()
{
    return static_cast<int>(std::distance(
        std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

struct NullIndicator : TTaskIndicator {
    void SetMax(std::int32_t) override { }
    void SetPosition(std::int32_t) override { }
    void SetLeft(int) override { }
};

// A view that takes every text, as a list would, and keeps the timer's
// state.
struct HeadlessView : TTasksView {
    std::string last;
    bool timer = false;
    void AddRow(const std::string& caption) override { last = caption; }
    void RemoveRow(int) override { }
    void ClearRows() override { }
    std::unique_ptr<TTaskIndicator> CreateIndicator(int, int) override
    {
        return std::make_unique<NullIndicator>();
    }
    int ColumnWidth(int) const override { return 150; }
    void SetSubItem(int, int, const std::string& text) override { last = text; }
    void SetImageIndex(int, int) override { }
    void SetStatusText(const std::string& text) override { last = text; }
    void SetTimerEnabled(bool enabled) override { timer = enabled; }
};

struct BatchOptions {
    int maxActive = 3;
    int maxSpeedKiB = 0;
    int limitForSeconds = 0; // 0: for the whole batch
};

int Batch(QCoreApplication& app, const BatchOptions& options, const std::filesystem::path& folder,
    const std::vector<std::string>& urls)
{
    const int before = OpenDescriptors();
    HeadlessView view;
    TTasks tasks(view);
    tasks.SetMaxActive(options.maxActive);
    tasks.SetMaxSpeed(options.maxSpeedKiB);
    tasks.AddTasks(folder, BenchTracks(urls));
    QElapsedTimer clock;
    clock.start();
    tasks.StartAll();
    // What the limit lets through, read as often as the bucket's own burst
    // lasts (a tenth of a second), on a timer that does not drift by 5 %.
    QTimer sample;
    sample.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sample, &QTimer::timeout, [&] {
        std::int64_t received = 0;
        for (int i = 0; i < tasks.Count; ++i)
            received += tasks.Downloader(i).ReceivedCount;
        std::cout << "received " << clock.nsecsElapsed() / 1000000 << " " << received << "\n";
    });
    if (options.maxSpeedKiB > 0)
        sample.start(100);
    if (options.limitForSeconds > 0) {
        QTimer::singleShot(options.limitForSeconds * 1000, &app, [&] {
            sample.stop();
            tasks.SetMaxSpeed(0);
        });
    }
    // Timer1's refresh, and a quick look for the end so that the figure is
    // the transfers' and not the refresh's phase.
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, [&] { tasks.UpdateProgress(); });
    refresh.start(1000);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (tasks.Stopped())
            app.quit();
    });
    watch.start(5);
    app.exec();
    tasks.UpdateProgress();
    // The tasks release their connections from the event loop.
    QTimer::singleShot(0, &app, [&] { app.quit(); });
    app.exec();
    std::cout << "descriptors " << before << " " << OpenDescriptors() << "\n";
    return tasks.ActiveCount == 0 ? 0 : 1;
}

} // namespace
} // namespace brelisko

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    brelisko::BatchOptions options;
    const std::pair<const char*, int*> numbers[] = {{"--max-active", &options.maxActive},
        {"--max-speed-kib", &options.maxSpeedKiB}, {"--limit-for", &options.limitForSeconds}};
    try {
        for (bool found = true; found && args.size() >= 2;) {
            found = false;
            for (const auto& [name, value] : numbers) {
                if (!args.empty() && args[0] == name) {
                    *value = std::stoi(args.at(1));
                    args.erase(args.begin(), args.begin() + 2);
                    found = true;
                }
            }
        }
        if (args.empty() || args[0].starts_with("--")) {
            std::cerr
                << "usage: tasks_bench [--max-active N] [--max-speed-kib N [--limit-for S]] FOLDER URL...\n";
            return 2;
        }
        return brelisko::Batch(app, options, args[0], {args.begin() + 1, args.end()});
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
