// SPDX-License-Identifier: GPL-3.0-or-later

// The download task list against the demo site, drawn on a view that
// records what it is told: the names it settles and the files it claims,
// what a batch that cannot be queued leaves behind, the refresh of rows,
// indicators and status text, pause, resume and abort, and how every batch
// ends; what a damaged or planted list, another spelling of a folder and a
// full disk leave.

#include "Tasks.h"
#include "DemoSiteServer.h"
#include "DisplayFormat.h"
#include "DownloadSettings.h"
#include "EventLoop.h"
#include "TaskFile.h"
#include "TaskFileName.h"
#include "TaskListFile.h"
#include "TestHttp.h"
#include "Windows1251.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brelisko {
namespace {

using testing::Http;
using testing::RunFor;
using testing::RunUntil;

using testing::ReadFile;

std::string W(std::string_view utf8)
{
    return Utf8ToWindows1251(utf8);
}

// The names in a folder.
std::set<std::string> Names(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Writes `file` until it holds `bytes` or its disk is full.
void Fill(const std::filesystem::path& file, std::size_t bytes = SIZE_MAX)
{
    const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string block(64 * 1024, 'f');
    for (std::size_t written = 0; out >= 0 && written < bytes;) {
        const ssize_t n = ::write(out, block.data(), std::min(block.size(), bytes - written));
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    if (out >= 0)
        ::close(out);
}

// A tmpfs of `size` mounted on an empty folder for one test, and unmounted
// when it goes; Mounted() is false where the system does not let us mount
// (not root, or in a container without the right).
class SmallDisk {
public:
    SmallDisk(std::filesystem::path folder, const std::string& size) : folder_(std::move(folder))
    {
        std::filesystem::create_directories(folder_);
        const std::string options = "size=" + size + ",mode=0755";
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~SmallDisk()
    {
        if (mounted_)
            ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string error_;
};

// The files of `folder` this process holds open.
int OpenFilesIn(const std::filesystem::path& folder)
{
    int open = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
        open += !error && target.parent_path() == folder ? 1 : 0;
    }
    return open;
}

// What the demo site counts of its storage answers (demosite/README.md).
nlohmann::json Active(const testing::DemoSiteServer& site)
{
    return nlohmann::json::parse(Http({.url = site.MainUrl("/__active")}).body);
}

// While it lives, this process can open no descriptor more.
class NoDescriptorLeft {
public:
    NoDescriptorLeft()
    {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        // The lowest free number is the one the next open takes.
        const int next = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(next);
        rlimit limited = old_;
        limited.rlim_cur = static_cast<rlim_t>(next);
        ::setrlimit(RLIMIT_NOFILE, &limited);
    }
    ~NoDescriptorLeft() { ::setrlimit(RLIMIT_NOFILE, &old_); }
    NoDescriptorLeft(const NoDescriptorLeft&) = delete;
    NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

private:
    rlimit old_{};
};

int OpenDescriptors()
{
    return static_cast<int>(std::distance(
        std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

struct FakeIndicator : TTaskIndicator {
    int row = 0;
    std::int32_t max = 100;
    std::int32_t position = 0;
    void SetMax(std::int32_t value) override { max = value; }
    void SetPosition(std::int32_t value) override { position = value; }
    // Where the bar lies in the real list is the window's to show.
    void SetLeft(int) override { }
};

// The list's rows, its indicators, panel 0 and Timer1, as plain values.
struct RecordingView : TTasksView {
    std::vector<int> columnWidths{200, 150, 120, 200, 111};
    std::vector<std::string> captions;
    std::map<std::pair<int, int>, std::string> subItems;
    std::string SubItem(int row, int subItem) { return subItems[std::make_pair(row, subItem)]; }
    std::map<int, int> images;
    std::vector<FakeIndicator*> indicators;
    std::string status;
    bool timer = false;

    void AddRow(const std::string& caption) override
    {
        const int row = static_cast<int>(captions.size());
        captions.push_back(caption);
        for (int subItem = 0; subItem < 4; ++subItem)
            subItems[{row, subItem}] = "???";
        images[row] = 0;
    }
    void RemoveRow(int row) override
    {
        // The rows after it move up one.
        captions.erase(captions.begin() + row);
        std::map<std::pair<int, int>, std::string> items;
        for (const auto& [cell, text] : subItems) {
            if (cell.first != row)
                items[{cell.first > row ? cell.first - 1 : cell.first, cell.second}] = text;
        }
        subItems = std::move(items);
        std::map<int, int> shifted;
        for (const auto& [at, image] : images) {
            if (at != row)
                shifted[at > row ? at - 1 : at] = image;
        }
        images = std::move(shifted);
        indicators.erase(indicators.begin() + row);
    }
    void ClearRows() override
    {
        captions.clear();
        subItems.clear();
        images.clear();
        indicators.clear();
    }
    std::unique_ptr<TTaskIndicator> CreateIndicator(int row, int height) override
    {
        EXPECT_EQ(height, 16);
        EXPECT_EQ(row + 1, static_cast<int>(captions.size())) << "over the row just added";
        auto indicator = std::make_unique<FakeIndicator>();
        indicator->row = row;
        indicators.push_back(indicator.get());
        return indicator;
    }
    int ColumnWidth(int column) const override { return columnWidths.at(static_cast<std::size_t>(column)); }
    void SetSubItem(int row, int subItem, const std::string& text) override
    {
        subItems[{row, subItem}] = text;
    }
    void SetImageIndex(int row, int imageIndex) override { images[row] = imageIndex; }
    void SetCaption(int row, const std::string& caption) override
    {
        captions.at(static_cast<std::size_t>(row)) = caption;
    }
    void SetStatusText(const std::string& text) override { status = text; }
    void SetTimerEnabled(bool enabled) override { timer = enabled; }
};

QueuedTrack Track(std::string performer, std::string title, std::string url)
{
    QueuedTrack track;
    track.performer = std::move(performer);
    track.title = std::move(title);
    track.url = std::move(url);
    return track;
}

class Tasks : public testing::DemoSiteTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString();
        // Files are compared with the bytes served, here and in every task
        // list these tests make; tags have tests of their own.
        tasks_.SetWriteTags(false);
    }

    std::string Url(const std::string& path) const { return Site().StorageUrl(5, path); }
    std::string Served(const std::string& path) const { return Http({.url = Url(path)}).body; }
    std::filesystem::path Disk(const std::string& utf8Name) const { return folder_ / utf8Name; }

    // Refreshes as Timer1 would until `done` holds.
    bool RefreshUntil(const std::function<bool()>& done, int timeoutMs = 20000)
    {
        return RunUntil(
            [&] {
                tasks_.UpdateProgress();
                return done();
            },
            timeoutMs);
    }

    QTemporaryDir dir_;
    std::filesystem::path folder_;
    RecordingView view_;
    TTasks tasks_{view_};
};

TEST_F(Tasks, ABatchDownloadsEveryTaskIntoItsNamedFile)
{
    tasks_.AddTasks(folder_,
        {Track(W("Кино"), W("Группа крови"), Url("/bytes/120000.bin")),
            Track(W("Кто?"), W("Что: где"), Url("/bytes/70001.bin")), // characters other systems refuse
            Track("Plain", "Track", Url("/bytes/10.bin"))});
    EXPECT_EQ(tasks_.Count, 3);
    EXPECT_EQ(tasks_.ActiveCount, 3);
    EXPECT_EQ(view_.captions,
        (std::vector<std::string>{
            W("Кино - Группа крови.mp3"), W("Кто? - Что: где.mp3"), "Plain - Track.mp3"}));
    ASSERT_EQ(view_.indicators.size(), 3u);
    EXPECT_EQ(view_.indicators[2]->row, 2);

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
    EXPECT_EQ(ReadFile(Disk("Кино - Группа крови.mp3")), Served("/bytes/120000.bin"));
    EXPECT_EQ(ReadFile(Disk("Кто? - Что: где.mp3")), Served("/bytes/70001.bin"));
    EXPECT_EQ(ReadFile(Disk("Plain - Track.mp3")), Served("/bytes/10.bin"));
}

TEST_F(Tasks, EveryRowOfABatchGetsAFileOfItsOwn)
{
    // Held by another running download, as another copy of the program would.
    std::ofstream(Disk("Busy - Song.mp3")) << "theirs";
    const std::unique_ptr<QFile> holder = OpenTaskFile(folder_, "Busy - Song.mp3");
    std::filesystem::create_directory(Disk("Folder - Named.mp3"));
    // A file the user keeps under the name, whatever it holds, and a link
    // there, which would lead the download elsewhere.
    std::ofstream(Disk("Blue Owls - First Light.mp3")) << "earlier";
    std::filesystem::create_symlink(folder_ / "gone" / "target", Disk("Dangling - Link.mp3"));

    const std::string cyrillic130(130, W("я")[0]); // 260 bytes in UTF-8
    struct Case {
        std::string performer;
        std::string title;
        std::string name; // UTF-8, as on disk
    };
    const Case cases[] = {
        {"Blue Owls", "First Light", "Blue Owls - First Light (2).mp3"},
        {"Blue Owls", "First Light", "Blue Owls - First Light (3).mp3"},
        {"Blue Owls", "First Light", "Blue Owls - First Light (4).mp3"},
        {"Dangling", "Link", "Dangling - Link (2).mp3"},
        {"AC/DC", "24/7", "AC_DC - 24_7.mp3"},
        {std::string("Nul\0l", 5), "x", "Nul_l - x.mp3"},
        {"Busy", "Song", "Busy - Song (2).mp3"},
        {"Folder", "Named", "Folder - Named (2).mp3"},
        // 243 bytes with ".mp3", room left for ".stat.XXXXXX", the temporary
        // file of its state: cut between two letters of two bytes each.
        {"Long", cyrillic130, "Long - " + Windows1251ToUtf8(cyrillic130.substr(0, 116)) + ".mp3"},
        {"Long", cyrillic130, "Long - " + Windows1251ToUtf8(cyrillic130.substr(0, 114)) + " (2).mp3"},
    };
    std::vector<QueuedTrack> tracks;
    for (const Case& c : cases)
        tracks.push_back(
            Track(c.performer, c.title, Url("/bytes/" + std::to_string(1000 + tracks.size()) + ".bin")));
    tasks_.AddTasks(folder_, tracks);
    ASSERT_EQ(tasks_.Count, static_cast<int>(std::size(cases)));
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return !view_.timer; })) << view_.status;
    EXPECT_EQ(view_.status, W(" Все загрузки завершены"));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Windows1251ToUtf8(view_.captions[i]), c.name);
        EXPECT_EQ(Windows1251ToUtf8(tasks_.TaskName(static_cast<int>(i))), c.name);
        EXPECT_LE(c.name.size() + std::string(".stat.XXXXXX").size(), 255u) << c.name;
        EXPECT_EQ(ReadFile(Disk(c.name)), Served("/bytes/" + std::to_string(1000 + i) + ".bin")) << c.name;
    }
    EXPECT_EQ(ReadFile(Disk("Busy - Song.mp3")), "theirs");
    EXPECT_EQ(ReadFile(Disk("Blue Owls - First Light.mp3")), "earlier");
    EXPECT_TRUE(std::filesystem::is_symlink(Disk("Dangling - Link.mp3")));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "gone")) << "nothing made through the link";
    EXPECT_FALSE(std::filesystem::exists(Disk("AC"))) << "no folder made";

    // A later batch numbers past the names its list still holds.
    tasks_.AddTasks(folder_, {Track("AC/DC", "24/7", Url("/bytes/10.bin"))});
    EXPECT_EQ(Windows1251ToUtf8(view_.captions.back()), "AC_DC - 24_7 (2).mp3");
}

