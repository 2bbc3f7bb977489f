// SPDX-License-Identifier: GPL-3.0-or-later

// The tags of saved tracks, read back with mutagen (tests/support/
// read-tags.py), a reader this project did not write: the era's files of the
// demo site downloaded through the task list come out with the row's
// performer and title in an ID3v2.4 tag in UTF-8, their own frames kept and
// mended, and their audio byte for byte as served; what is not tagged stays
// as served; and a tagging killed at any step leaves the download whole.

#include "TrackTags.h"
#include "DemoSiteServer.h"
#include "EventLoop.h"
#include "Tasks.h"
#include "TestHttp.h"
#include "Windows1251.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "TagReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace brelisko {
namespace {

using testing::Http;
using testing::RunUntil;

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::set<std::string> Names(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// What mutagen reads of the file.
using testing::ReadTags;

// The frame of that id, or null.
nlohmann::json Frame(const nlohmann::json& tags, const std::string& id)
{
    for (const auto& frame : tags["frames"]) {
        if (frame["id"] == id)
            return frame;
    }
    return nullptr;
}

std::string Audio(const std::string& bytes, const nlohmann::json& tags)
{
    const std::size_t start = tags["audio_start"];
    const std::size_t end = tags["audio_end"];
    return bytes.substr(start, end - start);
}

// The download list with nothing to draw on but Timer1.
struct QuietView : TTasksView {
    bool timer = false;
    struct Indicator : TTaskIndicator {
        void SetMax(std::int32_t) override { }
        void SetPosition(std::int32_t) override { }
        void SetLeft(int) override { }
    };
    void AddRow(const std::string&) override { }
    void RemoveRow(int) override { }
    void ClearRows() override { }
    std::unique_ptr<TTaskIndicator> CreateIndicator(int, int) override
    {
        return std::make_unique<Indicator>();
    }
    int ColumnWidth(int) const override { return 100; }
    void SetSubItem(int, int, const std::string&) override { }
    void SetImageIndex(int, int) override { }
    void SetStatusText(const std::string&) override { }
    void SetTimerEnabled(bool enabled) override { timer = enabled; }
};

QueuedTrack Track(std::string_view performer, std::string_view title, std::string url)
{
    QueuedTrack track;
    track.performer = Utf8ToWindows1251(performer);
    track.title = Utf8ToWindows1251(title);
    track.url = std::move(url);
    return track;
}

class TrackTags : public testing::DemoSiteTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        folder_ = dir_.path().toStdString();
    }

    std::string Url(const std::string& path) const { return Site().StorageUrl(7, path); }
    std::string Served(const std::string& path) const { return Http({.url = Url(path)}).body; }

    // Runs one batch of `tracks` through a task list to its end.
    void RunBatch(TTasks& tasks, QuietView& view, const std::vector<QueuedTrack>& tracks)
    {
        tasks.AddTasks(folder_, tracks);
        tasks.StartAll();
        ASSERT_TRUE(RunUntil(
            [&] {
                tasks.UpdateProgress();
                return !view.timer;
            },
            30000));
        for (int i = 0; i < static_cast<int>(tracks.size()); ++i)
            ASSERT_EQ(tasks.TaskStatus(i), "done") << i;
    }

    QTemporaryDir dir_;
    std::filesystem::path folder_;
};

