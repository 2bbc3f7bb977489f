// SPDX-License-Identifier: GPL-3.0-or-later

// The state file beside a paused download: what the reader makes of the files
// the program wrote, of damaged ones, and what the writer leaves on disk.

#include "TaskStateFile.h"
#include "TaskFile.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace brelisko {
namespace {

const std::string kUrl = "http://127.0.0.1:8080/audio/1000.mp3";

// As the downloader before TaskStateFile wrote it, byte for byte: part 0
// complete, part 1 a hundred bytes in, a second URL after a redirect.
const std::string kWritten = "[GLOBAL]\n"
                             "Url=http://127.0.0.1:8080/audio/1000.mp3\n"
                             "ContentLength=1000\n"
                             "PartCount=2\n"
                             "FileSize=601\n"
                             "FileModified=1765772912123456789\n"
                             "FileId=2049:1311\n"
                             "[PART_0]\n"
                             "StartOffset=0\n"
                             "EndOffset=500\n"
                             "DataCount=501\n"
                             "URL=http://127.0.0.1:8080/audio/1000.mp3\n"
                             "[PART_1]\n"
                             "StartOffset=501\n"
                             "EndOffset=1000\n"
                             "DataCount=100\n"
                             "URL=http://127.0.0.1:8081/cs9/1000.mp3\n";

// The value of kWritten; the two must be changed together. Offsets are inclusive, so part 0, from
// 0 to 500, is complete with 501 bytes, and part 1 goes on at 501 + 100 = 601, which is also the
// FileSize. The last EndOffset equals ContentLength, 1000, although the last byte of the resource
// is at 999.
TaskState Written()
{
    TaskState state;
    state.URL = kUrl;
    state.ContentLength = 1000;
    state.PartCount = 2;
    state.FileId = "2049:1311";
    state.FileSize = 601;
    state.FileModified = 1765772912123456789;
    state.Parts = {{0, 500, 501, kUrl}, {501, 1000, 100, "http://127.0.0.1:8081/cs9/1000.mp3"}};
    return state;
}

// The same state as an older version wrote it, naming no file.
TaskState OlderProgram()
{
    // An empty FileId and -1 in the two figures stand for absent lines: the reader gives these
    // values for a file without them, and the writer then leaves the lines out.
    TaskState state = Written();
    state.FileId.reset();
    state.FileSize = -1;
    state.FileModified = -1;
    return state;
}

// Reads in binary, so that comparisons see every byte, line ends included. A file that cannot be
// opened gives an empty string and no error.
std::string ReadFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test has a fixture, and so an empty folder, of its own, which is deleted when the fixture
// goes.
class TaskStateFile : public ::testing::Test {
protected:
    std::filesystem::path Path(const std::string& name) const
    {
        return dir_.filePath(QString::fromStdString(name)).toStdString();
    }

private:
    QTemporaryDir dir_;
};

TEST_F(TaskStateFile, TheWriterWritesWhatTheEarlierProgramWroteAndReads)
{
    const std::filesystem::path file = Path("song.mp3.stat");
    SaveTaskState(file, Written());
    EXPECT_EQ(ReadFile(file), kWritten);
    EXPECT_EQ(LoadTaskState(file), Written());

    // An older version's state, without the file's identity.
    std::string older = kWritten;
    // Cuts the three identity lines, FileSize, FileModified and FileId, which stand together at
    // the end of [GLOBAL], right before [PART_0].
    older.erase(older.find("FileSize="), older.find("[PART_0]") - older.find("FileSize="));
    std::ofstream(Path("older.stat"), std::ios::binary) << older;
    EXPECT_EQ(LoadTaskState(Path("older.stat")), OlderProgram());
    // Saved over the file just read, the state must replace the old sections and not follow them.
    // Equality with the old text also shows that no identity lines are made up.
    SaveTaskState(Path("older.stat"), OlderProgram());
    EXPECT_EQ(ReadFile(Path("older.stat")), older);
}

TEST_F(TaskStateFile, AMissingFileIsNoStateAndAFolderIsADamagedOne)
{
    // A missing file is a normal answer, an empty optional, while something at the path that
    // cannot be read as a state throws, so a caller can tell the two apart.
    EXPECT_EQ(LoadTaskState(Path("none.stat")), std::nullopt);
    std::filesystem::create_directory(Path("folder.stat"));
    EXPECT_THROW(LoadTaskState(Path("folder.stat")), TaskStateError);
}

// The file may hold more than the state: sections of its own stay, before
// the state; the state's own sections are written anew, whatever case their
// names were in, and parts of an earlier, longer state go (a part's
// header without keys too).
TEST_F(TaskStateFile, TheWriterKeepsOtherSections)
{
    const std::filesystem::path file = Path("other.stat");
    // Only [Notes] and [Later] survive from this text. The comment at its top is dropped, and "Key
    // = value " comes back without its spaces. [global] goes together with its unknown key Mine,
    // as the whole section is replaced. [PART_x] goes too, although its suffix is no number, and
    // [PART_5] would otherwise stay beside a state of two parts.
    std::ofstream(file, std::ios::binary) << "; a comment\n[Notes]\nSeen=1\n[global]\nUrl=old\nMine=1\n"
                                             "[part_0]\nStartOffset=7\n[PART_5]\nDataCount=3\n[PART_x]\nA=b\n"
                                             "[PART_1]\n; no keys\n[Later]\nKey = value \n";
    SaveTaskState(file, Written());
    EXPECT_EQ(ReadFile(file), "[Notes]\nSeen=1\n[Later]\nKey=value\n" + kWritten);
    // The old file's ".new" of older versions goes with a successful write.
    std::ofstream(file.string() + ".new", std::ios::binary) << "";
    SaveTaskState(file, Written());
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));
}