TEST_F(Tasks, ABatchThatCannotBeQueuedLeavesEveryFileAsItWas)
{
    std::ofstream(Disk("Kept - Song.mp3")) << "complete earlier download";
    // A name whose every numbered form is in use.
    std::ofstream(Disk("Full - Name.mp3")) << "";
    for (int copy = 2; copy <= 10000; ++copy)
        std::ofstream(Disk(Windows1251ToUtf8(TaskFileName("Full", "Name", copy)))) << "";

    try {
        tasks_.AddTasks(folder_,
            {Track("Kept", "Song", Url("/bytes/10.bin")), Track("New", "Song", Url("/bytes/10.bin")),
                Track("Full", "Name", Url("/bytes/10.bin"))});
        ADD_FAILURE() << "no error";
    } catch (const TaskFileError& error) {
        EXPECT_EQ(std::string(error.what()),
            "Cannot create file \"" + Disk("Full - Name.mp3").string() + "\". Every numbered name is in use");
    }
    EXPECT_EQ(tasks_.Count, 0) << "nothing added";
    EXPECT_TRUE(view_.captions.empty());
    EXPECT_EQ(ReadFile(Disk("Kept - Song.mp3")), "complete earlier download");
    EXPECT_FALSE(std::filesystem::exists(Disk("Kept - Song (2).mp3")))
        << "made for the batch, removed with it";
    EXPECT_FALSE(std::filesystem::exists(Disk("New - Song.mp3"))) << "made for the batch, removed with it";

    const std::pair<std::filesystem::path, std::string> folders[] = {
        {folder_ / "missing", "No such file or directory"},
        {Disk("Kept - Song.mp3"), "Not a directory"},
    };
    for (const auto& [folder, reason] : folders) {
        try {
            tasks_.AddTasks(folder, {Track("A", "B", Url("/bytes/10.bin"))});
            ADD_FAILURE() << "no error for " << folder;
        } catch (const TaskFileError& error) {
            EXPECT_EQ(std::string(error.what()),
                "Cannot save into the folder \"" + folder.string() + "\". " + reason);
        }
    }
    EXPECT_EQ(tasks_.Count, 0);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "missing"));

    // A folder nobody may write to, the superuser included: named, as a
    // folder or in the file's path, with the system's reason.
    try {
        tasks_.AddTasks("/sys", {Track("A", "B", Url("/bytes/10.bin"))});
        ADD_FAILURE() << "no error";
    } catch (const TaskFileError& error) {
        const std::string text = error.what();
        EXPECT_TRUE(text.starts_with("Cannot save into the folder \"/sys\". ")
            || text.starts_with("Cannot create file \"/sys/A - B.mp3\". "))
            << text;
        EXPECT_TRUE(text.ends_with("Permission denied")) << text;
    }
    EXPECT_EQ(tasks_.Count, 0);
}

TEST_F(Tasks, AFileTheProgramDidNotMakeIsNeverWritten)
{
    // A user's own file under a track's name, and what an aborted download
    // of that name left: both stay as they are, byte for byte, and each
    // batch saves beside them under the next number.
    const std::string path = "/bytes/40000.bin";
    std::ofstream(Disk("Old - Song.mp3")) << "the user's own recording";
    tasks_.AddTasks(folder_, {Track("Old", "Song", Url("/fault/status=404" + path))});
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return !view_.timer; }));
    EXPECT_EQ(tasks_.TaskStatus(0), "Error 404");
    EXPECT_EQ(Windows1251ToUtf8(tasks_.TaskName(0)), "Old - Song (2).mp3");

    tasks_.AbortTask(0);
    tasks_.ClearTasks();
    tasks_.AddTasks(folder_, {Track("Old", "Song", Url(path))});
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return !view_.timer; }));
    EXPECT_EQ(ReadFile(Disk("Old - Song (3).mp3")), Served(path));
    EXPECT_EQ(ReadFile(Disk("Old - Song.mp3")), "the user's own recording");
    EXPECT_TRUE(std::filesystem::exists(Disk("Old - Song (2).mp3")));
}

// A track paused in one batch, aborted, and queued again: the new download
// has a file of its own and ends with the served bytes, and the old file and
// its state stay as they were.
TEST_F(Tasks, ATrackQueuedAgainBesideAnOldStateEndsWithTheServedBytes)
{
    const std::string path = "/bytes/700000.bin";
    // Each batch fetches the track, although the one before saved it.
    tasks_.SetSkipSaved(false);
    tasks_.AddTasks(folder_, {Track("Again", "Song", Url("/fault/rate=400000" + path))});
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.Downloader(0).ReceivedCount > 100000; }));
    tasks_.PauseTask(0);
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.Downloader(0).AllPartsDone(); }));
    ASSERT_TRUE(std::filesystem::exists(Disk("Again - Song.mp3.stat")));
    const std::string partial = ReadFile(Disk("Again - Song.mp3"));
    const std::string state = ReadFile(Disk("Again - Song.mp3.stat"));
    // Aborted, it leaves the list and its state file behind.
    tasks_.AbortTask(0);

    const std::pair<std::string, std::string> batches[] = {
        {Url("/fault/status=503,once" + path), "Again - Song (2).mp3"},
        {Url(path), "Again - Song (3).mp3"},
    };
    for (const auto& [url, name] : batches) {
        tasks_.ClearTasks();
        tasks_.AddTasks(folder_, {Track("Again", "Song", url)});
        // A first request refused once is tried again.
        tasks_.StartAll();
        ASSERT_TRUE(RefreshUntil([&] { return tasks_.TaskStatus(0) == "done"; })) << tasks_.TaskStatus(0);
        EXPECT_EQ(ReadFile(Disk(name)), Served(path));
        EXPECT_FALSE(std::filesystem::exists(Disk(name + ".stat"))) << "gone once done";
    }
    EXPECT_EQ(ReadFile(Disk("Again - Song.mp3")), partial);
    EXPECT_EQ(ReadFile(Disk("Again - Song.mp3.stat")), state);
}