// Every kind of file the era served, in one batch and then a second, which
// finds every tagged file saved already.
TEST_F(TrackTags, EverySavedTrackCarriesTheRowsNamesInUtf8AndItsAudioAsServed)
{
    struct Case {
        std::string file; // on the demo site's /files/
        std::string performer; // as the row shows it, spaces around
        std::string title;
        // Frames of the file's own tag that stay, with their text mended.
        std::vector<std::pair<std::string, std::string>> kept;
    };
    const std::vector<Case> cases = {
        {"tone-03s-128k.mp3", "Кино", "Группа крови", {}},
        {"tone-03s-128k-id3v1.mp3", " Земфира ", "Искала  ", {}},
        {"chord-07s-192k-id3v23.mp3", "Сплин", "Выхода нет", {{"TCON", "Русский рок"}}},
        {"tone-03s-128k-album.mp3", "ДДТ", "Осень",
            {{"TCON", "Русский рок"}, {"TALB", "Лучшие песни"}, {"TDRC", "2007"}, {"TRCK", "5/12"},
                {"COMM", "Оцифровано с кассеты"}}},
    };
    std::vector<QueuedTrack> tracks;
    for (const Case& c : cases)
        tracks.push_back(Track(c.performer, c.title, Url("/files/" + c.file)));
    const std::filesystem::path record = folder_ / "state" / "saved.list";
    std::vector<std::filesystem::path> files;
    {
        QuietView view;
        TTasks tasks(view);
        tasks.SetSavedTracksFile(record);
        RunBatch(tasks, view, tracks);
        for (int i = 0; i < static_cast<int>(tracks.size()); ++i)
            files.push_back(folder_ / Windows1251ToUtf8(tasks.TaskName(i)));
    }

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.file);
        const std::filesystem::path& saved = files[i];
        const std::filesystem::path served = folder_ / ("served-" + c.file);
        WriteFile(served, Served("/files/" + c.file));
        const nlohmann::json tags = ReadTags(saved);
        const nlohmann::json before = ReadTags(served);
        ASSERT_TRUE(tags.is_object());
        EXPECT_EQ(tags["version"], "2.4");
        EXPECT_FALSE(tags["id3v1"]);
        EXPECT_FALSE(tags["ape"]);
        std::set<std::string> ids;
        for (const auto& frame : tags["frames"]) {
            ids.insert(frame["id"].get<std::string>());
            if (frame.contains("encoding")) {
                EXPECT_EQ(frame["encoding"], 3) << frame.dump() << ": UTF-8";
            }
        }
        const std::string performer = c.performer.substr(c.performer.find_first_not_of(' '),
            c.performer.find_last_not_of(' ') - c.performer.find_first_not_of(' ') + 1);
        const std::string title = c.title.substr(0, c.title.find_last_not_of(' ') + 1);
        EXPECT_EQ(Frame(tags, "TPE1")["text"], nlohmann::json::array({performer}));
        EXPECT_EQ(Frame(tags, "TIT2")["text"], nlohmann::json::array({title}));
        std::set<std::string> expected = {"TPE1", "TIT2"};
        for (const auto& [id, text] : c.kept) {
            expected.insert(id);
            EXPECT_EQ(Frame(tags, id)["text"], nlohmann::json::array({text})) << id;
        }
        if (c.file.ends_with("-album.mp3")) {
            expected.insert("APIC");
            const nlohmann::json cover = Frame(tags, "APIC");
            EXPECT_EQ(cover["desc"], "Обложка");
            EXPECT_EQ(cover["mime"], "image/png");
            EXPECT_EQ(cover["type"], 3);
            EXPECT_EQ(cover["data"], Frame(before, "APIC")["data"]);
            EXPECT_FALSE(cover["data"].get<std::string>().empty());
            EXPECT_EQ(Frame(tags, "COMM")["desc"], "Описание");
        }
        EXPECT_EQ(ids, expected);
        EXPECT_EQ(Audio(ReadFile(saved), tags), Audio(ReadFile(served), before));
        EXPECT_GT(Audio(ReadFile(saved), tags).size(), 40000u);
    }
    // Nothing of the tagging stays beside the files.
    for (const std::string& name : Names(folder_))
        EXPECT_EQ(name.find(".tag."), std::string::npos) << name;

    QuietView view;
    TTasks again(view);
    again.SetSavedTracksFile(record);
    again.AddTasks(folder_, tracks);
    for (int row = 0; row < static_cast<int>(cases.size()); ++row)
        EXPECT_TRUE(again.SavedBefore(row)) << row << ": a tagged file is the track saved";
}

