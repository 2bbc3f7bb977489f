// SPDX-License-Identifier: GPL-3.0-or-later

#include "GroupsFriendsParser.h"
#include "NumberText.h"
#include "Windows1251.h"

#include <gtest/gtest.h>

namespace brelisko {
namespace {

// Checks how group and friend pages become parallel lists of names and ids, and the number and id
// helpers next to them. Groups are read line by line, one entry per marked line. Friends take two
// steps: a summary line gives the count, then that many entries are read from the script's array.
// A bad count must therefore fail before either list is touched. Page texts are in Windows-1251,
// like the pages the parser expects.
TEST(ParseGroupsPage, OneNameAndIdPerGroupLine)
{
    // The second line links to a club but lacks the group name marker, so it must add neither a
    // name nor an id.
    const TextList page = {
        R"(<a id="groupName12" href="/club4567" class="grp">Jazz &amp; Blues</a>)",
        R"(<p>See also <a href="/club1">a group</a></p>)",
        std::string(w1251<R"(<a id="groupName13" href="/club89" class="grp">Рок</a>)">),
        R"(<a id="groupName14" href="/event77" class="grp">No b</a>)",
        R"(<a id="groupName15">bare)",
    };
    TextList names{"kept"};
    TextList ids{"kept"};
    // For the first line the path is /club4567 up to its quote, and the part after the first b is
    // 4567. Names come before ids here, while ParseFriendsPage takes ids first; both are TextList,
    // so swapped arguments still compile.
    ParseGroupsPage(page, names, ids);
    EXPECT_EQ(names,
        (TextList{"kept", "Jazz & Blues", std::string(w1251<"Рок">), "No b", " id=\"groupName15\">bare"}));
    // A path without "b" keeps all of it, "/" included; a line without "/"
    // gives the whole line cut at its first quote, after its first "b".
    EXPECT_EQ(ids, (TextList{"kept", "4567", "89", "/event77", "<a id="}));
}

TextList FriendsPage(std::string_view summary, std::string_view data)
{
    return {"<html>", std::string(summary), "<script>", std::string(data), "</script>"};
}

// An entry starts with the id, followed by the quoted name. Text after the array stays in the line
// on purpose, as it is what a reader that runs too far would meet.
constexpr std::string_view kTwoFriends
    = R"(var data = {"list":[[101,"Ann Vale","p101.jpg",0],[102,"Bob Rook","p102.jpg",0]],"universities":{}};)";

struct FriendsCase {
    const char* what;
    std::string_view count;
    std::string_view data;
    TextList names;
    TextList ids;
};

TEST(ParseFriendsPage, EntriesAsTheSummaryCounts)
{
    // The summary's count limits the reading, not the array's length. A count of 3 on two entries
    // repeats the second one once, and a huge count must stop there as well instead of looping two
    // billion times.
    const FriendsCase cases[] = {
        {"both entries", "2", kTwoFriends, {"Ann Vale", "Bob Rook"}, {"101", "102"}},
        {"fewer than the array", "1", kTwoFriends, {"Ann Vale"}, {"101"}},
        {"none", "0", kTwoFriends, {}, {}},
        {"a negative count", "-4", kTwoFriends, {}, {}},
        // One more than the array: the leftover text makes a third entry.
        {"one past the array", "3", kTwoFriends, {"Ann Vale", "Bob Rook", "Bob Rook"}, {"101", "102", "102"}},
        // Far past the array: still only that one leftover entry.
        {"a huge count", "2147483647", kTwoFriends, {"Ann Vale", "Bob Rook", "Bob Rook"},
            {"101", "102", "102"}},
        {"an escaped quote ends the name", "1", R"(x:[[5,"Ann \"Ace\" Vale","p.jpg"]])", {"Ann \\"}, {"5"}},
    };
    for (const FriendsCase& c : cases) {
        // The count stands between the Cyrillic letter with its blank and the next blank. The tail
        // is not converted to the code page, which does no harm because it comes after the count.
        const std::string summary = std::string(w1251<R"(<div class="summary">Список с )">)
            + std::string(c.count) + " записями</div>";
        TextList ids;
        TextList names;
        ParseFriendsPage(FriendsPage(summary, c.data), ids, names);
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(ids, c.ids) << c.what;
    }
}