TEST_F(Tasks, PauseResumeAndAbortActOnOneTask)
{
    const std::string path = "/fault/rate=300000/bytes/1500000.bin";
    tasks_.AddTasks(folder_, {Track("Slow", "One", Url(path)), Track("Slow", "Two", Url(path))});
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.Downloader(0).ReceivedCount > 100000; }));

    tasks_.PauseTask(0);
    EXPECT_EQ(tasks_.TaskStatus(0), "paused");
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.Downloader(0).AllPartsDone(); }));
    EXPECT_EQ(view_.images[0], 6);
    EXPECT_TRUE(std::filesystem::exists(Disk("Slow - One.mp3.stat")));

    // The transferring task holds its file: a resume cannot open it.
    EXPECT_THROW(tasks_.ResumeTask(1), TaskFileError);
    EXPECT_EQ(tasks_.TaskStatus(1), "played");

    tasks_.AbortTask(1);
    EXPECT_EQ(tasks_.TaskStatus(1), "aborted");
    tasks_.ResumeTask(0);
    EXPECT_EQ(tasks_.TaskStatus(0), "played");
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.TaskStatus(0) == "done"; }));
    EXPECT_EQ(view_.images[0], 7);
    EXPECT_EQ(view_.images[1], 10);
    EXPECT_EQ(tasks_.ActiveCount, 1) << "an aborted task stays unfinished";
    EXPECT_EQ(ReadFile(Disk("Slow - One.mp3")), Served("/bytes/1500000.bin"));
}

TEST_F(Tasks, EveryBatchEndsHoweverItsTasksStop)
{
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        bool abortSecond;
        int active; // unfinished tasks at the end
        std::string status;
    };
    const Case cases[] = {
        {"all saved", {"/bytes/1000.bin", "/bytes/2000.bin"}, false, 0, W(" Все загрузки завершены")},
        {"one refused at once", {"/bytes/1000.bin", "/fault/status=404/bytes/10.bin"}, false, 1,
            W(" Готово: 1, с ошибкой: 1, прервано: 0")},
        {"one aborted", {"/bytes/1000.bin", "/fault/rate=50000/bytes/900000.bin"}, true, 1,
            W(" Готово: 1, с ошибкой: 0, прервано: 1")},
    };
    // A failed task stays in the list until it is aborted.
    const auto clear = [&] {
        for (int i = 0; i < tasks_.Count; ++i) {
            if (tasks_.TaskStatus(i).starts_with("Error"))
                tasks_.AbortTask(i);
        }
        tasks_.ClearTasks();
    };
    for (const Case& c : cases) {
        clear();
        std::vector<QueuedTrack> tracks;
        for (const std::string& path : c.paths)
            tracks.push_back(Track("End", std::to_string(tracks.size()) + c.what, Url(path)));
        tasks_.AddTasks(folder_, tracks);
        tasks_.StartAll();
        if (c.abortSecond) {
            ASSERT_TRUE(RefreshUntil([&] { return tasks_.Downloader(1).ReceivedCount > 0; })) << c.what;
            tasks_.AbortTask(1);
        }
        ASSERT_TRUE(RefreshUntil([&] { return !view_.timer; })) << c.what << ": " << view_.status;
        EXPECT_EQ(view_.status, c.status) << c.what;
        EXPECT_EQ(tasks_.ActiveCount, c.active) << c.what;
        EXPECT_TRUE(tasks_.Stopped()) << c.what;
    }

    // A resume of the failed task watches the batch again.
    clear();
    tasks_.AddTasks(folder_, {Track("End", "Gone", Url("/fault/status=404/bytes/10.bin"))});
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return !view_.timer; }));
    tasks_.ResumeTask(0);
    EXPECT_TRUE(view_.timer);
    EXPECT_FALSE(tasks_.Stopped());
    ASSERT_TRUE(RefreshUntil([&] { return !view_.timer; }));
    EXPECT_EQ(tasks_.TaskStatus(0), "Error 404");
}

TEST_F(Tasks, AFinishedBatchHoldsNoConnectionOrFile)
{
    const int before = OpenDescriptors();
    std::vector<QueuedTrack> tracks;
    for (int i = 0; i < 30; ++i)
        tracks.push_back(Track("Fd", std::to_string(i), Url("/bytes/" + std::to_string(20000 + i) + ".bin")));
    tracks.push_back(Track("Fd", "refused", Url("/fault/status=404/bytes/10.bin")));
    tasks_.AddTasks(folder_, tracks);
    EXPECT_EQ(OpenFilesIn(folder_), 0) << "a task holds its file only once it starts";
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return !view_.timer; }));
    // The handles and kept connections go from the event loop.
    ASSERT_TRUE(RunUntil([&] { return OpenDescriptors() <= before; }, 5000))
        << OpenDescriptors() << " open, " << before << " before";
    EXPECT_EQ(tasks_.Count, 31) << "the tasks stay listed";
}

// A new batch while tasks of the last one transfer, wait paused or have
// failed: those stay, in their rows, and go on as they were; the done and
// aborted ones leave; the new rows come below, a name still in use
// numbered.
TEST_F(Tasks, ANewBatchKeepsTheUnfinishedTasks)
{
    // All at once, and slow enough to outlast the tries of the refused one.
    tasks_.SetMaxActive(5);
    const std::string slow = "/fault/rate=40000/bytes/900000.bin";
    tasks_.AddTasks(folder_,
        {Track("Keep", "Going", Url(slow)), Track("Keep", "Paused", Url(slow)),
            Track("Keep", "Failed", Url("/fault/status=404/bytes/10.bin")),
            Track("Gone", "Done", Url("/bytes/10.bin")), Track("Gone", "Aborted", Url(slow))});
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] {
        return tasks_.Downloader(1).ReceivedCount > 0 && tasks_.TaskStatus(2) == "Error 404"
            && tasks_.TaskStatus(3) == "done" && tasks_.Downloader(4).ReceivedCount > 0;
    }));
    tasks_.PauseTask(1);
    tasks_.AbortTask(4);
    ASSERT_TRUE(RefreshUntil(
        [&] { return tasks_.Downloader(1).AllPartsDone() && tasks_.Downloader(4).AllPartsDone(); }));

    tasks_.ClearTasks();
    EXPECT_EQ(view_.captions,
        (std::vector<std::string>{"Keep - Going.mp3", "Keep - Paused.mp3", "Keep - Failed.mp3"}));
    EXPECT_EQ(tasks_.Count, 3);
    EXPECT_EQ(tasks_.ActiveCount, 3);
    EXPECT_EQ(tasks_.TaskStatus(0), "played") << "still transferring";

    tasks_.AddTasks(folder_,
        {Track("Keep", "Paused", Url("/bytes/3000.bin")), Track("New", "One", Url("/bytes/4000.bin"))});
    EXPECT_EQ(view_.captions[3], "Keep - Paused (2).mp3") << "the paused task keeps its file";
    tasks_.StartAll();
    EXPECT_EQ(tasks_.TaskStatus(1), "paused") << "a kept task is not started again";
    EXPECT_EQ(tasks_.TaskStatus(2), "Error 404");
    ASSERT_TRUE(
        RefreshUntil([&] { return tasks_.TaskStatus(0) == "done" && tasks_.TaskStatus(4) == "done"; }));
    EXPECT_EQ(ReadFile(Disk("Keep - Going.mp3")), Served("/bytes/900000.bin"));
    EXPECT_EQ(ReadFile(Disk("Keep - Paused (2).mp3")), Served("/bytes/3000.bin"));
    EXPECT_EQ(ReadFile(Disk("New - One.mp3")), Served("/bytes/4000.bin"));

    tasks_.ResumeTask(1);
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.TaskStatus(1) == "done"; }));
    EXPECT_EQ(ReadFile(Disk("Keep - Paused.mp3")), Served("/bytes/900000.bin"));
}