TEST_F(TaskStateFile, AFileThatCannotBeWrittenStaysAsItWas)
{
    std::ofstream(Path("plain"), std::ios::binary) << "data";
    // The parent of x.stat is a regular file, so the write fails for the superuser too, which a
    // folder without write permission would not ensure. A failed write is a TaskFileError;
    // TaskStateError is what the reader throws.
    EXPECT_THROW(SaveTaskState(Path("plain") / "x.stat", Written()), TaskFileError);
    EXPECT_EQ(ReadFile(Path("plain")), "data");
}

// A state written before the resource was measured holds no parts: it is
// written, and never read as a state.
TEST_F(TaskStateFile, AStateWithoutLengthIsWrittenButNotUsable)
{
    // Only the URL and the part count are set. PartCount is written as 4 although Parts is empty
    // and no part section follows, and the absent identity adds no lines. Reading it back fails,
    // as a length of 0 is refused.
    TaskState early;
    early.URL = kUrl;
    early.PartCount = 4;
    SaveTaskState(Path("early.stat"), early);
    EXPECT_EQ(ReadFile(Path("early.stat")), "[GLOBAL]\nUrl=" + kUrl + "\nContentLength=0\nPartCount=4\n");
    EXPECT_THROW(LoadTaskState(Path("early.stat")), TaskStateError);
}

