// SPDX-License-Identifier: GPL-3.0-or-later

// The download task list without widgets, for bench/tasks-bench:
//   tasks_bench FOLDER URL...   downloads every URL into FOLDER as one batch,
//                               queued as the program queues it (three at
//                               a time by default), and exits when the
//                               batch has ended; prints the descriptors the
//                               process held before the batch and once it
//                               had ended

#include "BenchTracks.h"
#include "Tasks.h"

#include <QCoreApplication>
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

int Batch(QCoreApplication& app, const std::filesystem::path& folder, const std::vector<std::string>& urls)
{
    const int before = OpenDescriptors();
    HeadlessView view;
    TTasks tasks(view);
    tasks.AddTasks(folder, BenchTracks(urls));
    tasks.StartAll();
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
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << "usage: tasks_bench FOLDER URL...\n";
        return 2;
    }
    try {
        return brelisko::Batch(app, args[0], {args.begin() + 1, args.end()});
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
