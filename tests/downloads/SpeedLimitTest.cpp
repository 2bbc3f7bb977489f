// SPDX-License-Identifier: GPL-3.0-or-later

// The download list's speed limit (MaxSpeedKiB) against the demo site: a
// batch keeps near its limit, shared by its tasks so that none waits for
// the others to end; 0 lets it run free; a new limit applies to the
// transfers already running; a task paused, resumed or aborted while its
// requests wait for their turn, or a list that goes while they wait, ends
// as any other. Every file is the one served. The bands are wide, as a busy
// machine slows a test: the figure itself is held by bench/speed-limit-bench.

#include "DemoSiteServer.h"
#include "EventLoop.h"
#include "Tasks.h"
#include "TestHttp.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace brelisko {
namespace {

using testing::Http;
using testing::RunFor;
using testing::RunUntil;

using testing::ReadFile;

struct NoIndicator : TTaskIndicator {
    void SetMax(std::int32_t) override { }
    void SetPosition(std::int32_t) override { }
    void SetLeft(int) override { }
};

// Only Timer1's state matters here: the list's end.
struct TimerView : TTasksView {
    bool timer = false;
    void AddRow(const std::string&) override { }
    void RemoveRow(int) override { }
    void ClearRows() override { }
    std::unique_ptr<TTaskIndicator> CreateIndicator(int, int) override
    {
        return std::make_unique<NoIndicator>();
    }
    int ColumnWidth(int) const override { return 100; }
    void SetSubItem(int, int, const std::string&) override { }
    void SetImageIndex(int, int) override { }
    void SetStatusText(const std::string&) override { }
    void SetTimerEnabled(bool enabled) override { timer = enabled; }
};

class SpeedLimit : public testing::DemoSiteTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString();
    }

    static std::string Path(int bytes) { return "/bytes/" + std::to_string(bytes) + ".bin"; }
    static std::string Url(int bytes) { return Site().StorageUrl(5, Path(bytes)); }
    static std::string Served(int bytes) { return Http({.url = Url(bytes)}).body; }

    // Tasks "Speed - I" downloading /bytes/SIZE.bin, one size each.
    void AddTasks(TTasks& tasks, const std::vector<int>& sizes) const
    {
        std::vector<QueuedTrack> tracks;
        for (const int size : sizes) {
            QueuedTrack track;
            track.performer = "Speed";
            track.title = std::to_string(tracks.size());
            track.url = Url(size);
            tracks.push_back(track);
        }
        tasks.AddTasks(folder_, tracks);
    }

    std::string Saved(int task) const
    {
        return ReadFile(folder_ / ("Speed - " + std::to_string(task) + ".mp3"));
    }

    static std::int64_t Received(const TTasks& tasks)
    {
        std::int64_t received = 0;
        for (int i = 0; i < tasks.Count; ++i)
            received += tasks.Downloader(i).ReceivedCount;
        return received;
    }

    // KiB a second that the tasks receive over the next `ms`.
    static double SpeedOver(TTasks& tasks, int ms)
    {
        const std::int64_t before = Received(tasks);
        QElapsedTimer clock;
        clock.start();
        RunUntil(
            [&] {
                tasks.UpdateProgress();
                return false;
            },
            ms);
        return static_cast<double>(Received(tasks) - before) / 1024
            / (static_cast<double>(clock.elapsed()) / 1000);
    }

    // Refreshes as Timer1 would until the batch has ended.
    static bool RunToEnd(TTasks& tasks, const TimerView& view, const std::function<void()>& each = {})
    {
        return RunUntil(
            [&] {
                tasks.UpdateProgress();
                if (each)
                    each();
                return !view.timer;
            },
            60000);
    }

    QTemporaryDir dir_;
    std::filesystem::path folder_;
};