// The end of the program and the next start: every transferring task is
// paused, its state written, the list kept; a new list restores each
// unfinished task paused with its figures, and resuming ends every file
// with the served bytes.
TEST_F(Tasks, TheListOutlivesTheProgram)
{
    const std::filesystem::path list = folder_ / "state" / "downloads.list";
    tasks_.SetListFile(list);
    // Slow enough to outlast the tries of the refused one.
    const std::string slow = "/fault/rate=45000/bytes/900000.bin";
    tasks_.AddTasks(folder_,
        {Track("Next", "One", Url(slow)), Track("Next", "Two", Url(slow)),
            Track("Next", "Done", Url("/bytes/10.bin")),
            Track("Next", "Failed", Url("/fault/status=410/bytes/10.bin"))});
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] {
        return tasks_.Downloader(0).ReceivedCount > 100000 && tasks_.Downloader(1).ReceivedCount > 100000
            && tasks_.TaskStatus(2) == "done" && tasks_.TaskStatus(3) == "Error 410";
    }));
    QElapsedTimer clock;
    clock.start();
    tasks_.Suspend(std::chrono::seconds(2));
    EXPECT_LT(clock.elapsed(), 1500) << "the program ends within a second or two";
    EXPECT_EQ(tasks_.TaskStatus(0), "paused");
    EXPECT_TRUE(std::filesystem::exists(Disk("Next - One.mp3.stat")));
    EXPECT_TRUE(std::filesystem::exists(Disk("Next - Two.mp3.stat")));
    const std::int64_t received = tasks_.Downloader(0).ReceivedCount;

    for (const bool resumeOnStart : {false, true}) {
        SCOPED_TRACE(resumeOnStart ? "resumed on start" : "resumed by hand");
        RecordingView view;
        TTasks next(view);
        next.SetWriteTags(false);
        next.SetListFile(list);
        next.Restore(resumeOnStart);
        ASSERT_EQ(view.captions,
            (std::vector<std::string>{"Next - One.mp3", "Next - Two.mp3", "Next - Failed.mp3"}));
        if (!resumeOnStart) {
            EXPECT_EQ(next.TaskStatus(0), "paused");
            EXPECT_EQ(view.images[0], 6);
            EXPECT_EQ(view.images[2], 6);
            EXPECT_EQ(next.Downloader(0).ReceivedCount, received);
            EXPECT_EQ(view.indicators[0]->position, received);
            EXPECT_EQ(view.SubItem(0, 0), FormatSizePair(900000, received));
            EXPECT_FALSE(view.timer);
            for (int i = 0; i < next.Count; ++i)
                next.ResumeTask(i);
        }
        EXPECT_TRUE(view.timer);
        const bool ended = RunUntil(
            [&] {
                next.UpdateProgress();
                return next.TaskStatus(0) == "done" && next.TaskStatus(1) == "done"
                    && next.TaskStatus(2).starts_with("Error");
            },
            20000);
        ASSERT_TRUE(ended) << next.TaskStatus(0) << ", " << next.TaskStatus(1) << ", " << next.TaskStatus(2);
        EXPECT_EQ(ReadFile(Disk("Next - One.mp3")), Served("/bytes/900000.bin"));
        EXPECT_EQ(ReadFile(Disk("Next - Two.mp3")), Served("/bytes/900000.bin"));
        next.Suspend(std::chrono::seconds(2));
        // Only the failed task is kept after this run.
        RecordingView after;
        TTasks again(after);
        again.SetWriteTags(false);
        again.SetListFile(list);
        again.Restore(false);
        EXPECT_EQ(after.captions, std::vector<std::string>{"Next - Failed.mp3"});
        if (!resumeOnStart) {
            // The next round starts from the first run's list again.
            tasks_.Suspend(std::chrono::seconds(2));
            std::filesystem::resize_file(Disk("Next - One.mp3"), 0);
            std::filesystem::resize_file(Disk("Next - Two.mp3"), 0);
        }
    }
}

// A link kept across a restart may have expired by the next start: the
// restored task ends with the site's error, the track queued again from a new
// search gets a file of its own beside it, and the old task can be aborted.
TEST_F(Tasks, ARestoredTaskWhoseLinkExpiredGivesWayToANewOne)
{
    const std::filesystem::path list = folder_ / "downloads.list";
    tasks_.SetListFile(list);
    tasks_.AddTasks(folder_, {Track("Old", "Song", Url("/fault/rate=300000/bytes/900000.bin"))});
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.Downloader(0).ReceivedCount > 100000; }));
    tasks_.Suspend(std::chrono::seconds(2));
    for (const std::filesystem::path& kept : {list, Disk("Old - Song.mp3.stat")}) {
        std::string text = ReadFile(kept);
        for (std::size_t at; (at = text.find("rate=300000")) != std::string::npos;)
            text.replace(at, 11, "rangestatus=403");
        std::ofstream(kept, std::ios::binary | std::ios::trunc) << text;
    }

    RecordingView view;
    TTasks next(view);
    next.SetWriteTags(false);
    next.SetListFile(list);
    next.Restore(false);
    ASSERT_EQ(next.Count, 1);
    next.ResumeTask(0);
    ASSERT_TRUE(RefreshUntil([&] { return next.TaskStatus(0).starts_with("Error"); }, 30000));
    EXPECT_EQ(next.TaskStatus(0), "Error 403");

    next.AddTasks(folder_, {Track("Old", "Song", Url("/bytes/900000.bin"))});
    next.StartAll();
    EXPECT_EQ(view.captions, (std::vector<std::string>{"Old - Song.mp3", "Old - Song (2).mp3"}));
    ASSERT_TRUE(RefreshUntil([&] { return next.TaskStatus(1) == "done"; }));
    EXPECT_EQ(ReadFile(Disk("Old - Song (2).mp3")), Served("/bytes/900000.bin"));
    next.AbortTask(0);
    EXPECT_EQ(next.TaskStatus(0), "aborted");
    next.Suspend(std::chrono::seconds(2));
    EXPECT_TRUE(LoadTaskList(list).empty()) << "nothing is left to continue";
}