// A paused or aborted task's file is never tagged; a paused one resumed is
// tagged when it ends done.
TEST_F(TrackTags, OnlyAFinishedFileIsTagged)
{
    const std::string path = "/files/chord-31s-320k-id3v23.mp3";
    const std::string served = Served(path);
    const std::filesystem::path list = folder_ / "state" / "downloads.list";
    std::string name;
    {
        QuietView view;
        TTasks tasks(view);
        tasks.SetListFile(list);
        // Slow enough to be caught halfway.
        tasks.SetMaxSpeed(64);
        tasks.AddTasks(
            folder_, {Track("Кино", "Пачка сигарет", Url(path)), Track("Кино", "Спокойная ночь", Url(path))});
        tasks.StartAll();
        ASSERT_TRUE(RunUntil([&] {
            tasks.UpdateProgress();
            return tasks.Downloader(0).ReceivedCount > 30000 && tasks.Downloader(1).ReceivedCount > 30000;
        }));
        tasks.PauseTask(0);
        tasks.AbortTask(1);
        ASSERT_TRUE(RunUntil([&] {
            tasks.UpdateProgress();
            return tasks.Downloader(0).AllPartsDone() && tasks.Downloader(1).AllPartsDone();
        }));
        ASSERT_EQ(tasks.TaskStatus(0), "paused");
        ASSERT_EQ(tasks.TaskStatus(1), "aborted");
        for (int i = 0; i < 2; ++i) {
            const std::filesystem::path file = folder_ / Windows1251ToUtf8(tasks.TaskName(i));
            if (std::filesystem::exists(file)) {
                // The room kept for the tag, still empty, then the bytes
                // served.
                const std::string bytes = ReadFile(file);
                EXPECT_EQ(bytes.substr(0, kTagRoom), TagRoom(kTagRoom)) << i << ": no tag written";
                EXPECT_EQ(bytes.substr(kTagRoom, 1000), served.substr(0, 1000)) << i << ": as served so far";
            }
        }
        for (const std::string& each : Names(folder_))
            EXPECT_EQ(each.find(".tag."), std::string::npos) << each;
        tasks.SaveList();
        name = tasks.TaskName(0);
    }

    // The next start resumes the paused one, after the room it kept.
    QuietView view;
    TTasks tasks(view);
    tasks.SetListFile(list);
    tasks.Restore(true);
    ASSERT_EQ(tasks.Count, 1);
    ASSERT_TRUE(RunUntil([&] {
        tasks.UpdateProgress();
        return tasks.TaskStatus(0) == "done" && !view.timer;
    }));
    const std::filesystem::path file = folder_ / Windows1251ToUtf8(name);
    const nlohmann::json tags = ReadTags(file);
    EXPECT_EQ(tags["version"], "2.4");
    EXPECT_EQ(Frame(tags, "TIT2")["text"], nlohmann::json::array({"Пачка сигарет"}));
    WriteFile(folder_ / "served.mp3", served);
    EXPECT_EQ(Audio(ReadFile(file), tags), Audio(served, ReadTags(folder_ / "served.mp3")));
}

// What is not tagged is byte for byte what the storage served, the task
// done; a file that is not MP3 costs one line on stderr.
TEST_F(TrackTags, AFileNotTaggedStaysAsServed)
{
    struct Case {
        bool writeTags;
        std::string path;
        int stderrLines;
    };
    const Case cases[] = {
        {false, "/files/chord-07s-192k-id3v23.mp3", 0},
        {false, "/files/tone-03s-128k-id3v1.mp3", 0},
        {true, "/bytes/150000.bin", 1},
        {true, "/bytes/700.bin", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        QuietView view;
        TTasks tasks(view);
        tasks.SetWriteTags(c.writeTags);
        ::testing::internal::CaptureStderr();
        RunBatch(tasks, view, {Track("Кино", "Звезда", Url(c.path))});
        const std::string errors = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadFile(folder_ / "Кино - Звезда.mp3"), Served(c.path));
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), c.stderrLines) << errors;
        if (c.stderrLines > 0) {
            EXPECT_TRUE(errors.starts_with("brelisko: ")) << errors;
        }
        EXPECT_EQ(Names(folder_), (std::set<std::string>{"Кино - Звезда.mp3"}));
    }
}

