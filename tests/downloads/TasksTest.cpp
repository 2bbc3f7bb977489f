// The download task list against the demo site, drawn on a view that
// records what it is told: the files it creates and how they fail, the
// refresh of rows, indicators and status text, pause, resume and abort.

#include "Tasks.h"
#include "DemoSiteServer.h"
#include "EventLoop.h"
#include "TestHttp.h"
#include "Windows1251.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace brelisko {
namespace {

using testing::Http;
using testing::RunUntil;

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string W(std::string_view utf8)
{
    return Utf8ToWindows1251(utf8);
}

struct FakeIndicator : TTaskIndicator {
    int top = 0;
    int left = 0;
    std::int32_t max = 100;
    std::int32_t position = 0;
    void SetMax(std::int32_t value) override { max = value; }
    void SetPosition(std::int32_t value) override { position = value; }
    void SetLeft(int value) override { left = value; }
};

// The list's rows, its indicators, panel 0 and Timer1, as plain values.
struct RecordingView : TTasksView {
    std::vector<int> columnWidths{200, 150, 120, 200, 111};
    std::map<std::pair<int, int>, std::string> subItems;
    std::string SubItem(int row, int subItem) { return subItems[std::make_pair(row, subItem)]; }
    std::map<int, int> images;
    std::vector<FakeIndicator*> indicators;
    std::string status;
    bool timer = false;

    std::unique_ptr<TTaskIndicator> CreateIndicator(int top, int height) override
    {
        EXPECT_EQ(height, 16);
        auto indicator = std::make_unique<FakeIndicator>();
        indicator->top = top;
        indicators.push_back(indicator.get());
        return indicator;
    }
    int ColumnWidth(int column) const override { return columnWidths.at(static_cast<std::size_t>(column)); }
    void SetSubItem(int row, int subItem, const std::string& text) override
    {
        subItems[{row, subItem}] = text;
    }
    void SetImageIndex(int row, int imageIndex) override { images[row] = imageIndex; }
    void SetStatusText(const std::string& text) override { status = text; }
    void SetTimerEnabled(bool enabled) override { timer = enabled; }
};

class Tasks : public testing::DemoSiteTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString() + "/";
    }

    std::string Url(const std::string& path) const { return Site().StorageUrl(5, path); }
    std::string Served(const std::string& path) const { return Http({.url = Url(path)}).body; }

    // Refreshes as Timer1 would until `done` holds.
    bool RefreshUntil(const std::function<bool()>& done)
    {
        return RunUntil([&] {
            tasks_.UpdateProgress();
            return done();
        });
    }

    QTemporaryDir dir_;
    std::string folder_; // Windows-1251, as the program holds it
    RecordingView view_;
    TTasks tasks_{view_};
};

TEST_F(Tasks, ABatchDownloadsEveryTaskIntoItsNamedFile)
{
    const std::string cyrillic = W("Кино - Группа крови.mp3");
    const std::string asked = W("Кто? Что: где.mp3"); // characters other systems refuse
    tasks_.AddTask(folder_, cyrillic, Url("/bytes/120000.bin"));
    tasks_.AddTask(folder_, asked, Url("/bytes/70001.bin"));
    tasks_.AddTask(folder_, "Plain - Track.mp3", Url("/bytes/10.bin"));
    EXPECT_EQ(tasks_.Count, 3);
    EXPECT_EQ(tasks_.ActiveCount, 3);
    EXPECT_EQ(tasks_.NextTop, 20 + 3 * 17);
    ASSERT_EQ(view_.indicators.size(), 3u);
    EXPECT_EQ(view_.indicators[0]->top, 20);
    EXPECT_EQ(view_.indicators[1]->top, 37);
    EXPECT_EQ(view_.indicators[2]->top, 54);

    // Before the first answer.
    tasks_.UpdateProgress();
    EXPECT_EQ(view_.SubItem(0, 0), "0 Byte(s) / 0 Byte(s)");
    EXPECT_EQ(view_.SubItem(0, 1), W("0 Б/с"));
    EXPECT_EQ(view_.SubItem(0, 3), "00:00:00");
    EXPECT_EQ(view_.status, W(" Активных загрузок: 3"));

    tasks_.StartAll();
    EXPECT_TRUE(view_.timer);
    ASSERT_TRUE(RefreshUntil([&] { return !view_.timer; })) << view_.status;
    EXPECT_EQ(view_.status, W(" Все загрузки завершены"));
    EXPECT_EQ(tasks_.ActiveCount, 0);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(view_.images[row], 7) << row;
        EXPECT_EQ(view_.SubItem(row, 3), "00:00:00") << row;
        EXPECT_EQ(view_.indicators[static_cast<std::size_t>(row)]->position,
            view_.indicators[static_cast<std::size_t>(row)]->max);
    }
    // On disk the names are UTF-8.
    const std::filesystem::path dir = dir_.path().toStdString();
    EXPECT_EQ(ReadFile(dir / "Кино - Группа крови.mp3"), Served("/bytes/120000.bin"));
    EXPECT_EQ(ReadFile(dir / "Кто? Что: где.mp3"), Served("/bytes/70001.bin"));
    EXPECT_EQ(ReadFile(dir / "Plain - Track.mp3"), Served("/bytes/10.bin"));
}