TEST_F(Tasks, ADamagedOrOutdatedListGivesWhatCanBeHad)
{
    const std::filesystem::path list = folder_ / "downloads.list";
    std::ofstream(Disk("Here - Track.mp3")) << "part";
    const std::string here
        = "paused\t100\t4\t" + folder_.string() + "\tHere - Track.mp3\t" + Url("/bytes/100.bin");
    const std::string gone
        = "failed\t0\t0\t" + folder_.string() + "\tGone - Track.mp3\t" + Url("/bytes/100.bin");
    struct Case {
        const char* what;
        std::filesystem::path list;
        std::string text; // none: no list file
        std::vector<std::string> restored;
        std::string said; // on stderr
    };
    const Case cases[] = {
        {"a first start", folder_ / "new" / "downloads.list", "", {}, ""},
        {"a list that went", list, "", {}, "is missing"},
        {"a file of something else", list, "[GLOBAL]\nUrl=x\n", {}, "is damaged"},
        {"a count that is no number", list,
            "# Brelisko download list 1\npaused\tabc\t0\t/tmp\tA - B.mp3\thttp://x/\n", {}, "is damaged"},
        {"a line cut short", list, "# Brelisko download list 1\npaused\t100\t4\t/tmp\n", {}, "is damaged"},
        {"a lone backslash", list, "# Brelisko download list 1\npaused\t1\t0\t/tmp\\\n", {}, "is damaged"},
        {"a data file gone", list, "# Brelisko download list 1\n" + here + "\n" + gone + "\n",
            {"Here - Track.mp3"}, "is gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(c.list);
        if (!c.text.empty())
            std::ofstream(c.list, std::ios::binary) << c.text;
        RecordingView view;
        TTasks restored(view);
        restored.SetWriteTags(false);
        restored.SetListFile(c.list);
        ::testing::internal::CaptureStderr();
        restored.Restore(false);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(view.captions, c.restored);
        if (c.said.empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
    }
    // The list keeps what it restored, and forgets the task whose file went.
    EXPECT_EQ(LoadTaskList(list).size(), 1u);
}

// A line of a damaged or planted list whose file would lie outside its
// folder is dropped alone, with a line on stderr: the lines around it are
// restored, and nothing outside the folder is written, even once every
// restored task is resumed.
TEST_F(Tasks, AListLineThatReachesOutsideItsFolderIsDroppedAlone)
{
    const std::filesystem::path folder = folder_ / "music";
    std::filesystem::create_directory(folder);
    std::filesystem::create_directory(folder_ / "victim");
    const std::filesystem::path victim = folder_ / "victim" / "important.txt";
    const std::filesystem::path list = folder_ / "downloads.list";
    const std::string url = Url("/bytes/5000.bin");
    const auto line = [&](const std::string& place, const std::string& name) {
        return "paused\t5000\t0\t" + place + "\t" + name + "\t" + url + "\n";
    };
    struct Case {
        const char* what;
        std::string line;
        std::string said; // on stderr
    };
    const Case cases[] = {
        {"a name up and out", line(folder.string(), "../victim/important.txt"), "reaches outside its folder"},
        {"an absolute name", line(folder.string(), victim.string()), "reaches outside its folder"},
        {"the folder itself", line(folder.string(), "."), "reaches outside its folder"},
        {"the folder above", line(folder.string(), ".."), "reaches outside its folder"},
        {"no name", line(folder.string(), ""), "reaches outside its folder"},
        {"a relative folder", line("victim", "important.txt"), "is not an absolute path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(victim) << "the user's own bytes";
        std::ofstream(folder / "Good - One.mp3") << "part";
        std::ofstream(folder / "Good - Two.mp3") << "part";
        std::ofstream(list, std::ios::binary | std::ios::trunc)
            << "# Brelisko download list 1\n"
            << line(folder.string(), "Good - One.mp3") << c.line << line(folder.string(), "Good - Two.mp3");
        RecordingView view;
        TTasks restored(view);
        restored.SetWriteTags(false);
        restored.SetListFile(list);
        ::testing::internal::CaptureStderr();
        restored.Restore(false);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(view.captions, (std::vector<std::string>{"Good - One.mp3", "Good - Two.mp3"}));
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_EQ(LoadTaskList(list).size(), 2u) << "the list forgets the line";

        for (int i = 0; i < restored.Count; ++i)
            restored.ResumeTask(i);
        ASSERT_TRUE(RunUntil(
            [&] {
                restored.UpdateProgress();
                return restored.Stopped();
            },
            20000));
        for (int i = 0; i < restored.Count; ++i)
            EXPECT_EQ(restored.TaskStatus(i), "done") << i;
        EXPECT_EQ(ReadFile(folder / "Good - One.mp3"), Served("/bytes/5000.bin"));
        EXPECT_EQ(ReadFile(folder / "Good - Two.mp3"), Served("/bytes/5000.bin"));
        EXPECT_EQ(ReadFile(victim), "the user's own bytes");
        EXPECT_EQ(Names(folder_ / "victim"), std::set<std::string>{"important.txt"});
    }
}

// Another spelling of a paused task's folder (a "/" at its end, a link to
// it) is that folder: a new batch into it numbers its own file, and every
// file has one row and one list line.
TEST_F(Tasks, AnotherSpellingOfAFolderIsThatFolder)
{
    const std::string slow = "/fault/rate=300000/bytes/900000.bin";
    const std::filesystem::path list = folder_ / "downloads.list";
    struct Case {
        const char* what;
        std::string folder;
        std::string spelling; // of the same folder
    };
    const Case cases[] = {
        {"a slash at its end", (folder_ / "slash").string(), (folder_ / "slash").string() + "/"},
        {"a link to it", (folder_ / "linked").string(), (folder_ / "link").string()},
        {"dots in it", (folder_ / "dots").string(), (folder_ / "dots" / ".." / "dots" / ".").string()},
    };
    std::filesystem::create_directory(folder_ / "linked");
    std::filesystem::create_directory_symlink(folder_ / "linked", folder_ / "link");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(c.folder);
        RecordingView view;
        TTasks tasks(view);
        tasks.SetWriteTags(false);
        tasks.SetListFile(list);
        tasks.AddTasks(c.folder, {Track("Paused", "Track", Url(slow))});
        tasks.StartAll();
        ASSERT_TRUE(RunUntil([&] { return tasks.Downloader(0).ReceivedCount > 0; }));
        tasks.PauseTask(0);
        ASSERT_TRUE(RunUntil([&] { return tasks.Downloader(0).AllPartsDone(); }));

        tasks.AddTasks(c.spelling, {Track("Paused", "Track", Url("/bytes/3000.bin"))});
        EXPECT_EQ(view.captions, (std::vector<std::string>{"Paused - Track.mp3", "Paused - Track (2).mp3"}));
        EXPECT_EQ(tasks.TaskFolder(1), tasks.TaskFolder(0));
        std::set<std::filesystem::path> files;
        for (const SavedTask& saved : LoadTaskList(list))
            files.insert(std::filesystem::canonical(saved.folder) / saved.name);
        EXPECT_EQ(files.size(), 2u) << "one list line per file";
        const auto done = [&tasks](int row) {
            return RunUntil(
                [&] {
                    tasks.UpdateProgress();
                    return tasks.TaskStatus(row) == "done";
                },
                20000);
        };
        tasks.StartAll();
        ASSERT_TRUE(done(1));
        EXPECT_EQ(
            ReadFile(std::filesystem::path(c.folder) / "Paused - Track (2).mp3"), Served("/bytes/3000.bin"));

        // The paused task's file is its own still.
        tasks.ResumeTask(0);
        ASSERT_TRUE(done(0));
        EXPECT_EQ(
            ReadFile(std::filesystem::path(c.folder) / "Paused - Track.mp3"), Served("/bytes/900000.bin"));
    }

    // A list an earlier version kept, with one file under two spellings of
    // its folder: the file gets one task.
    std::ofstream(folder_ / "slash" / "Twice - Kept.mp3") << "part";
    const auto line = [&](const std::string& place) {
        return "paused\t100\t4\t" + place + "\tTwice - Kept.mp3\t" + Url("/bytes/100.bin") + "\n";
    };
    std::ofstream(list, std::ios::binary | std::ios::trunc)
        << "# Brelisko download list 1\n"
        << line((folder_ / "slash").string()) << line((folder_ / "slash").string() + "/");
    RecordingView view;
    TTasks restored(view);
    restored.SetWriteTags(false);
    restored.SetListFile(list);
    ::testing::internal::CaptureStderr();
    restored.Restore(false);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(view.captions, std::vector<std::string>{"Twice - Kept.mp3"});
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_EQ(LoadTaskList(list).size(), 1u);
}

// A batch into a disk that fills: every task ends in the write error, none
// says "done", and no temporary file is left; once there is room again each
// resumes from where it stopped and ends with the served bytes.
TEST_F(Tasks, AFullDiskKeepsEveryTasksPlace)
{
    const std::filesystem::path folder = folder_ / "disk";
    const SmallDisk disk(folder, "2m");
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.Error() << "); the test needs root";
    // Half a MiB left: too little for either file.
    Fill(folder / "filler", 1536 * 1024);
    tasks_.SetListFile(folder / "state" / "downloads.list");
    const std::string paths[] = {"/bytes/700000.bin", "/bytes/700001.bin"};
    tasks_.AddTasks(folder, {Track("Full", "One", Url(paths[0])), Track("Full", "Two", Url(paths[1]))});
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.Stopped(); })) << view_.status;
    const std::string writeError = "Error " + std::to_string(TMultipartHttpDownloader::kWriteError);
    EXPECT_EQ(tasks_.TaskStatus(0), writeError);
    EXPECT_EQ(tasks_.TaskStatus(1), writeError);
    EXPECT_EQ(view_.status, W(" Готово: 0, с ошибкой: 2, прервано: 0"));
    // As at the program's end, with the disk still full.
    ::testing::internal::CaptureStderr();
    tasks_.Suspend(std::chrono::seconds(1));
    ::testing::internal::GetCapturedStderr();
    const std::set<std::string> expected = {"Full - One.mp3", "Full - Two.mp3", "filler", "state"};
    std::set<std::string> names = Names(folder);
    names.erase("Full - One.mp3.stat"); // written if a last page was free
    names.erase("Full - Two.mp3.stat");
    EXPECT_EQ(names, expected) << "no temporary file left";
    EXPECT_EQ(Names(folder / "state"), std::set<std::string>{"downloads.list"});

    std::filesystem::remove(folder / "filler");
    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    const std::uint64_t sentBefore = std::stoull(Http({.url = Site().MainUrl("/__sent")}).body);
    std::int64_t kept = 0;
    std::multiset<std::string> continued; // the ranges the resumes ask
    for (int i = 0; i < 2; ++i) {
        kept += tasks_.Downloader(i).ReceivedCount;
        for (const auto& part : tasks_.Downloader(i).Parts()) {
            // The last part's range ends one past the resource.
            if (part->StartOffset + part->DataCount
                < std::min(part->EndOffset + 1, tasks_.Downloader(i).ContentLength))
                continued.insert("bytes=" + std::to_string(part->StartOffset + part->DataCount) + "-"
                    + std::to_string(part->EndOffset));
        }
    }
    EXPECT_GT(kept, 0);
    tasks_.ResumeTask(0);
    tasks_.ResumeTask(1);
    ASSERT_TRUE(RefreshUntil([&] {
        return tasks_.TaskStatus(0) == "done" && tasks_.TaskStatus(1) == "done";
    })) << tasks_.TaskStatus(0)
        << ", " << tasks_.TaskStatus(1);
    const std::uint64_t sent = std::stoull(Http({.url = Site().MainUrl("/__sent")}).body) - sentBefore;
    std::multiset<std::string> asked;
    for (const nlohmann::json& entry : nlohmann::json::parse(Http({.url = Site().MainUrl("/__log")}).body)) {
        for (const nlohmann::json& header : entry["headers"]) {
            if (header[0] == "Range")
                asked.insert(std::string(header[1]));
        }
    }
    EXPECT_EQ(asked, continued) << "every part continued where it stopped";
    EXPECT_LE(sent, 1400001u - static_cast<std::uint64_t>(kept) + 2000u) << "only the missing bytes";
    EXPECT_EQ(ReadFile(folder / "Full - One.mp3"), Served(paths[0]));
    EXPECT_EQ(ReadFile(folder / "Full - Two.mp3"), Served(paths[1]));
    tasks_.Suspend(std::chrono::seconds(1));
    EXPECT_EQ(Names(folder), (std::set<std::string>{"Full - One.mp3", "Full - Two.mp3", "state"}));
    EXPECT_EQ(Names(folder / "state"), std::set<std::string>{"downloads.list"});
}

