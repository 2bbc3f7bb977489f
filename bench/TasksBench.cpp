// The download task list without widgets, for bench/tasks-bench:
//   tasks_bench batch FOLDER URL...   downloads every URL into FOLDER as one
//                                     batch, all started together, and
//                                     exits when the batch has ended
//   tasks_bench refresh               prints the cost of one refresh of a
//                                     list of 1,000 tasks, in microseconds

#include "Tasks.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <iostream>
#include <string>

namespace brelisko {
namespace {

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

int Batch(QCoreApplication& app, const std::string& folder, const std::vector<std::string>& urls)
{
    HeadlessView view;
    TTasks tasks(view);
    for (std::size_t i = 0; i < urls.size(); ++i)
        tasks.AddTask(folder, "Track " + std::to_string(i) + ".mp3", urls[i]);
    tasks.StartAll();
    // Timer1's refresh, and a quick look for the end so that the figure is
    // the transfers' and not the refresh's phase.
    QTimer refresh;
    QObject::connect(&refresh, &QTimer::timeout, [&] { tasks.UpdateProgress(); });
    refresh.start(1000);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (tasks.ActiveCount == 0)
            app.quit();
    });
    watch.start(5);
    app.exec();
    tasks.UpdateProgress();
    return tasks.ActiveCount == 0 ? 0 : 1;
}

int Refresh(const std::string& folder)
{
    HeadlessView view;
    TTasks tasks(view);
    for (int i = 0; i < 1000; ++i)
        tasks.AddTask(folder, "Track " + std::to_string(i) + ".mp3", "http://127.0.0.1:9/none.mp3");
    constexpr int kRounds = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds; ++round)
        tasks.UpdateProgress();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    std::cout << std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() / kRounds << "\n";
    return 0;
}

} // namespace
} // namespace brelisko

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 2 && args[0] == "batch")
            return brelisko::Batch(app, args[1] + "/", {args.begin() + 2, args.end()});
        if (args.size() == 2 && args[0] == "refresh")
            return brelisko::Refresh(args[1] + "/");
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    std::cerr << "usage: tasks_bench batch FOLDER URL... | tasks_bench refresh FOLDER\n";
    return 2;
}