// A file whose audio does not start right after its ID3v2 tag is refused
// and left byte for byte, as served and after the room for the tag: a
// second ID3v2 tag there would lose its frames to the new tag.
TEST_F(TrackTags, AFileWhoseAudioDoesNotFollowItsTagIsRefusedUnchanged)
{
    const std::string album = Served("/files/tone-03s-128k-album.mp3");
    const std::string bare = Served("/files/tone-03s-128k.mp3");
    ASSERT_TRUE(album.starts_with("ID3"));
    // The era's tags are ID3v2.3 without padding: the audio follows at once.
    std::size_t tagEnd = 10;
    for (std::size_t i = 6; i < 10; ++i)
        tagEnd += static_cast<std::size_t>(static_cast<unsigned char>(album[i])) << (7 * (9 - i));
    struct Case {
        std::string what;
        std::string served;
        std::string reason;
    };
    const Case cases[] = {
        {"a second ID3v2 tag after the first",
            album.substr(0, tagEnd) + album.substr(0, tagEnd) + album.substr(tagEnd),
            "Its ID3v2 tag is followed by another."},
        {"an ID3v2 header whose size is no syncsafe number", std::string("ID3\3\0\0\0\0\x80\0", 10) + bare,
            "Its ID3v2 tag gives no size."},
    };
    const std::filesystem::path file = folder_ / "Кино - Кукушка.mp3";
    for (const Case& c : cases) {
        for (const std::int64_t room : {std::int64_t{0}, kTagRoom}) {
            SCOPED_TRACE(c.what + (room > 0 ? ", after the room" : ""));
            const std::string before = (room > 0 ? TagRoom(room) : std::string()) + c.served;
            WriteFile(file, before);
            try {
                TagSavedTrack(file, Utf8ToWindows1251("Кино"), Utf8ToWindows1251("Кукушка"), room);
                ADD_FAILURE() << "tagged";
            } catch (const TrackTagError& error) {
                EXPECT_TRUE(std::string_view(error.what()).ends_with(c.reason)) << error.what();
            }
            EXPECT_EQ(ReadFile(file), before);
            EXPECT_EQ(Names(folder_), (std::set<std::string>{file.filename().string()}));
        }
    }
}

// A download written after the room for its tag is tagged in place where
// the tag fits: the same tag and audio as a copy gives, the file never
// replaced; a tag larger than the room goes through a copy all the same.
TEST_F(TrackTags, TheRoomBeforeADownloadTakesItsTagInPlace)
{
    struct Case {
        std::string file;
        std::string title;
        bool inPlace;
    };
    std::string longTitle;
    // 5000 bytes in UTF-8: more than the room holds.
    for (int i = 0; i < 2500; ++i)
        longTitle += "Ж";
    const Case cases[] = {
        {"tone-03s-128k.mp3", "Кукушка", true},
        {"tone-03s-128k-id3v1.mp3", "Кукушка", true},
        {"chord-07s-192k-id3v23.mp3", "Кукушка", true},
        {"tone-03s-128k-album.mp3", "Кукушка", true},
        {"tone-03s-128k.mp3", longTitle, false},
    };
    const std::string performer = Utf8ToWindows1251("Кино");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + (c.inPlace ? "" : ", a long title"));
        const std::string served = Served("/files/" + c.file);
        const std::filesystem::path copied = folder_ / "copied.mp3";
        const std::filesystem::path roomed = folder_ / "roomed.mp3";
        WriteFile(copied, served);
        WriteFile(roomed, TagRoom(kTagRoom) + served);
        struct stat before { };
        ASSERT_EQ(::stat(roomed.c_str(), &before), 0);
        TagSavedTrack(copied, performer, Utf8ToWindows1251(c.title));
        TagSavedTrack(roomed, performer, Utf8ToWindows1251(c.title), kTagRoom);
        struct stat after { };
        ASSERT_EQ(::stat(roomed.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, c.inPlace) << "tagged where it lies";

        nlohmann::json fromCopy = ReadTags(copied);
        nlohmann::json inPlace = ReadTags(roomed);
        ASSERT_TRUE(inPlace.is_object());
        EXPECT_EQ(inPlace["version"], "2.4");
        EXPECT_FALSE(inPlace["id3v1"]);
        EXPECT_EQ(Frame(inPlace, "TIT2")["text"], nlohmann::json::array({c.title}));
        EXPECT_EQ(inPlace["frames"], fromCopy["frames"]);
        EXPECT_EQ(Audio(ReadFile(roomed), inPlace), Audio(ReadFile(copied), fromCopy));
        WriteFile(folder_ / "served.mp3", served);
        EXPECT_EQ(Audio(ReadFile(roomed), inPlace), Audio(served, ReadTags(folder_ / "served.mp3")));
    }
}