// A list or a state that cannot be written leaves the old one as it was and
// nothing else beside it, however the write fails.
TEST(TaskListFile, AWriteThatFailsLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path root = dir.path().toStdString();
    const std::vector<SavedTask> tasks = {{"/music", "A - B.mp3", "http://x/", 10, 4, false}};
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> spoil; // the folder, which holds a list
        bool disk; // on a small tmpfs
    };
    const Case cases[] = {
        {"a folder in the file's place",
            [](const std::filesystem::path& folder) {
                std::filesystem::remove(folder / "downloads.list");
                std::filesystem::create_directories(folder / "downloads.list" / "inside");
                std::filesystem::create_directories(folder / "A - B.mp3.stat" / "inside");
            },
            false},
        {"a full disk", [](const std::filesystem::path& folder) { Fill(folder / "filler"); }, true},
        {"a folder made read-only",
            [](const std::filesystem::path& folder) {
                ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
                    << std::strerror(errno);
            },
            true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path folder = root / c.what;
        std::filesystem::create_directories(folder);
        std::optional<SmallDisk> disk;
        if (c.disk) {
            disk.emplace(folder, "64k");
            if (!disk->Mounted())
                GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk->Error()
                             << "); the rest needs root";
        }
        SaveTaskList(folder / "downloads.list", {});
        const std::string old = ReadFile(folder / "downloads.list");
        std::set<std::string> before = Names(folder);
        c.spoil(folder);
        before.merge(Names(folder));
        EXPECT_THROW(SaveTaskList(folder / "downloads.list", tasks), TaskListError);
        EXPECT_THROW(ReplaceFile(folder / "A - B.mp3.stat", "[GLOBAL]\n"), TaskFileError);
        EXPECT_EQ(Names(folder), before);
        if (std::filesystem::is_regular_file(folder / "downloads.list")) {
            EXPECT_EQ(ReadFile(folder / "downloads.list"), old);
        }
    }
}

TEST(TaskListFile, KeepsEveryByteOfItsFields)
{
    const std::filesystem::path list
        = std::filesystem::temp_directory_path() / ("brelisko-list-" + std::to_string(::getpid()));
    const std::vector<SavedTask> tasks = {
        {"/home/u/Música/Müsik-Dupes", W("Кино - Группа крови.mp3"), "http://cs1.localhost/u1/audio/a.mp3",
            10, 4, false},
        {"/tmp/tab\there/line\nbreak\\slash", "A\tB - C\rD.mp3", "http://x/?a=1&b=\\", 0, 0, true},
        {"", "Bare - Name.mp3", "http://x/", 5, 5, false},
        {"/home/u", "Waits - Yet.mp3", "http://x/w", 0, 0, false, true},
        {"/home/u", "Per - Title.mp3", "http://x/t", 1, 0, false, false, W("Кино\tи"), "Title\\ \r\n"},
        {"/home/u", "Room - Tag.mp3", "http://x/r", 9, 2, false, false, "P", "T", 4096},
    };
    SaveTaskList(list, tasks);
    const std::vector<SavedTask> loaded = LoadTaskList(list);
    ASSERT_EQ(loaded.size(), tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_EQ(loaded[i].folder, tasks[i].folder) << i;
        EXPECT_EQ(loaded[i].name, tasks[i].name) << i;
        EXPECT_EQ(loaded[i].url, tasks[i].url) << i;
        EXPECT_EQ(loaded[i].contentLength, tasks[i].contentLength) << i;
        EXPECT_EQ(loaded[i].receivedCount, tasks[i].receivedCount) << i;
        EXPECT_EQ(loaded[i].failed, tasks[i].failed) << i;
        EXPECT_EQ(loaded[i].queued, tasks[i].queued) << i;
        EXPECT_EQ(loaded[i].performer, tasks[i].performer) << i;
        EXPECT_EQ(loaded[i].title, tasks[i].title) << i;
        EXPECT_EQ(loaded[i].roomBefore, tasks[i].roomBefore) << i;
    }
    // Lists of versions that kept no performer or title, or no room for a
    // tag: their files have none.
    for (const char* fields : {"", "\tP\tT"}) {
        std::ofstream(list, std::ios::binary)
            << "# Brelisko download list 1\npaused\t10\t4\t/m\tA - B.mp3\thttp://x/" << fields << "\n";
        ASSERT_EQ(LoadTaskList(list).size(), 1u) << fields;
        EXPECT_EQ(LoadTaskList(list)[0].url, "http://x/");
        EXPECT_EQ(LoadTaskList(list)[0].roomBefore, 0);
    }
    // Room no tag takes is no list of ours.
    for (const char* room : {"-1", "x", "1048577"}) {
        std::ofstream(list, std::ios::binary)
            << "# Brelisko download list 1\npaused\t10\t4\t/m\tA - B.mp3\thttp://x/\tP\tT\t" << room << "\n";
        EXPECT_THROW(LoadTaskList(list), TaskListError) << room;
    }
    std::filesystem::remove(list);
}

// A batch waits in the queue: at most MaxActive tasks transfer, hold
// connections to the storage host or hold their files open at once, the
// others wait with a row that says so, and every file ends as the site
// serves it.
TEST_F(Tasks, AtMostMaxActiveTasksTransferAtOnce)
{
    for (const int maxActive : {3, 1}) {
        SCOPED_TRACE("MaxActive " + std::to_string(maxActive));
        RecordingView view;
        TTasks tasks(view);
        tasks.SetWriteTags(false);
        tasks.SetMaxActive(maxActive);
        const QTemporaryDir dir;
        const std::filesystem::path folder = dir.path().toStdString();
        std::vector<QueuedTrack> tracks;
        std::vector<std::string> paths;
        for (int i = 0; i < 12; ++i) {
            // A file of its own for each task, so that the site counts tasks.
            paths.push_back("/bytes/" + std::to_string(600000 + i) + ".bin");
            tracks.push_back(Track("Queue", std::to_string(i), Url("/fault/rate=1000000" + paths.back())));
        }
        tasks.AddTasks(folder, tracks);
        EXPECT_EQ(OpenFilesIn(folder), 0) << "a task waiting to start holds no file";
        Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
        tasks.StartAll();
        tasks.UpdateProgress();
        EXPECT_EQ(tasks.TransferringCount(), maxActive);
        EXPECT_EQ(view.status,
            W(" Активных загрузок: ") + std::to_string(maxActive) + W(", в очереди: ")
                + std::to_string(12 - maxActive));
        EXPECT_EQ(tasks.TaskStatus(maxActive - 1), "played");
        EXPECT_EQ(tasks.TaskStatus(maxActive), "queued");
        EXPECT_EQ(view.SubItem(11, 1), W("в очереди"));
        EXPECT_EQ(view.images[11], 0);

        int mostTransferring = 0;
        int mostOpen = 0;
        ASSERT_TRUE(RunUntil(
            [&] {
                tasks.UpdateProgress();
                mostTransferring = std::max(mostTransferring, tasks.TransferringCount());
                mostOpen = std::max(mostOpen, OpenFilesIn(folder));
                return !view.timer;
            },
            60000))
            << view.status;
        EXPECT_EQ(view.status, W(" Все загрузки завершены"));
        EXPECT_EQ(mostTransferring, maxActive);
        EXPECT_LE(mostOpen, maxActive);
        EXPECT_EQ(Active(Site())["peakFiles"], maxActive) << Active(Site());
        for (int i = 0; i < 12; ++i) {
            EXPECT_EQ(view.SubItem(i, 1).find(W("в очереди")), std::string::npos) << i;
            EXPECT_EQ(ReadFile(folder / ("Queue - " + std::to_string(i) + ".mp3")), Served(paths[i])) << i;
        }
    }
}

// "Пауза" keeps a queued task from starting, "Возобновить" queues it again
// (or starts it when a place is free), "Прервать" aborts it; none of them
// touches a file it has not started on.
TEST_F(Tasks, PauseResumeAndAbortActOnQueuedRows)
{
    tasks_.SetMaxActive(1);
    const std::string path = "/fault/rate=400000/bytes/400000.bin";
    tasks_.AddTasks(folder_,
        {Track("Q", "A", Url(path)), Track("Q", "B", Url(path)), Track("Q", "C", Url(path)),
            Track("Q", "D", Url(path))});
    tasks_.StartAll();
    EXPECT_EQ(tasks_.TaskStatus(0), "played");
    EXPECT_EQ(tasks_.QueuedCount(), 3);

    tasks_.PauseTask(1);
    tasks_.PauseTask(3);
    tasks_.AbortTask(2);
    EXPECT_EQ(tasks_.TaskStatus(1), "paused");
    EXPECT_EQ(tasks_.TaskStatus(2), "aborted");
    EXPECT_EQ(tasks_.TaskStatus(3), "paused");
    EXPECT_FALSE(std::filesystem::exists(Disk("Q - B.mp3.stat"))) << "it never ran: no state";
    tasks_.UpdateProgress();
    EXPECT_EQ(view_.images[1], 6);
    EXPECT_EQ(view_.images[2], 10);
    EXPECT_EQ(view_.status, W(" Активных загрузок: 4")) << "nothing waits";

    // The place is taken: B waits again, and is next.
    tasks_.ResumeTask(1);
    EXPECT_EQ(tasks_.TaskStatus(1), "queued");
    tasks_.UpdateProgress();
    EXPECT_EQ(view_.status, W(" Активных загрузок: 1, в очереди: 1"));
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.TaskStatus(0) == "done"; }));
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.TaskStatus(1) != "queued"; }));
    EXPECT_EQ(tasks_.TaskStatus(1), "played");
    EXPECT_EQ(tasks_.TaskStatus(3), "paused") << "a paused row stays out of the queue";
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.TaskStatus(1) == "done"; }));
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.TransferringCount() == 0; }));

    // A free place: D starts at once.
    tasks_.ResumeTask(3);
    EXPECT_EQ(tasks_.TaskStatus(3), "played");
    ASSERT_TRUE(RefreshUntil([&] { return !view_.timer; })) << view_.status;
    EXPECT_EQ(view_.status, W(" Готово: 3, с ошибкой: 0, прервано: 1"));
    for (const char* name : {"Q - A.mp3", "Q - B.mp3", "Q - D.mp3"})
        EXPECT_EQ(ReadFile(Disk(name)), Served(path)) << name;
    EXPECT_EQ(std::filesystem::file_size(Disk("Q - C.mp3")), 0u);
}

