// SPDX-License-Identifier: GPL-3.0-or-later

// The download task list without widgets, for bench/tasks-bench and
// bench/speed-limit-bench:
//   tasks_bench [--max-active N] [--list-file FILE] [--write-tags 0|1]
//               [--max-speed-kib N [--limit-for S]] FOLDER URL...
//       downloads every URL into FOLDER as one batch, queued as the program
//       queues it (MaxActive N at a time, three by default), keeping the
//       list in FILE as the program keeps it for the next start (no list
//       by default), and exits when the batch has ended, 1 when a task did
//       not end done. --write-tags 0 leaves the files as served (WriteTags;
//       1, the default, tags each as it ends). With --max-speed-kib the batch keeps to that speed
//       limit (MaxSpeedKiB), and every 100 ms a line "received MS BYTES"
//       gives the bytes every task has received MS milliseconds after the
//       start; --limit-for lifts the limit S seconds after the start, so
//       that the batch then ends at full speed. Prints
//       "descriptors IDLE PEAK AFTER": the descriptors the process held
//       before the batch, the most it held at once during it and those it
//       held once it had ended. The peak is counted as each task starts and
//       stops and every millisecond between, so that the connections of
//       the tasks that run are counted too (they open inside libcurl,
//       between the task list's own events).

#include "BenchTracks.h"
#include "DownloadSettings.h"
#include "Tasks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
namespace brelisko {
namespace {

// Counted with one readdir over /proc/self/fd, less its own descriptor, so
// that the count costs little enough to be taken every millisecond. With
// no descriptor left to read the folder, the process holds its limit.
int OpenDescriptors()
{
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr && errno == EMFILE) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        return static_cast<int>(limit.rlim_cur);
    }
    if (fds == nullptr) {
        // Called from the event loop, which no exception may leave.
        std::cerr << "cannot count the descriptors: " << std::strerror(errno) << "\n";
        std::exit(1);
    }
    int count = 0;
    while (const dirent* entry = ::readdir(fds))
        count += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(fds);
    return count - 1;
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

struct Options {
    int maxActive = DownloadSettings::kDefaultMaxActive;
    std::filesystem::path listFile;
    int maxSpeedKiB = 0;
    int limitForSeconds = 0; // 0: for the whole batch
    int writeTags = 1;
};

int Batch(QCoreApplication& app, const Options& options, const std::filesystem::path& folder,
    const std::vector<std::string>& urls)
{
    const int idle = OpenDescriptors();
    int peak = idle;
    const auto sample = [&peak] { peak = std::max(peak, OpenDescriptors()); };
    HeadlessView view;
    TTasks tasks(view);
    tasks.SetMaxActive(options.maxActive);
    tasks.SetMaxSpeed(options.maxSpeedKiB);
    tasks.SetWriteTags(options.writeTags != 0);
    if (!options.listFile.empty())
        tasks.SetListFile(options.listFile);
    tasks.AddTasks(folder, BenchTracks(urls));
    // Each task's stop, before and after the queue starts the next ones in
    // its place; the task list's own handlers run as they would.
    for (int i = 0; i < tasks.Count; ++i) {
        TMultipartHttpDownloader& downloader = tasks.Downloader(i);
        downloader.OnStopped = [&sample, onStopped = downloader.OnStopped](TMultipartHttpDownloader& sender) {
            sample();
            onStopped(sender);
            sample();
        };
    }
    QElapsedTimer clock;
    clock.start();
    tasks.StartAll();
    sample();
    // What the limit lets through, read as often as the bucket's own burst
    // lasts (a tenth of a second), on a timer that does not drift by 5 %.
    QTimer received;
    received.setTimerType(Qt::PreciseTimer);
    QObject::connect(&received, &QTimer::timeout, [&] {
        std::int64_t bytes = 0;
        for (int i = 0; i < tasks.Count; ++i)
            bytes += tasks.Downloader(i).ReceivedCount;
        std::cout << "received " << clock.nsecsElapsed() / 1000000 << " " << bytes << "\n";
    });
    if (options.maxSpeedKiB > 0)
        received.start(100);
    if (options.limitForSeconds > 0) {
        QTimer::singleShot(options.limitForSeconds * 1000, &app, [&] {
            received.stop();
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
        sample();
        if (tasks.Stopped())
            app.quit();
    });
    watch.start(1);
    app.exec();
    tasks.UpdateProgress();
    // The tasks release their connections from the event loop.
    QTimer::singleShot(0, &app, [&] { app.quit(); });
    app.exec();
    std::cout << "descriptors " << idle << " " << peak << " " << OpenDescriptors() << "\n";
    return tasks.ActiveCount == 0 ? 0 : 1;
}

int Usage()
{
    std::cerr << "usage: tasks_bench [--max-active N] [--list-file FILE] [--write-tags 0|1] "
                 "[--max-speed-kib N [--limit-for S]] FOLDER URL...\n";
    return 2;
}

} // namespace
} // namespace brelisko

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    brelisko::Options options;
    const std::pair<const char*, int*> numbers[]
        = {{"--max-active", &options.maxActive}, {"--max-speed-kib", &options.maxSpeedKiB},
            {"--limit-for", &options.limitForSeconds}, {"--write-tags", &options.writeTags}};
    while (args.size() >= 2 && args[0].starts_with("--")) {
        const auto number = std::find_if(
            std::begin(numbers), std::end(numbers), [&](const auto& each) { return args[0] == each.first; });
        if (number != std::end(numbers)) {
            const std::string& digits = args[1];
            const auto [end, error]
                = std::from_chars(digits.data(), digits.data() + digits.size(), *number->second);
            if (error != std::errc() || end != digits.data() + digits.size())
                return brelisko::Usage();
        } else if (args[0] == "--list-file") {
            options.listFile = args[1];
        } else {
            return brelisko::Usage();
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty() || args[0].starts_with("--"))
        return brelisko::Usage();
    try {
        return brelisko::Batch(app, options, args[0], {args.begin() + 1, args.end()});
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
