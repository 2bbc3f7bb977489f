// SPDX-License-Identifier: GPL-3.0-or-later

#include "SavedTracks.h"

#include <QTemporaryDir>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brelisko {
namespace {

using testing::ReadFile;

class SavedTracksFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::filesystem::path Folder() const { return dir_.path().toStdString(); }
    std::filesystem::path Record() const { return Folder() / "state" / "saved.list"; }
    // A saved file of `bytes`.
    std::filesystem::path Saved(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Folder() / name, std::ios::binary) << bytes;
        return Folder() / name;
    }

    QTemporaryDir dir_;
};

// A record is found by its URL or, where the link changed, by performer,
// title and length, for as long as its file is there as it was saved; a
// file gone or changed drops its record, and a file saved again replaces
// its record.
TEST_F(SavedTracksFile, FindsATrackWhileItsFileIsAsSaved)
{
    SavedTracks saved(Record());
    const std::filesystem::path kept = Saved("Kept.mp3", "12345");
    const std::filesystem::path gone = Saved("Gone.mp3", "123");
    const std::filesystem::path grown = Saved("Grown.mp3", "123");
    const std::filesystem::path touched = Saved("Touched.mp3", "123");
    saved.Add("http://h/kept", "Kino", "Song", kept);
    saved.Add("http://h/gone", "Kino", "Gone", gone);
    saved.Add("http://h/grown", "Kino", "Grown", grown);
    saved.Add("http://h/touched", "Kino", "Touched", touched);
    saved.Add("http://h/missing", "Kino", "Missing", Folder() / "never-there.mp3");
    ASSERT_EQ(saved.Count(), 4u) << "a file that is not there is not recorded";

    std::filesystem::remove(gone);
    std::ofstream(grown, std::ios::app) << "4";
    std::filesystem::last_write_time(
        touched, std::filesystem::last_write_time(touched) - std::chrono::hours(1));

    struct Case {
        const char* url;
        bool found;
    };
    const Case cases[] = {
        {"http://h/kept", true},
        {"http://h/KEPT", false},
        {"http://h/gone", false},
        {"http://h/grown", false},
        {"http://h/touched", false},
    };
    for (const Case& c : cases) {
        const std::optional<SavedTrack> track = saved.FindByUrl(c.url);
        EXPECT_EQ(track.has_value(), c.found) << c.url;
        if (track) {
            EXPECT_EQ(track->file, kept);
        }
    }
    EXPECT_EQ(saved.Count(), 1u) << "the records of files gone or changed are dropped";

    EXPECT_TRUE(saved.FindByTrack("Kino", "Song", 5));
    EXPECT_FALSE(saved.FindByTrack("Kino", "Song", 6)) << "another recording of that name";
    // A file grown by its tag is known by the length the host served.
    saved.Add("http://h/tagged", "Kino", "Tagged", Saved("Tagged.mp3", "tag+12345"), 5);
    EXPECT_TRUE(saved.FindByTrack("Kino", "Tagged", 5));
    EXPECT_FALSE(saved.FindByTrack("Kino", "Tagged", 9));
    EXPECT_EQ(saved.FindByUrl("http://h/tagged")->size, 9);
    EXPECT_FALSE(saved.FindByTrack("Kino", "song", 5));

    // One file known by a second link, and then saved anew: the link it was
    // saved from describes it, the other describes what it was.
    saved.Add("http://h/kept-2", "Kino", "Song", kept);
    saved.Add("http://h/kept-2", "Kino", "Song", kept);
    EXPECT_EQ(saved.Count(), 3u) << "the same link and file once";
    EXPECT_TRUE(saved.FindByUrl("http://h/kept-2"));
    EXPECT_TRUE(saved.FindByUrl("http://h/kept"));
    saved.Add("http://h/kept-3", "Kino", "Song", Saved("Kept.mp3", "123456"));
    EXPECT_FALSE(saved.FindByUrl("http://h/kept"));
    EXPECT_FALSE(saved.FindByUrl("http://h/kept-2"));
    EXPECT_TRUE(saved.FindByTrack("Kino", "Song", 6));
    EXPECT_EQ(saved.Count(), 2u);
}