TEST_F(Tasks, ANameThatCannotBeAFileFailsWithItsPathAndReason)
{
    std::ofstream(dir_.path().toStdString() + "/Old - Song.mp3") << "earlier bytes";
    tasks_.AddTask(folder_, "Old - Song.mp3", Url("/bytes/10.bin"));
    EXPECT_EQ(ReadFile(dir_.path().toStdString() + "/Old - Song.mp3"), "") << "created anew";

    struct Case {
        std::string folder;
        std::string name;
        std::string error;
    };
    const Case cases[] = {
        {folder_, "AC/DC - Back.mp3",
            "Cannot create file \"" + folder_ + "AC/DC - Back.mp3\". File names cannot hold \"/\""},
        {folder_, std::string("Nul\0l - x.mp3", 13),
            "Cannot create file \"" + folder_ + "Nul\\0l - x.mp3\". File names cannot hold a NUL character"},
        // Another task holds it.
        {folder_, "Old - Song.mp3",
            "Cannot create file \"" + folder_ + "Old - Song.mp3\". The file is in use by another download"},
        {folder_ + "missing/", "A - B.mp3",
            "Cannot create file \"" + folder_ + "missing/A - B.mp3\". No such file or directory"},
    };
    for (const Case& c : cases) {
        try {
            tasks_.AddTask(c.folder, c.name, Url("/bytes/10.bin"));
            ADD_FAILURE() << "no error for " << c.name;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
        EXPECT_EQ(tasks_.Count, 1) << "nothing added";
        EXPECT_EQ(tasks_.NextTop, 37);
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.path().toStdString() + "/AC")) << "no folder made";
}

TEST_F(Tasks, PauseResumeAndAbortActOnOneTask)
{
    const std::string path = "/fault/rate=300000/bytes/1500000.bin";
    tasks_.AddTask(folder_, "Slow - One.mp3", Url(path));
    tasks_.AddTask(folder_, "Slow - Two.mp3", Url(path));
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.Downloader(0).ReceivedCount > 100000; }));

    tasks_.PauseTask(0);
    EXPECT_EQ(tasks_.TaskStatus(0), "paused");
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.Downloader(0).AllPartsDone(); }));
    EXPECT_EQ(view_.images[0], 6);
    EXPECT_TRUE(std::filesystem::exists(dir_.path().toStdString() + "/Slow - One.mp3.stat"));

    // The transferring task holds its file: a resume cannot open it.
    EXPECT_THROW(tasks_.ResumeTask(folder_, "Slow - Two.mp3", 1), std::runtime_error);
    EXPECT_EQ(tasks_.TaskStatus(1), "played");

    tasks_.AbortTask(1);
    EXPECT_EQ(tasks_.TaskStatus(1), "aborted");
    tasks_.ResumeTask(folder_, "Slow - One.mp3", 0);
    EXPECT_EQ(tasks_.TaskStatus(0), "played");
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.TaskStatus(0) == "done"; }));
    EXPECT_EQ(view_.images[0], 7);
    EXPECT_EQ(view_.images[1], 10);
    EXPECT_EQ(tasks_.ActiveCount, 1) << "an aborted task stays unfinished";
    EXPECT_TRUE(view_.timer);
    EXPECT_EQ(ReadFile(dir_.path().toStdString() + "/Slow - One.mp3"), Served("/bytes/1500000.bin"));
}

TEST_F(Tasks, ARefusedFirstRequestShowsAsFailedAndStaysCounted)
{
    tasks_.AddTask(folder_, "Gone - Track.mp3", Url("/fault/status=404/bytes/10.bin"));
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return view_.images[0] == 10; }));
    EXPECT_EQ(tasks_.TaskStatus(0), "Error 404");
    EXPECT_EQ(tasks_.ActiveCount, 1);
    EXPECT_TRUE(view_.timer);
    EXPECT_EQ(view_.status, W(" Активных загрузок: 1"));

    // A resume tries again: the failed task's own file is no obstacle.
    tasks_.ResumeTask(folder_, "Gone - Track.mp3", 0);
    EXPECT_EQ(tasks_.TaskStatus(0), "played");
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.TaskStatus(0) != "played"; }));
    EXPECT_EQ(tasks_.TaskStatus(0), "Error 404");
}

TEST_F(Tasks, ANewBatchEndsTheOldOneAndItsFilesStay)
{
    const std::string path = "/fault/rate=200000/bytes/1000000.bin";
    tasks_.AddTask(folder_, "Long - Track.mp3", Url(path));
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.Downloader(0).ReceivedCount > 50000; }));
    tasks_.ClearTasks();
    EXPECT_EQ(tasks_.Count, 0);
    EXPECT_EQ(tasks_.NextTop, 20);
    EXPECT_EQ(tasks_.ActiveCount, 0);
    EXPECT_GT(std::filesystem::file_size(dir_.path().toStdString() + "/Long - Track.mp3"), 0u);

    // The same track again: its file is free and created anew.
    tasks_.AddTask(folder_, "Long - Track.mp3", Url("/bytes/1000.bin"));
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.ActiveCount == 0; }));
    EXPECT_EQ(ReadFile(dir_.path().toStdString() + "/Long - Track.mp3"), Served("/bytes/1000.bin"));
}

TEST_F(Tasks, NothingQueuedEndsOnTheFirstRefresh)
{
    tasks_.StartAll();
    EXPECT_TRUE(view_.timer);
    tasks_.UpdateProgress();
    EXPECT_FALSE(view_.timer);
    EXPECT_EQ(view_.status, W(" Все загрузки завершены"));
}

TEST_F(Tasks, IndicatorsFollowTheFirstThreeColumns)
{
    for (const char* name : {"A - 1.mp3", "A - 2.mp3"})
        tasks_.AddTask(folder_, name, Url("/bytes/10.bin"));
    tasks_.AlignIndicators();
    EXPECT_EQ(view_.indicators[0]->left, 470);
    view_.columnWidths[0] += 35;
    tasks_.AlignIndicators();
    EXPECT_EQ(view_.indicators[0]->left, 505);
    EXPECT_EQ(view_.indicators[1]->left, 505);
}

} // namespace
} // namespace brelisko
