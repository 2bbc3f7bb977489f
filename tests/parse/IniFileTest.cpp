// SPDX-License-Identifier: GPL-3.0-or-later

// The settings file read, changed and written back: what a user wrote by
// hand (comments, blank lines, unknown keys, spacing, line ends, code page)
// survives every change the program makes, and a write is all or nothing.

#include "IniFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brelisko {
namespace {

// Checks that a settings text can be parsed, read, changed and saved without losing what the
// program does not know. The first tests work on strings alone: Parse, a change, then a comparison
// of the whole text, so that an unwanted change anywhere shows. The fixture at the end gives a
// test its own folder and checks Save against real files, including their permissions, leftovers
// and a write that fails. Names of sections and keys are matched without regard to letter case
// throughout.
TEST(IniFile, GivesBackTheTextItRead)
{
    // The texts mix the three line ends, a last line without one, spaces around keys and bytes
    // above 127. None may be normalised, because Text() is what ends up in the file.
    const char* texts[] = {
        "",
        "[site]\nMainHost=localhost:8080\n",
        "; my settings\n\n[site]\r\n  MainHost = localhost:8080  \r\n# old: vk.com\r\n",
        "top=before any section\n[a]\nx=1\nnot a key line\n[b]\ny=2",
        "[player]\rReconnectLimit=30\r",
        "[login]\nemail=\xE8\xE2\xE0\xED@mail.ru\n[Unknown Section]\nOddKey==a=b\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(IniFile::Parse(text).Text(), text);
    }
}

TEST(IniFile, ReadsKeysNotComments)
{
    const IniFile ini = IniFile::Parse("; [site]\n[Site]\n; MainHost=commented\n  mainhost = a.example:81 \n"
                                       "#LoginHost=b\n[player]\nReconnectLimit=12\n");
    // The value comes back without the blanks around it, though Text() keeps them.
    EXPECT_EQ(ini.Value("site", "MainHost"), "a.example:81");
    EXPECT_EQ(ini.Value("site", "LoginHost"), std::nullopt);
    EXPECT_EQ(ini.WholeNumber("PLAYER", "reconnectlimit", 1, 3600), 12);
    // Sections are listed as the file spells them, and the one inside a comment does not count.
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Site", "player"}));
}

// One change: the whole text before it, the key set, and the whole text expected after it.
struct SetCase {
    const char* what;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

TEST(IniFile, ChangesOnlyTheLineOfTheKeySetAndPlacesNewKeysInTheirSection)
{
    // In the lone CR row the file's first line end is a CR. A new key ending in it would stand
    // directly before the blank line's LF, the two would read as one CRLF, and the blank line
    // would vanish. The line end is therefore taken from the line before the new key.
    const SetCase cases[] = {
        {"a key keeps its spelling, spacing, line end and neighbours",
            "; hosts\r\n[site]\r\n  MainHost = old.example\r\nLoginHost=x\r\n", "SITE", "mainhost",
            "new.example:8080", "; hosts\r\n[site]\r\n  MainHost = new.example:8080\r\nLoginHost=x\r\n"},
        {"a new key goes after the last key of its section",
            "[downloads]\nMaxActive=3\n; the rest\n\n[player]\nReconnectLimit=30\n", "downloads", "FileName",
            "%n%.mp3",
            "[downloads]\nMaxActive=3\nFileName=%n%.mp3\n; the rest\n\n[player]\nReconnectLimit=30\n"},
        {"a section without keys gets its first after its header", "[player]\r\n; nothing yet\r\n[site]\r\n",
            "player", "PlayOn", "0", "[player]\r\nPlayOn=0\r\n; nothing yet\r\n[site]\r\n"},
        {"a new section goes last, with the file's line end", "[site]\r\nMainHost=a\r\n", "player", "PlayOn",
            "1", "[site]\r\nMainHost=a\r\n[player]\r\nPlayOn=1\r\n"},
        {"a last line without its end gets one", "[site]\nMainHost=a", "player", "PlayOn", "1",
            "[site]\nMainHost=a\n[player]\nPlayOn=1\n"},
        {"a new key after a last key without its line end", "[downloads]\nMaxActive=3", "downloads",
            "SkipSaved", "0", "[downloads]\nMaxActive=3\nSkipSaved=0\n"},
        {"a new key takes the line end before it, not a lone CR that a blank line after would join",
            "\r[downloads]\nMaxActive=3\n\n[player]\n", "downloads", "SkipSaved", "0",
            "\r[downloads]\nMaxActive=3\nSkipSaved=0\n\n[player]\n"},
        {"an empty file", "", "site", "MainHost", "a", "[site]\nMainHost=a\n"},
        {"a key in the same section twice: the first is read and set", "[a]\nx=1\n[b]\n[a]\nx=2\n", "a", "x",
            "3", "[a]\nx=3\n[b]\n[a]\nx=2\n"},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.what);
        IniFile ini = IniFile::Parse(c.before);
        ini.SetValue(c.section, c.key, c.value);
        EXPECT_EQ(ini.Text(), c.after);
        // Parsing the result again shows that a later start of the program finds the value, also
        // where a key exists twice and the first one is read.
        EXPECT_EQ(IniFile::Parse(ini.Text()).Value(c.section, c.key), c.value);
    }
}

TEST(IniFile, RemovesAKeyOrASectionWithItsComments)
{
    IniFile ini = IniFile::Parse("; top\n[GLOBAL]\n; state\nUrl=u\n[PART_0]\nStartOffset=0\n[keep]\nk=v\n");
    // The section goes from its header up to the next header, with the comment inside it. The
    // comment above the header belongs to the text before and stays.
    ini.RemoveSection("global");
    ini.RemoveKey("part_0", "startoffset");
    EXPECT_EQ(ini.Text(), "; top\n[PART_0]\n[keep]\nk=v\n");
    // The emptied section still has its header in the text but is not listed, since it holds no
    // keys.
    EXPECT_EQ(ini.Sections(), std::vector<std::string>{"keep"});
}

TEST(IniFile, GivesItsKeysAloneInTheProgramsOwnForm)
{
    const IniFile ini = IniFile::Parse("; note\r\n[a]\r\n  x = 1 \r\n\r\n[b]\r\n[a]\r\ny=2");
    // Both parts of the split section are joined under one header, the section without keys is
    // left out, and line ends become LF. Two files that differ only in layout thus give the same
    // text.
    EXPECT_EQ(ini.KeysText(), "[a]\nx=1\ny=2\n");
}

TEST(IniFile, ReadsWholeNumbersInTheirRangeAlone)
{
    struct Case {
        const char* text;
        std::optional<long long> expected;
    };
    // Both limits belong to the range, so 1 and 20 pass while 0 and 21 do not. Nothing is trimmed
    // here, which is why a blank after the digit is refused, and a number too large for the type
    // gives nothing.
    const Case cases[] = {{"1", 1}, {"20", 20}, {"0", std::nullopt}, {"21", std::nullopt}, {"", std::nullopt},
        {"3 ", std::nullopt}, {"+3", std::nullopt}, {"3x", std::nullopt}, {"-1", std::nullopt},
        {"99999999999999999999", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IniFile::ParseWholeNumber(c.text, 1, 20), c.expected);
    }
}

// Gives a test a folder of its own, so that the list of names in it shows whether Save left
// something behind.
class IniFileSave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep tests that run at the same time out of each other's
        // folder.
        folder_ = std::filesystem::temp_directory_path()
            / ("ini-file-test-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of this name, and its files would spoil
        // the checks on names.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    static std::string Read(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        // An empty file sets the output stream's fail bit here, but the text is still returned as
        // an empty string.
        text << in.rdbuf();
        return text.str();
    }
    // The order of a directory listing is not specified; the callers expect a single name, so it
    // does not matter to them.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    std::filesystem::path folder_;
};