// The whole batch's speed, queued tasks and first requests included; as
// the first of the tasks that start together ends, the others have half of
// their bytes or more.
TEST_F(SpeedLimit, ABatchKeepsToItsLimitSharedByItsTasks)
{
    struct Case {
        int maxSpeedKiB;
        int maxActive;
        std::vector<int> sizes;
    };
    const Case cases[] = {
        {256, 3, {300000, 300001, 300002, 300003}},
        {1024, 2, {2500000, 2500001}},
        {0, 3, {3000000, 3000001, 3000002}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("MaxSpeedKiB " + std::to_string(c.maxSpeedKiB));
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            std::filesystem::remove(entry.path());
        TimerView view;
        TTasks tasks(view);
        // Files compared with the bytes served: no room for a tag.
        tasks.SetWriteTags(false);
        tasks.SetMaxActive(c.maxActive);
        tasks.SetMaxSpeed(c.maxSpeedKiB);
        AddTasks(tasks, c.sizes);
        std::int64_t total = 0;
        for (const int size : c.sizes)
            total += size;

        QElapsedTimer clock;
        clock.start();
        tasks.StartAll();
        // Under no limit a task need not even have started as another ends.
        bool shareChecked = c.maxSpeedKiB == 0;
        ASSERT_TRUE(RunToEnd(tasks, view, [&] {
            bool firstEnded = false;
            for (int i = 0; i < c.maxActive; ++i)
                firstEnded = firstEnded || tasks.TaskStatus(i) == "done";
            if (shareChecked || !firstEnded)
                return;
            shareChecked = true;
            for (int i = 0; i < c.maxActive; ++i)
                EXPECT_GE(tasks.Downloader(i).ReceivedCount, c.sizes[static_cast<std::size_t>(i)] / 2) << i;
        }));
        const double speed
            = static_cast<double>(total) / 1024 / (static_cast<double>(clock.elapsed()) / 1000);
        if (c.maxSpeedKiB > 0) {
            EXPECT_LE(speed, c.maxSpeedKiB * 1.15);
            EXPECT_GE(speed, c.maxSpeedKiB * 0.5);
        } else {
            EXPECT_GE(speed, 4 * 1024) << "free, far above the limits of the other cases";
        }
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            EXPECT_EQ(tasks.TaskStatus(static_cast<int>(i)), "done") << i;
            EXPECT_TRUE(Saved(static_cast<int>(i)) == Served(c.sizes[i])) << i;
        }
    }
}

TEST_F(SpeedLimit, ANewLimitAppliesToTheTransfersAlreadyRunning)
{
    TimerView view;
    TTasks tasks(view);
    tasks.SetWriteTags(false);
    tasks.SetMaxSpeed(128);
    AddTasks(tasks, {4000000, 4000001});
    tasks.StartAll();
    RunFor(500);
    const double slow = SpeedOver(tasks, 2000);
    EXPECT_LE(slow, 128 * 1.3);
    EXPECT_GE(slow, 128 * 0.5);

    tasks.SetMaxSpeed(1024);
    const double faster = SpeedOver(tasks, 2000);
    EXPECT_LE(faster, 1024 * 1.3);
    EXPECT_GE(faster, 2 * slow);

    // No limit: the rest in a moment, every byte in its place.
    tasks.SetMaxSpeed(0);
    ASSERT_TRUE(RunToEnd(tasks, view));
    EXPECT_TRUE(Saved(0) == Served(4000000));
    EXPECT_TRUE(Saved(1) == Served(4000001));
}

// At 32 KiB a second nearly every request waits for its turn, paused in
// libcurl with a block it has not taken yet.
TEST_F(SpeedLimit, TasksStoppedWhileTheirRequestsWaitEndAsAnyOther)
{
    TimerView view;
    TTasks tasks(view);
    tasks.SetWriteTags(false);
    tasks.SetMaxSpeed(32);
    AddTasks(tasks, {1000000, 1000001, 1000002});
    tasks.StartAll();
    ASSERT_TRUE(RunUntil(
        [&] { return tasks.Downloader(0).ReceivedCount > 0 && tasks.Downloader(1).ReceivedCount > 0; }));
    tasks.PauseTask(0);
    tasks.AbortTask(1);
    ASSERT_TRUE(RunUntil([&] {
        tasks.UpdateProgress();
        return tasks.Downloader(0).AllPartsDone() && tasks.Downloader(1).AllPartsDone();
    }));
    EXPECT_EQ(tasks.TaskStatus(0), "paused");
    EXPECT_EQ(tasks.TaskStatus(1), "aborted");
    EXPECT_EQ(tasks.TransferringCount(), 1);

    tasks.ResumeTask(0);
    RunFor(500);
    tasks.SetMaxSpeed(0);
    ASSERT_TRUE(RunToEnd(tasks, view));
    EXPECT_EQ(tasks.TaskStatus(0), "done");
    EXPECT_EQ(tasks.TaskStatus(2), "done");
    EXPECT_TRUE(Saved(0) == Served(1000000)) << "resumed from its state file";
    EXPECT_TRUE(Saved(2) == Served(1000002));

    // A list that goes while its requests wait leaves nothing behind that
    // a timer could reach.
    {
        TimerView gone;
        TTasks going(gone);
        going.SetWriteTags(false);
        going.SetMaxSpeed(16);
        std::vector<QueuedTrack> tracks(2);
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            tracks[i].performer = "Gone";
            tracks[i].title = std::to_string(i);
            tracks[i].url = Url(2000000);
        }
        going.AddTasks(folder_, tracks);
        going.StartAll();
        RunFor(700);
        EXPECT_GT(Received(going), 0);
    }
    RunFor(500);
}

} // namespace
} // namespace brelisko