// The list keeps queued tasks as queued; at the next start they come back
// so, and with ResumeOnStart every kept task starts, MaxActive at once.
TEST_F(Tasks, TheListKeepsQueuedTasks)
{
    const std::filesystem::path list = folder_ / "state" / "downloads.list";
    tasks_.SetListFile(list);
    tasks_.SetMaxActive(1);
    const std::string path = "/fault/rate=300000/bytes/600000.bin";
    tasks_.AddTasks(folder_,
        {Track("Kept", "A", Url(path)), Track("Kept", "B", Url(path)), Track("Kept", "C", Url(path)),
            Track("Kept", "D", Url(path))});
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.Downloader(0).ReceivedCount > 100000; }));
    tasks_.Suspend(std::chrono::seconds(2));
    const std::vector<SavedTask> saved = LoadTaskList(list);
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_FALSE(saved[0].queued);
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_TRUE(saved[i].queued) << i;

    {
        RecordingView view;
        TTasks next(view);
        next.SetWriteTags(false);
        next.SetListFile(list);
        next.Restore(false);
        EXPECT_EQ(next.TaskStatus(0), "paused");
        EXPECT_EQ(next.TaskStatus(1), "queued");
        EXPECT_EQ(view.SubItem(1, 1), W("в очереди"));
        EXPECT_EQ(view.status, W(" Активных загрузок: 0, в очереди: 3"));
        EXPECT_EQ(next.TransferringCount(), 0) << "they wait for the queue to move";
        EXPECT_EQ(OpenFilesIn(folder_), 0);
    }

    RecordingView view;
    TTasks next(view);
    next.SetWriteTags(false);
    next.SetListFile(list);
    next.SetMaxActive(2);
    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    next.Restore(true);
    EXPECT_TRUE(view.timer);
    EXPECT_EQ(next.TransferringCount(), 2);
    int most = 0;
    ASSERT_TRUE(RunUntil(
        [&] {
            next.UpdateProgress();
            most = std::max(most, next.TransferringCount());
            return !view.timer;
        },
        30000))
        << view.status;
    EXPECT_EQ(view.status, W(" Все загрузки завершены"));
    EXPECT_EQ(most, 2);
    EXPECT_LE(Active(Site())["peakFiles"], 2) << Active(Site());
    for (const char* name : {"Kept - A.mp3", "Kept - B.mp3", "Kept - C.mp3", "Kept - D.mp3"})
        EXPECT_EQ(ReadFile(Disk(name)), Served("/bytes/600000.bin")) << name;
}

// No descriptor left for a task's file: the task waits and starts once
// there is one, instead of failing its batch.
TEST_F(Tasks, ATaskThatFindsNoDescriptorWaitsAndStartsLater)
{
    tasks_.AddTasks(folder_, {Track("No", "Descriptor", Url("/bytes/100000.bin"))});
    // UndefinedBehaviorSanitizer opens a pipe the first time it checks a
    // call on a type: it must meet the error's type while descriptors are
    // left, or it takes the failed pipe for a broken object.
    EXPECT_TRUE(TaskFileError("", EMFILE).OutOfDescriptors());
    {
        const NoDescriptorLeft exhausted;
        try {
            OpenTaskFile(folder_, "No - Descriptor.mp3");
            ADD_FAILURE() << "opened with no descriptor left";
        } catch (const TaskFileError& error) {
            EXPECT_TRUE(error.OutOfDescriptors()) << error.what();
        }
        tasks_.StartAll();
        EXPECT_EQ(tasks_.TaskStatus(0), "queued");
    }
    ASSERT_TRUE(RefreshUntil([&] { return !view_.timer; })) << view_.status;
    EXPECT_EQ(tasks_.TaskStatus(0), "done");
    EXPECT_EQ(ReadFile(Disk("No - Descriptor.mp3")), Served("/bytes/100000.bin"));
}

TEST(DownloadSettings, NumbersAreReadWithinTheirRanges)
{
    const QTemporaryDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "settings.ini";
    struct Case {
        std::string text;
        int maxActive;
        int maxSpeedKiB;
        bool writeTags = true;
    };
    const Case cases[] = {
        {"", 3, 0},
        {"[downloads]\nWriteTags=0\n", 3, 0, false},
        {"[downloads]\nWriteTags=1\n", 3, 0, true},
        {"[downloads]\nWriteTags=no\n", 3, 0, true},
        {"[downloads]\nMaxActive=1\n", 1, 0},
        {"[downloads]\nMaxActive=20\n", 20, 0},
        {"[downloads]\nMaxActive=7\n", 7, 0},
        {"[downloads]\nMaxActive=0\n", 3, 0},
        {"[downloads]\nMaxActive=21\n", 3, 0},
        {"[downloads]\nMaxActive=-2\n", 3, 0},
        {"[downloads]\nMaxActive=two\n", 3, 0},
        {"[downloads]\nMaxActive=\n", 3, 0},
        {"[downloads]\nMaxSpeedKiB=512\n", 3, 512},
        {"[downloads]\nMaxSpeedKiB=1\n", 3, 1},
        {"[downloads]\nMaxSpeedKiB=1048576\n", 3, 1048576},
        {"[downloads]\nMaxActive=5\nMaxSpeedKiB=0\n", 5, 0},
        {"[downloads]\nMaxSpeedKiB=1048577\n", 3, 0},
        {"[downloads]\nMaxSpeedKiB=-512\n", 3, 0},
        {"[downloads]\nMaxSpeedKiB=512k\n", 3, 0},
        {"[downloads]\nMaxSpeedKiB=\n", 3, 0},
        {"[player]\nMaxSpeedKiB=512\n", 3, 0},
    };
    for (const Case& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        const DownloadSettings settings = LoadDownloadSettings(file);
        EXPECT_EQ(settings.MaxActive, c.maxActive) << c.text;
        EXPECT_EQ(settings.MaxSpeedKiB, c.maxSpeedKiB) << c.text;
        EXPECT_EQ(settings.WriteTags, c.writeTags) << c.text;
    }
}

// The file name template is read as an editor writes it, in UTF-8; one the
// program refuses keeps the default, and stderr says why.
TEST(DownloadSettings, AFileNameTemplateIsTakenOrRefusedWithAReason)
{
    const QTemporaryDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "settings.ini";
    struct Case {
        std::string text;
        std::string name; // UTF-8, of Kino's "Song", 3:01
        bool refused;
    };
    const Case cases[] = {
        {"", "Kino - Song.mp3", false},
        {"[downloads]\nFileName=Музыка/%performer%/%title%.mp3\n", "Музыка/Kino/Song.mp3", false},
        {"[downloads]\nFileName=%title% (%duration%).mp3\n", "Song (3:01).mp3", false},
        {"[downloads]\nFileName=/tmp/%title%.mp3\n", "Kino - Song.mp3", true},
        {"[downloads]\nFileName=%album%.mp3\n", "Kino - Song.mp3", true},
        {"[downloads]\nFileName=\n", "Kino - Song.mp3", true},
    };
    NamedTrack track;
    track.performer = "Kino";
    track.title = "Song";
    track.duration = "3:01";
    for (const Case& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        ::testing::internal::CaptureStderr();
        const DownloadSettings settings = LoadDownloadSettings(file);
        const std::string said = ::testing::internal::GetCapturedStderr();
        const TaskPlace place = settings.FileNames.Place(track);
        std::string path;
        for (const std::string& folder : place.folders)
            path += Windows1251ToUtf8(folder) + "/";
        EXPECT_EQ(path + Windows1251ToUtf8(place.name), c.name) << c.text;
        EXPECT_EQ(said.starts_with("brelisko: The file name template"), c.refused) << said;
        EXPECT_EQ(
            said.find("the default, \"%performer% - %title%.mp3\", is used") != std::string::npos, c.refused)
            << said;
    }
}

TEST_F(Tasks, NothingQueuedEndsOnTheFirstRefresh)
{
    tasks_.AddTasks(folder_, {});
    tasks_.StartAll();
    EXPECT_TRUE(view_.timer);
    tasks_.UpdateProgress();
    EXPECT_FALSE(view_.timer);
    EXPECT_EQ(view_.status, W(" Все загрузки завершены"));
}

} // namespace
} // namespace brelisko

