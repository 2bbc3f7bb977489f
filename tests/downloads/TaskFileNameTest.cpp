// SPDX-License-Identifier: GPL-3.0-or-later

#include "TaskFileName.h"
#include "TaskFile.h"
#include "Windows1251.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brelisko {
namespace {

// Track fields are held in Windows-1251, one byte a letter, while the names expected below are
// UTF-8, where a Cyrillic letter takes two.
std::string W(std::string_view utf8)
{
    return Utf8ToWindows1251(utf8);
}

// The defaults suit templates without %duration% or %n%. The number is the track's place in its
// batch and the count the size of that batch, which sets how wide %n% is padded.
NamedTrack Track(
    std::string performer, std::string title, std::string duration = "3:01", int number = 1, int count = 1)
{
    NamedTrack track;
    track.performer = std::move(performer);
    track.title = std::move(title);
    track.duration = std::move(duration);
    track.number = number;
    track.count = count;
    return track;
}

// What each template makes of a track's fields: subfolders and a name, a
// field never a path part of its own that leaves the download folder, and
// every part within the file system's 255 bytes.
TEST(FileNameTemplate, PlacesEveryTrackInsideTheFolder)
{
    const std::string cyrillic300(300, W("я")[0]); // 600 bytes in UTF-8
    struct Case {
        std::string_view text;
        NamedTrack track;
        int copy;
        std::vector<std::string> folders; // UTF-8
        std::string name; // UTF-8
    };
    // A copy of 1 adds nothing; a higher one goes before the last extension, or at the end where
    // there is none. %n% is padded to the digits of the count, so 7 of 120 gives 007, while 12 of
    // 9 stays 12. An empty performer becomes Unknown, an empty title an underscore. In the last
    // case 127 letters make 254 bytes and one more would pass 255; the name has 255 less 12 for
    // the suffix and 8 for " (2).mp3", which is 235 bytes, so 117 letters fit.
    const Case cases[] = {
        {FileNameTemplate::kDefault, Track(W("Кино"), W("Группа крови")), 1, {}, "Кино - Группа крови.mp3"},
        {FileNameTemplate::kDefault, Track("Kino", "Song"), 2, {}, "Kino - Song (2).mp3"},
        {"%performer%/%title%.mp3", Track("AC/DC", "24/7"), 1, {"AC_DC"}, "24_7.mp3"},
        {"%performer%/%title%.mp3", Track("", "x"), 1, {"Unknown"}, "x.mp3"},
        {"%performer%/%title%.mp3", Track("..", "."), 1, {"_"}, "_.mp3"},
        {"%performer%/%title%.mp3", Track("Kino", ""), 3, {"Kino"}, "_ (3).mp3"},
        {"%performer%/%title%.mp3", Track(std::string("a\0b", 3), "t"), 1, {"a_b"}, "t.mp3"},
        {"Music/%performer%/%n% - %title%.mp3", Track("P", "T", "1:00", 7, 120), 1, {"Music", "P"},
            "007 - T.mp3"},
        {"%n%", Track("P", "T", "1:00", 12, 9), 2, {}, "12 (2)"},
        {"%duration% %title%", Track("P", "T", "3:01"), 2, {}, "3:01 T (2)"},
        {"%title%.tar.gz", Track("P", "T"), 2, {}, "T.tar (2).gz"},
        {"%performer%.dir/%title%", Track("P", "T"), 1, {"P.dir"}, "T"},
        // 254 bytes of folder, cut between two letters; a name leaving room
        // for ".stat.XXXXXX" beside it.
        {"%performer%/%title%.mp3", Track(cyrillic300, cyrillic300), 2,
            {Windows1251ToUtf8(cyrillic300.substr(0, 127))},
            Windows1251ToUtf8(cyrillic300.substr(0, 117)) + " (2).mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + Windows1251ToUtf8(c.track.performer));
        const TaskPlace place = FileNameTemplate(c.text).Place(c.track, c.copy);
        std::vector<std::string> folders;
        for (const std::string& folder : place.folders) {
            folders.push_back(Windows1251ToUtf8(folder));
            // Measured after the conversion, since the limit counts UTF-8 bytes: in Windows-1251
            // the longest folder would seem to take only 127.
            EXPECT_LE(folders.back().size(), 255u);
        }
        EXPECT_EQ(folders, c.folders);
        EXPECT_EQ(Windows1251ToUtf8(place.name), c.name);
        // The name, unlike a folder, must leave room for the longest suffix, as the state file and
        // its temporary file are named after it.
        EXPECT_LE(Windows1251ToUtf8(place.name).size() + kLongestSuffix.size(), 255u);
    }
    EXPECT_EQ(TaskFileName("Kino", "Song", 2), "Kino - Song (2).mp3");
}

// A bad template must be refused as soon as it is built, before a track is placed, so the loop
// never calls Place.
TEST(FileNameTemplate, RefusesTemplatesThatWouldNotNameATrackInsideTheFolder)
{
    struct Case {
        std::string_view text;
        std::string_view why;
    };
    // Field names are matched with their case, so %Title% is unknown. The last text is given its
    // length, 7 + 1 + 4 = 12, because a view of the bare literal would end at the NUL and leave
    // %title%, a valid template.
    const Case cases[] = {
        {"", "names no field"},
        {"track.mp3", "names no field"},
        {"/music/%title%.mp3", "is an absolute path"},
        {"%title.mp3", "opens no field"},
        {"%album%/%title%.mp3", "a field that does not exist: %album%"},
        {"%Title%.mp3", "a field that does not exist: %Title%"},
        {"a//%title%.mp3", "empty"},
        {"%performer%/", "empty"},
        {"../%title%.mp3", "\"..\""},
        {"%performer%/./%title%.mp3", "\".\""},
        {std::string_view("%title%\0.mp3", 12), "NUL"},
    };
    for (const Case& c : cases) {
        try {
            FileNameTemplate refused(c.text);
            ADD_FAILURE() << "taken: " << c.text;
        } catch (const FileNameTemplateError& error) {
            EXPECT_NE(std::string(error.what()).find(c.why), std::string::npos) << error.what();
        }
    }
}

class FileNameTemplateClaims : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    std::filesystem::path Folder() const { return dir_.path().toStdString(); }
    QTemporaryDir dir_;
};

// Subfolders are made as needed; two tracks on one place take " (2)" there;
// a place that cannot be had leaves nothing made behind, folders included.
TEST_F(FileNameTemplateClaims, MakesTheSubfoldersAndNumbersWithinThem)
{
    const FileNameTemplate names("%performer%/%title%.mp3");
    // The third track shares its title with the others but not its folder, and keeps the plain
    // name: numbers count within one folder.
    const std::vector<ClaimedFile> files = ClaimTaskFiles(
        Folder(), {Track("Kino", "Song"), Track("Kino", "Song"), Track("Aria", "Song")}, names);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].folder, Folder() / "Kino");
    EXPECT_EQ(files[0].name, "Song.mp3");
    EXPECT_EQ(files[1].folder, Folder() / "Kino");
    EXPECT_EQ(files[1].name, "Song (2).mp3");
    EXPECT_EQ(files[2].folder, Folder() / "Aria");
    for (const ClaimedFile& file : files)
        EXPECT_TRUE(std::filesystem::is_regular_file(TaskFilePath(file.folder, file.name)));

    // A file where a subfolder would go.
    std::ofstream(Folder() / "Blocked") << "a file";
    try {
        // New stands before Blocked, so that a claim working through the tracks in order has
        // something to take back when the second one fails.
        ClaimTaskFiles(Folder(), {Track("New", "Song"), Track("Blocked", "Song")}, names);
        ADD_FAILURE() << "no error";
    } catch (const TaskFileError& error) {
        EXPECT_EQ(std::string(error.what()),
            "Cannot save into the folder \"" + (Folder() / "Blocked").string() + "\". Not a directory");
    }
    EXPECT_FALSE(std::filesystem::exists(Folder() / "New")) << "made for the batch, removed with it";
    // The files of the earlier, successful call are no part of the failed batch and stay.
    EXPECT_TRUE(std::filesystem::exists(Folder() / "Kino" / "Song.mp3"));
}

} // namespace
} // namespace brelisko