// A download not tagged gives its room back and is byte for byte as
// served, on a file system that cuts a file's start and on one that cannot
// (tmpfs), where a copy takes the room away; a file whose start is not the
// empty room is left as it is.
TEST_F(TrackTags, ADownloadNotTaggedGivesItsRoomBack)
{
    const std::filesystem::path disk = folder_ / "tmpfs";
    std::filesystem::create_directories(disk);
    const bool mounted = ::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=4m") == 0;
    for (const std::filesystem::path& folder : {folder_, disk}) {
        if (folder == disk && !mounted)
            continue;
        for (const std::size_t size : {0, 700, 150000}) {
            SCOPED_TRACE(folder.string() + ", " + std::to_string(size) + " bytes");
            std::string served(size, '\0');
            for (std::size_t i = 0; i < size; ++i)
                served[i] = static_cast<char>(i * 7 + i / 251);
            const std::filesystem::path file = folder / "Кино - Звезда.mp3";
            WriteFile(file, TagRoom(kTagRoom) + served);
            GiveBackTagRoom(file, kTagRoom);
            EXPECT_EQ(ReadFile(file), served);
            EXPECT_EQ(Names(folder).count("Кино - Звезда.mp3"), 1u);
            for (const std::string& name : Names(folder))
                EXPECT_EQ(name.find(".tag."), std::string::npos) << name;
            // Given back once: the served bytes stay when asked again.
            if (size > 0) {
                EXPECT_THROW(GiveBackTagRoom(file, kTagRoom), TrackTagError);
                EXPECT_EQ(ReadFile(file), served);
            }
            std::filesystem::remove(file);
        }
    }
    if (mounted)
        ::umount2(disk.c_str(), MNT_DETACH);
    else
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
}

// A process killed at each step of tagging leaves the download either as
// served or tagged whole, never a mix; a temporary file it leaves is never
// the download. A finished tagging keeps the download's permissions.
TEST_F(TrackTags, AKilledTaggingLeavesTheServedOrTheTaggedFile)
{
    const std::string served = Served("/files/tone-03s-128k-album.mp3");
    const std::filesystem::path reference = folder_ / "reference.mp3";
    WriteFile(reference, served);
    std::filesystem::permissions(reference, std::filesystem::perms(0640));
    const std::string performer = Utf8ToWindows1251("Кино");
    const std::string title = Utf8ToWindows1251("Кукушка");
    TagSavedTrack(reference, performer, title);
    const std::string tagged = ReadFile(reference);
    ASSERT_NE(tagged, served);
    struct stat status { };
    ASSERT_EQ(::stat(reference.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);

    struct Case {
        TagStep killedAt;
        bool tagged;
    };
    const Case cases[] = {
        {TagStep::CopyOpened, false},
        {TagStep::CopyWritten, false},
        {TagStep::Renamed, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.killedAt));
        const std::filesystem::path folder = folder_ / std::to_string(static_cast<int>(c.killedAt));
        std::filesystem::create_directories(folder);
        const std::filesystem::path file = folder / "Кино - Кукушка.mp3";
        WriteFile(file, served);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TagSavedTrack(file, performer, title, 0, [&c](TagStep step) {
                if (step == c.killedAt)
                    ::kill(::getpid(), SIGKILL);
            });
            ::_exit(0);
        }
        int waited = 0;
        ASSERT_EQ(::waitpid(child, &waited, 0), child);
        ASSERT_TRUE(WIFSIGNALED(waited));
        EXPECT_EQ(ReadFile(file), c.tagged ? tagged : served);
        for (const std::string& name : Names(folder)) {
            if (name != file.filename().string()) {
                EXPECT_TRUE(name.starts_with(file.filename().string() + ".tag.")) << name;
                EXPECT_NE(ReadFile(folder / name), served) << "a copy, never the download";
            }
        }
    }
}

// A copy that cannot be written, the disk full, leaves the download as it
// was and nothing beside it.
TEST_F(TrackTags, ACopyThatCannotBeWrittenLeavesTheDownload)
{
    const std::string served = Served("/files/tone-03s-128k-id3v1.mp3");
    // A disk that holds the download and not a second copy of it.
    const std::filesystem::path disk = folder_ / "disk";
    std::filesystem::create_directories(disk);
    const std::string size = "size=" + std::to_string(served.size() + 8192);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) != 0)
        GTEST_SKIP() << "cannot mount a small disk here: " << std::strerror(errno);
    const std::filesystem::path file = disk / "Кино - Кукушка.mp3";
    WriteFile(file, served);
    EXPECT_THROW(TagSavedTrack(file, "a", "b"), TrackTagError);
    EXPECT_EQ(ReadFile(file), served);
    EXPECT_EQ(Names(disk), (std::set<std::string>{"Кино - Кукушка.mp3"}));
    ::umount2(disk.c_str(), MNT_DETACH);
}

} // namespace
} // namespace brelisko