namespace brelisko {
namespace {

// The storage requests the demo site took for each path (fault prefix
// included), in order, as "<Range header or none>".
std::map<std::string, std::vector<std::string>> StorageRequests(const testing::DemoSiteServer& site)
{
    std::map<std::string, std::vector<std::string>> requests;
    for (const nlohmann::json& entry : nlohmann::json::parse(Http({.url = site.MainUrl("/__log")}).body)) {
        if (!std::string(entry["host"]).starts_with("cs"))
            continue;
        std::string range = "none";
        for (const nlohmann::json& header : entry["headers"]) {
            if (header[0] == "Range")
                range = header[1];
        }
        requests[entry["path"]].push_back(range);
    }
    return requests;
}

// A batch run again, in a later run of the program, finds the tracks the
// user has: nothing is asked of the site for them, and each row names the
// file the user has, done at once, "уже сохранён". A saved file that has
// gone or changed since is fetched again, the changed one beside itself;
// with SkipSaved off every track is fetched again.
TEST_F(Tasks, ABatchRunAgainFetchesNothingSavedBefore)
{
    const std::filesystem::path record = folder_ / "state" / "saved.list";
    std::vector<QueuedTrack> tracks;
    for (int i = 0; i < 4; ++i)
        tracks.push_back(
            Track("Saved", std::to_string(i), Url("/bytes/" + std::to_string(30000 + i) + ".bin")));
    {
        RecordingView view;
        TTasks first(view);
        first.SetWriteTags(false);
        first.SetSavedTracksFile(record);
        first.AddTasks(folder_, tracks);
        first.StartAll();
        ASSERT_TRUE(RunUntil([&] {
            first.UpdateProgress();
            return !view.timer;
        }));
        ASSERT_EQ(view.status, W(" Все загрузки завершены"));
    }
    std::filesystem::remove(Disk("Saved - 2.mp3"));
    std::ofstream(Disk("Saved - 3.mp3"), std::ios::app) << "changed";
    const std::string changed = ReadFile(Disk("Saved - 3.mp3"));

    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    tasks_.SetSavedTracksFile(record);
    tasks_.AddTasks(folder_, tracks);
    for (const int row : {0, 1}) {
        EXPECT_TRUE(tasks_.SavedBefore(row)) << row;
        EXPECT_EQ(tasks_.TaskStatus(row), "done") << "before the batch starts";
    }
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return !view_.timer; }));
    EXPECT_EQ(view_.status, W(" Все загрузки завершены"));

    const std::map<std::string, std::vector<std::string>> requests = StorageRequests(Site());
    struct Row {
        bool savedBefore;
        std::string name;
    };
    const Row rows[] = {{true, "Saved - 0.mp3"}, {true, "Saved - 1.mp3"}, {false, "Saved - 2.mp3"},
        {false, "Saved - 3 (2).mp3"}};
    for (int i = 0; i < 4; ++i) {
        const Row& row = rows[i];
        const std::string path = "/bytes/" + std::to_string(30000 + i) + ".bin";
        EXPECT_EQ(tasks_.SavedBefore(i), row.savedBefore) << i;
        EXPECT_EQ(Windows1251ToUtf8(view_.captions[static_cast<std::size_t>(i)]), row.name);
        EXPECT_EQ(tasks_.TaskStatus(i), "done") << i;
        EXPECT_EQ(view_.images[i], 7) << i;
        EXPECT_EQ(view_.SubItem(i, 1) == W("уже сохранён"), row.savedBefore) << i;
        EXPECT_EQ(requests.contains(path), !row.savedBefore) << path;
        EXPECT_EQ(ReadFile(Disk(row.name)), Served("/bytes/" + std::to_string(30000 + i) + ".bin")) << i;
    }
    EXPECT_EQ(ReadFile(Disk("Saved - 3.mp3")), changed);

    tasks_.ClearTasks();
    tasks_.SetSkipSaved(false);
    tasks_.AddTasks(folder_, {tracks[0]});
    EXPECT_FALSE(tasks_.SavedBefore(0));
    EXPECT_EQ(Windows1251ToUtf8(view_.captions[0]), "Saved - 0 (2).mp3");
}

// Where a track's link changed since it was saved, its first answer tells
// the length: the same performer, title and length is the same track, and
// the task stops there, naming the saved file, before any part asks for a
// byte; the empty file claimed for it goes. Another length is another
// recording of that name, fetched beside it.
TEST_F(Tasks, ATrackWhoseLinkChangedIsKnownByItsLength)
{
    tasks_.AddTasks(folder_, {Track("Moved", "Song", Url("/bytes/50000.bin"))});
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return !view_.timer; }));
    ASSERT_EQ(tasks_.TaskStatus(0), "done");
    tasks_.ClearTasks();

    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    tasks_.AddTasks(folder_,
        {Track("Moved", "Song", Url("/fault/status=503,once/bytes/50000.bin")),
            Track("Moved", "Song", Url("/bytes/50001.bin"))});
    EXPECT_FALSE(tasks_.SavedBefore(0)) << "known only by its length";
    tasks_.StartAll();
    ASSERT_TRUE(RefreshUntil([&] { return !view_.timer; }));
    EXPECT_EQ(view_.status, W(" Все загрузки завершены"));

    EXPECT_TRUE(tasks_.SavedBefore(0));
    EXPECT_EQ(tasks_.TaskStatus(0), "done");
    EXPECT_EQ(Windows1251ToUtf8(tasks_.TaskName(0)), "Moved - Song.mp3");
    EXPECT_EQ(Windows1251ToUtf8(view_.captions[0]), "Moved - Song.mp3");
    EXPECT_EQ(view_.SubItem(0, 1), W("уже сохранён"));
    EXPECT_FALSE(std::filesystem::exists(Disk("Moved - Song (2).mp3")));
    const std::map<std::string, std::vector<std::string>> requests = StorageRequests(Site());
    EXPECT_EQ(
        requests.at("/fault/status=503,once/bytes/50000.bin"), (std::vector<std::string>{"none", "none"}))
        << "the first request, tried again, and no part";

    EXPECT_FALSE(tasks_.SavedBefore(1));
    EXPECT_EQ(ReadFile(Disk(Windows1251ToUtf8(tasks_.TaskName(1)))), Served("/bytes/50001.bin"));
    EXPECT_EQ(ReadFile(Disk("Moved - Song.mp3")), Served("/bytes/50000.bin"));
}

} // namespace
} // namespace brelisko

namespace brelisko {
namespace {

// Files named and foldered by a template: each task saves into its
// subfolder, %n% counts the rows of the batch, and the list brings the
// tasks back there at the next start.
TEST_F(Tasks, ATemplateFoldersTheBatch)
{
    tasks_.SetFileNames(FileNameTemplate("%performer%/%n% - %title%.mp3"));
    const std::filesystem::path list = folder_ / "state" / "downloads.list";
    tasks_.SetListFile(list);
    tasks_.AddTasks(folder_,
        {Track(W("Кино"), "A", Url("/bytes/1000.bin")), Track("AC/DC", "B", Url("/bytes/1001.bin")),
            Track(W("Кино"), "A", Url("/fault/rate=100000/bytes/300000.bin"))});
    EXPECT_EQ(tasks_.TaskFolder(0), folder_ / "Кино");
    EXPECT_EQ(tasks_.TaskName(0), "1 - A.mp3");
    EXPECT_EQ(tasks_.TaskFolder(1), folder_ / "AC_DC");
    EXPECT_EQ(tasks_.TaskName(1), "2 - B.mp3");
    EXPECT_EQ(tasks_.TaskName(2), "3 - A.mp3");
    tasks_.StartAll();
    ASSERT_TRUE(
        RefreshUntil([&] { return tasks_.TaskStatus(0) == "done" && tasks_.TaskStatus(1) == "done"; }));
    EXPECT_EQ(ReadFile(folder_ / "Кино" / "1 - A.mp3"), Served("/bytes/1000.bin"));
    EXPECT_EQ(ReadFile(folder_ / "AC_DC" / "2 - B.mp3"), Served("/bytes/1001.bin"));
    tasks_.PauseTask(2);
    ASSERT_TRUE(RefreshUntil([&] { return tasks_.Downloader(2).AllPartsDone(); }));
    tasks_.SaveList();

    RecordingView view;
    TTasks next(view);
    next.SetWriteTags(false);
    next.SetListFile(list);
    next.Restore(true);
    ASSERT_EQ(next.Count, 1);
    EXPECT_EQ(next.TaskFolder(0), folder_ / "Кино");
    ASSERT_TRUE(RunUntil([&] {
        next.UpdateProgress();
        return next.TaskStatus(0) == "done";
    }));
    EXPECT_EQ(ReadFile(folder_ / "Кино" / "3 - A.mp3"), Served("/bytes/300000.bin"));
}

} // namespace
} // namespace brelisko