TEST(ParseFriendsPage, CountIsTakenAfterTheFirstWordEndingInEsBeforeASpace)
{
    // The second word happens to end in the same letter before a blank, so the count after it is
    // found without the usual wording.
    const TextList page = FriendsPage(w1251<R"(<p class="summary">Для вас 1 записей</p>)">, kTwoFriends);
    TextList ids;
    TextList names;
    ParseFriendsPage(page, ids, names);
    EXPECT_EQ(ids, TextList{"101"});
}

TEST(ParseFriendsPage, TheLastSummaryLineSetsTheCount)
{
    TextList page = FriendsPage(std::string(w1251<R"(<div class="summary">с 1 x</div>)">), kTwoFriends);
    // A summary with 0 now stands before the one with 1. Were the first to win, no name would be
    // read.
    page.insert(page.begin(), std::string(w1251<R"(<div class="summary">с 0 x</div>)">));
    TextList ids;
    TextList names;
    ParseFriendsPage(page, ids, names);
    EXPECT_EQ(names, TextList{"Ann Vale"});
}

TEST(ParseFriendsPage, ACountThatIsNotANumberFailsBeforeAppending)
{
    const std::pair<std::string, std::string> cases[] = {
        {"<p>nothing to count</p>", "'' is not a valid integer value"},
        {std::string(w1251<R"(<div class="summary">с x2 записями</div>)">),
            "'x2' is not a valid integer value"},
        {std::string(w1251<R"(<div class="summary">с 2147483648 записями</div>)">),
            "'2147483648' is not a valid integer value"},
    };
    // The exception is caught by hand because its message is checked too: it quotes the text that
    // was taken for the count, empty when there is no summary line.
    for (const auto& [summary, message] : cases) {
        TextList ids{"kept"};
        TextList names{"kept"};
        try {
            ParseFriendsPage(FriendsPage(summary, kTwoFriends), ids, names);
            ADD_FAILURE() << "no error for " << summary;
        } catch (const InvalidNumberError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
        // The earlier entries prove that the count is parsed before anything is appended.
        EXPECT_EQ(ids, TextList{"kept"});
        EXPECT_EQ(names, TextList{"kept"});
    }
}

TEST(ParseFriendsPage, ALongArrayIsReadInFull)
{
    std::string data = R"(var data = {"list":[)";
    TextList expectedIds;
    for (int i = 0; i < 5000; ++i) {
        // A comma goes before every entry but the first, so the array has the shape of the short
        // one above.
        data += (i == 0 ? "[" : ",[") + std::to_string(i) + R"(,"Friend )" + std::to_string(i)
            + R"(","p.jpg",0])";
        expectedIds.push_back(std::to_string(i));
    }
    data += R"(],"universities":{}};)";
    TextList ids;
    TextList names;
    ParseFriendsPage(FriendsPage(std::string(w1251<"<b class=\"summary\">с 5000 x</b>">), data), ids, names);
    EXPECT_EQ(ids, expectedIds);
    EXPECT_EQ(names.back(), "Friend 4999");
}

TEST(ParseInt32, SignedDecimalWithinRange)
{
    // A sign and leading zeros are accepted, blanks around the number are not. Values one past
    // either end of the range throw instead of wrapping.
    EXPECT_EQ(ParseInt32("0"), 0);
    EXPECT_EQ(ParseInt32("007"), 7);
    EXPECT_EQ(ParseInt32("-2147483648"), INT32_MIN);
    EXPECT_EQ(ParseInt32("+2147483647"), INT32_MAX);
    for (const std::string_view bad :
        {"", "-", "+-1", "1 ", "0x10", "2147483648", "-2147483649", "99999999999999999999"})
        EXPECT_THROW(ParseInt32(bad), InvalidNumberError) << "'" << bad << "'";
}

TEST(ShownGroupId, TextAfterTheFirstB)
{
    // Only the first b counts, so abcb12 keeps its second one, and an id without a b comes back
    // unchanged.
    EXPECT_EQ(ShownGroupId("4007"), "4007");
    EXPECT_EQ(ShownGroupId("club4007"), "4007");
    EXPECT_EQ(ShownGroupId("abcb12"), "cb12");
    EXPECT_EQ(ShownGroupId("b"), "");
    EXPECT_EQ(ShownGroupId(""), "");
}

} // namespace
} // namespace brelisko