TEST(TaskStateText, WhatTheReaderMakesOfOddAndDamagedFiles)
{
    // There are no identity lines here, which is why the expected states start from OlderProgram.
    const std::string global = "[GLOBAL]\nUrl=" + kUrl + "\nContentLength=1000\nPartCount=2\n";
    // Takes the figures as text, so that a case can put in something that is no plain number, such
    // as 1e2 or 0x10.
    const auto part
        = [](int index, const std::string& start, const std::string& end, const std::string& count) {
              return "[PART_" + std::to_string(index) + "]\nStartOffset=" + start + "\nEndOffset=" + end
                  + "\nDataCount=" + count + "\nURL=" + kUrl + "\n";
          };
    const std::string part0 = part(0, "0", "500", "501");
    const std::string part1 = part(1, "501", "1000", "100");
    TaskState good = OlderProgram();
    // The lambda gives every part kUrl, so the redirected URL of part 1 has to leave the expected
    // state.
    good.Parts[1].URL = kUrl;
    TaskState onePart = good;
    onePart.PartCount = 1;
    onePart.Parts = {{0, 1000, 10, kUrl}};
    TaskState noCount = good;
    noCount.Parts[1].DataCount = 0;
    TaskState noUrl = good;
    noUrl.URL.clear();
    TaskState idOnly = good;
    idOnly.FileId = "1:2";

    struct Case {
        const char* what;
        std::string text;
        std::optional<TaskState> read; // none: TaskStateError
    };
    // Ranges must start at 0, follow each other without a gap and end at ContentLength: 0 to 500
    // and 501 to 1000 pass, while a second start of 400 overlaps and 600 leaves a gap. A DataCount
    // may not exceed its range, which is 500 for part 1, so 900 is refused. With a PartCount of 2,
    // [PART_7] is ignored, and the z in it does no harm. [GLOBAL] and [PART_0] are both 8
    // characters long, so substr(8) gives a section without its header.
    const Case cases[] = {
        {"as written", global + part0 + part1, good},
        {"parts in another order", global + part1 + part0, good},
        {"line ends CR LF",
            "[GLOBAL]\r\nUrl=" + kUrl + "\r\nContentLength=1000\r\nPartCount=2\r\n" + part0 + part1, good},
        {"part sections in another case",
            global + "[part_0]" + part0.substr(8) + "[Part_1]" + part1.substr(8), good},
        {"GLOBAL in another case", "[global]" + global.substr(8) + part0 + part1, good},
        {"extra unknown sections and keys",
            "[Notes]\nA=1\n" + global + "Extra=2\n" + part0 + part1
                + "[PART_x]\nA=b\n[PART_7]\nDataCount=z\n",
            good},
        {"no PartCount: one part",
            "[GLOBAL]\nUrl=" + kUrl + "\nContentLength=1000\n" + part(0, "0", "1000", "10"), onePart},
        {"no DataCount: nothing of the part counted",
            global + part0 + "[PART_1]\nStartOffset=501\nEndOffset=1000\nURL=" + kUrl + "\n", noCount},
        {"no Url", "[GLOBAL]\nContentLength=1000\nPartCount=2\n" + part0 + part1, noUrl},
        {"a FileId without its figures", global + "FileId=1:2\n" + part0 + part1, idOnly},

        {"an empty file", "", std::nullopt},
        {"a file that is not INI", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), std::nullopt},
        {"no GLOBAL", part0 + part1, std::nullopt},
        {"no ContentLength", "[GLOBAL]\nUrl=" + kUrl + "\nPartCount=2\n" + part0 + part1, std::nullopt},
        {"a length that is no number", "[GLOBAL]\nUrl=u\nContentLength=abc\nPartCount=2\n" + part0 + part1,
            std::nullopt},
        {"a length of 0", "[GLOBAL]\nUrl=u\nContentLength=0\nPartCount=2\n" + part0 + part1, std::nullopt},
        {"a part count of 0", "[GLOBAL]\nUrl=u\nContentLength=1000\nPartCount=0\n" + part0 + part1,
            std::nullopt},
        {"a huge part count", "[GLOBAL]\nUrl=u\nContentLength=1000\nPartCount=999999999\n" + part0 + part1,
            std::nullopt},
        {"a part count that is no number",
            "[GLOBAL]\nUrl=u\nContentLength=1000\nPartCount=2x\n" + part0 + part1, std::nullopt},
        {"a part missing", global + part0, std::nullopt},
        {"a part whose suffix is no number", global + part0 + "[PART_x]\nStartOffset=501\n", std::nullopt},
        {"a count that is no number", global + part0 + part(1, "501", "1000", "1e2"), std::nullopt},
        {"a count in hex", global + part0 + part(1, "501", "1000", "0x10"), std::nullopt},
        {"a FileSize that is no number", global + "FileId=1:2\nFileSize=big\n" + part0 + part1, std::nullopt},
        {"a part without URL", global + part0 + "[PART_1]\nStartOffset=501\nEndOffset=1000\nDataCount=0\n",
            std::nullopt},
        {"a negative start", global + part(0, "-1", "500", "0") + part1, std::nullopt},
        {"a negative count", global + part0 + part(1, "501", "1000", "-5"), std::nullopt},
        {"a range that ends before it starts", global + part0 + part(1, "501", "400", "0"), std::nullopt},
        {"a count past the range", global + part0 + part(1, "501", "1000", "900"), std::nullopt},
        {"overlapping ranges", global + part0 + part(1, "400", "1000", "0"), std::nullopt},
        {"a gap between the ranges", global + part0 + part(1, "600", "1000", "0"), std::nullopt},
        {"two ranges of the same bytes", global + part(0, "0", "1000", "0") + part(1, "0", "1000", "0"),
            std::nullopt},
        {"ranges short of the end", global + part0 + part(1, "501", "900", "0"), std::nullopt},
        {"offsets past the resource", global + part0 + part(1, "5000", "9000", "0"), std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.read) {
            // An error thrown by the reader here is not caught in the loop: it fails the test at
            // this case, and the later ones do not run.
            EXPECT_EQ(ParseTaskState(c.text), *c.read) << c.what;
        } else {
            EXPECT_THROW(ParseTaskState(c.text), TaskStateError) << c.what;
        }
    }
}

// What the reader takes, the writer writes back as it read it.
TEST(TaskStateText, AStateReadIsWrittenBackUnchanged)
{
    // All 1000 bytes of the resource are counted, although the inclusive range from 0 to 1000
    // spans 1001, so a finished last part stays one short of its range.
    const std::string crlf = "[GLOBAL]\r\nUrl=" + kUrl
        + "\r\nContentLength=1000\r\nPartCount=1\r\n[part_0]\r\n"
          "StartOffset=0\r\nEndOffset=1000\r\nDataCount=1000\r\nURL="
        + kUrl + "\r\n";
    for (const std::string& text : {kWritten, crlf}) {
        const TaskState state = ParseTaskState(text);
        // The states are compared and not the texts, because the state's sections are written anew
        // and [part_0] need not come back in its old case.
        EXPECT_EQ(ParseTaskState(TaskStateText(state, text)), state);
    }
}

} // namespace
} // namespace brelisko