// The record outlives the program: every field comes back as it was, tabs,
// line ends and backslashes included, and later additions are appended.
TEST_F(SavedTracksFile, OutlivesTheProgram)
{
    const std::filesystem::path file = Saved("Tab\there.mp3", "abc");
    {
        SavedTracks saved(Record());
        saved.Add("http://h/a?x=\\1", "Per\tformer", "Ti\r\ntle", file);
    }
    SavedTracks again(Record());
    const std::optional<SavedTrack> track = again.FindByUrl("http://h/a?x=\\1");
    ASSERT_TRUE(track);
    EXPECT_EQ(track->performer, "Per\tformer");
    EXPECT_EQ(track->title, "Ti\r\ntle");
    EXPECT_EQ(track->file, file);
    EXPECT_EQ(track->size, 3);
    again.Add("http://h/b", "B", "B", Saved("B.mp3", "b"));
    EXPECT_EQ(SavedTracks(Record()).Count(), 2u);
}

// Damage costs the damaged lines alone, with one line on stderr, and the
// record is written anew without them: the next start says nothing. A line
// an earlier run was cut off in does not take the next addition with it.
TEST_F(SavedTracksFile, DamageCostsTheDamagedLinesAlone)
{
    const std::filesystem::path first = Saved("First.mp3", "1");
    const std::filesystem::path second = Saved("Second.mp3", "22");
    {
        SavedTracks saved(Record());
        saved.Add("http://h/1", "A", "1", first);
        saved.Add("http://h/2", "A", "2", second);
    }
    const std::string good = ReadFile(Record());
    {
        std::ofstream out(Record(), std::ios::app | std::ios::binary);
        out << "garbage\n"
            << "x\t1\t1\t/abs\thttp://h/x\tA\tB\n" // no size
            << "1\t1\t1\trelative\thttp://h/y\tA\tB\n" // no absolute path
            << "1\t1\t1\t/abs\thttp://h/z\tA\tB\\q\n" // an unknown escape
            << "1\t1\t1\t/abs\thttp://h/cut"; // cut short
    }
    ::testing::internal::CaptureStderr();
    SavedTracks saved(Record());
    EXPECT_TRUE(saved.FindByUrl("http://h/1"));
    EXPECT_TRUE(saved.FindByUrl("http://h/2"));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("5 lines, line 4 is no saved track"), std::string::npos) << said;
    EXPECT_EQ(ReadFile(Record()), good) << "written anew without the damage";

    // A line cut short by a crash, then an addition.
    std::ofstream(Record(), std::ios::app | std::ios::binary) << "3\t1\t3\t/abs\thttp://h/cut";
    saved.Add("http://h/3", "A", "3", Saved("Third.mp3", "333"));
    ::testing::internal::CaptureStderr();
    SavedTracks later(Record());
    EXPECT_TRUE(later.FindByUrl("http://h/3"));
    EXPECT_EQ(later.Count(), 3u);
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "") << "the cut line, alone";

    // Not a record of this program at all: an empty record, said once.
    std::ofstream(Record(), std::ios::binary) << "<html>\n";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(SavedTracks(Record()).Count(), 0u);
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
}

// Dropped records leave the file once they outnumber the rest, so that a
// record of files long gone does not grow for ever.
TEST_F(SavedTracksFile, DroppedRecordsLeaveTheFile)
{
    SavedTracks saved(Record());
    for (int i = 0; i < 10; ++i)
        saved.Add("http://h/" + std::to_string(i), "A", std::to_string(i), Saved(std::to_string(i), "x"));
    const auto lines = [this] {
        const std::string text = ReadFile(Record());
        return std::count(text.begin(), text.end(), '\n');
    };
    EXPECT_EQ(lines(), 11);
    for (int i = 0; i < 6; ++i) {
        std::filesystem::remove(Folder() / std::to_string(i));
        EXPECT_FALSE(saved.FindByUrl("http://h/" + std::to_string(i)));
    }
    EXPECT_EQ(lines(), 5) << "the heading and the four files still there";
    EXPECT_EQ(SavedTracks(Record()).Count(), 4u);
}

// A record that cannot be written keeps the tracks in memory and says so;
// nothing is thrown at the download that ended.
TEST_F(SavedTracksFile, AnUnwritableRecordKeepsTheTracksInMemory)
{
    std::ofstream(Folder() / "state") << "a file where the folder would be";
    SavedTracks saved(Record());
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(saved.Add("http://h/1", "A", "1", Saved("One.mp3", "1")));
    EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(saved.FindByUrl("http://h/1"));
}

} // namespace
} // namespace brelisko