TEST_F(IniFileSave, ReplacesTheFileWholeAndKeepsItsPermissions)
{
    const std::filesystem::path file = folder_ / "settings.ini";
    const std::string original = "; mine\r\n[site]\r\nMainHost=a\r\nUnknown=\xF4\xE0\xE9\xEB\r\n";
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before its mode is changed and it is loaded. The mode 0640 differs from the 0600 a new file
    // gets, which lets the check below tell a kept mode from a fresh one.
    std::ofstream(file, std::ios::binary) << original;
    ::chmod(file.c_str(), 0640);

    IniFile ini = IniFile::Load(file);
    EXPECT_EQ(ini.Text(), original);
    ini.SetValue("site", "MainHost", "b.example");
    ini.Save(file);

    EXPECT_EQ(Read(file), "; mine\r\n[site]\r\nMainHost=b.example\r\nUnknown=\xF4\xE0\xE9\xEB\r\n");
    // The word struct is needed because stat is also the name of the function called next.
    struct stat status { };
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(Names(), std::vector<std::string>{"settings.ini"}) << "no temporary file stays";
}

TEST_F(IniFileSave, CreatesAMissingFolderAndAPrivateFile)
{
    const std::filesystem::path file = folder_ / "new" / "settings.ini";
    // An object that was never loaded is an empty file, and saving it must create the folder as
    // well.
    IniFile ini;
    ini.SetValue("player", "PlayOn", "0");
    ini.Save(file);
    EXPECT_EQ(Read(file), "[player]\nPlayOn=0\n");
    struct stat status { };
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // With no earlier file to take a mode from, only the owner may read and write.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(IniFileSave, AFailedWriteLeavesNothingBehind)
{
    // A folder where the file should be: the rename over it fails.
    const std::filesystem::path file = folder_ / "settings.ini";
    // The inner folder shows afterwards that the failed write did not clear what stood in its way.
    std::filesystem::create_directories(file / "inside");
    IniFile ini;
    ini.SetValue("site", "MainHost", "a");
    try {
        ini.Save(file);
        FAIL() << "the write went through";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + file.string());
    }
    // The one name left is the folder itself, so the temporary file is gone after the failure too.
    EXPECT_EQ(Names(), std::vector<std::string>{"settings.ini"});
    EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
}

} // namespace
} // namespace brelisko
