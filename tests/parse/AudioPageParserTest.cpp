// SPDX-License-Identifier: GPL-3.0-or-later

// The audio page parsers and the line extractors they are built from.

#include "AudioPageParser.h"
#include "AudioLineExtractors.h"
#include "Windows1251.h"

#include <gtest/gtest.h>

namespace brelisko {
namespace {

// Checks how audio pages are turned into parallel lists of performers, titles, durations, added-by
// names and addresses. The first tests call the extractors on single lines, broken ones included,
// and fix the exact text that comes out when a marker is absent. The page tests then build rows
// with SearchRow and Concat, or use the fixed group page, and compare whole lists. Lines are
// matched to lists one by one, so nothing ties the entries of a row together except their order.
// The domain here takes part in the addresses built from search rows; the owner page carries
// finished addresses.
constexpr std::string_view kDomain = "storage.test";

TEST(SplitPerformerTitle, PerformerAndTitleOfTheLine)
{
    // Performer and title come back in one string, parted by a fixed separator that stays even
    // when the performer is empty. In the last row the text after the closing b tag is
    // x>T1<T2<end; without its first angle bracket it is x>T1T2<end, and the part between the next
    // two brackets is T1T2.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"(<b id="performer41">Blue Owls</b> - <span id="title41">Night Train</span>)",
            "Blue Owls <**> Night Train"},
        {R"(<b id="performer7"></b> - <span id="title7">Solo</span>)", " <**> Solo"},
        // Without "</b>" the title comes from the performer's own element.
        {R"(<b id="performer8">Echo</span>)", "Echo <**> Echo"},
        {"no markup at all", "no markup at all <**> no markup at all"},
        // The first "<" of the rest goes wherever it stands, so the title
        // runs on past it.
        {R"(<b id="p">A</b>x>T1<T2<end)", "A <**> T1T2"},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(SplitPerformerTitle(line), expected) << line;
}

TEST(ExtractAddedBy, LinkTextAfterSmall)
{
    // The name is the text of the link after the bracket. Without a link the text itself is taken,
    // up to the next tag or the end of the line.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"(<span id="title41">Night Train <small>(<a href="/id777">Mia Dale</a>)</small></span>)",
            "Mia Dale"},
        // Without "<small>(" the line is read from its 8th character.
        {R"(1234567<a href="/id1">Zed</a>)", "Zed"},
        {"<small>(plain text", "plain text"},
        {R"(<small>(Ann</a>)", "Ann"},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(ExtractAddedBy(line), expected) << line;
}

TEST(ExtractDuration, TextOfTheDurationElement)
{
    EXPECT_EQ(ExtractDuration(R"(<div class="duration">3:41</div>)"), "3:41");
    // With no opening tag the first character is still dropped, so x12:05 gives 12:05.
    EXPECT_EQ(ExtractDuration("x12:05</div>"), "12:05");
    // Without a closing tag the text runs to the end of the line.
    EXPECT_EQ(ExtractDuration(R"(<div class="duration">3:41)"), "3:41");
}

TEST(BuildOperateUrl, UrlFromTheOperateArguments)
{
    // The second argument becomes the server number, the third the user and the quoted text the
    // file name. The quotes matter: a name without a pair of them comes out empty, and a blank
    // before the opening quote stays in the name. Malformed lines still give an address and do not
    // fail, so callers get an entry for them too.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"(<img onclick="return operate(5012,321,777,'c0ffee12',241);">)",
            "http://cs321.storage.test/u777/audio/c0ffee12.mp3"},
        {"return operate(5012,321,777,c0ffee12,241);", "http://cs321.storage.test/u777/audio/.mp3"},
        {"return operate(1,2,3, 'f');", "http://cs2.storage.test/u3/audio/ f.mp3"},
        {"return operate(1,2,3,'only one quote);", "http://cs2.storage.test/u3/audio/.mp3"},
        {"return operate();", "http://cs).storage.test/u/audio/.mp3"},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(BuildOperateUrl(line, kDomain), expected) << line;
}

// Builds the three lines of one search result: performer, title and added-by name together, then
// the duration, then the play button. The number n goes into the ids and into the button's
// arguments, so row 2 leads to server 2, user 200 and file f2, which lets a test tell from an
// address which row it came from.
TextList SearchRow(std::string_view n, std::string_view performer, std::string_view title,
    std::string_view duration, std::string_view addedBy)
{
    const std::string id(n);
    return {
        "<b id=\"performer" + id + "\">" + std::string(performer) + "</b> - <span id=\"title" + id + "\">"
            + std::string(title) + " <small>(<a href=\"/id" + id + "\">" + std::string(addedBy)
            + "</a>)</small></span>",
        "<div class=\"duration\">" + std::string(duration) + "</div>",
        "<img onclick=\"return operate(9," + id + "," + id + "00,'f" + id + "',200);\">",
    };
}

// Joins lists of lines into one page, in the order given.
TextList Concat(std::initializer_list<TextList> parts)
{
    TextList all;
    for (const TextList& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(ParseSearchPage, CompleteRowsFillAllFiveListsInPageOrder)
{
    const TextList page = Concat({{"<html>"}, SearchRow("1", "Blue Owls", "Night Train", "3:41", "Mia Dale"),
        SearchRow("2", "Rock &amp; Roll Band", "It&#39;s", "0:07", "Bob"),
        SearchRow("3", w1251<"Ночные">, w1251<"Трамваи">, "10:00", "Ann")});
    AudioList list;
    ParseSearchPage(page, list, kDomain);

    EXPECT_EQ(list.TrackCount(), 3u);
    EXPECT_EQ(list.Performers, (TextList{"Blue Owls", "Rock & Roll Band", std::string(w1251<"Ночные">)}));
    // The blank before the small tag belongs to the title text and is not trimmed, so the expected
    // titles end in one. On the group page the span closes before that blank, and the titles there
    // have none.
    EXPECT_EQ(list.Titles, (TextList{"Night Train ", "It's ", std::string(w1251<"Трамваи ">)}));
    EXPECT_EQ(list.Durations, (TextList{"3:41", "0:07", "10:00"}));
    EXPECT_EQ(list.AddedBy, (TextList{"Mia Dale", "Bob", "Ann"}));
    EXPECT_EQ(list.Urls[1], "http://cs2.storage.test/u200/audio/f2.mp3");
}

TEST(ParseSearchPage, AMissingLineShiftsOnlyItsOwnList)
{
    TextList second = SearchRow("2", "B", "b", "2:00", "y");
    // Index 1 is the duration line of the row.
    second.erase(second.begin() + 1);
    const TextList page
        = Concat({SearchRow("1", "A", "a", "1:00", "x"), second, SearchRow("3", "C", "c", "3:00", "z")});
    AudioList list;
    ParseSearchPage(page, list, kDomain);

    EXPECT_EQ(list.TrackCount(), 3u);
    // The third track's duration now stands at index 1, where the second track's would be. Code
    // that reads the lists by a common index must expect them to differ in length.
    EXPECT_EQ(list.Durations, (TextList{"1:00", "3:00"}));
}

TEST(ParseSearchPage, AppendsToWhatTheListsHold)
{
    // The same list goes through two calls, as when further result pages are loaded; a fresh list
    // is the caller's task.
    AudioList list;
    ParseSearchPage(SearchRow("1", "A", "a", "1:00", "x"), list, kDomain);
    ParseSearchPage(SearchRow("2", "B", "b", "2:00", "y"), list, kDomain);
    EXPECT_EQ(list.Performers, (TextList{"A", "B"}));
    EXPECT_EQ(list.TrackCount(), 2u);
}

TEST(ParseSearchPage, ALineFeedsEveryListWhoseMarkerItHolds)
{
    AudioList list;
    ParseSearchPage({R"(<b id="performer3">Trio</b> - <span id="title3">Song</span>)"}, list, kDomain);
    EXPECT_EQ(list.Performers, TextList{"Trio"});
    EXPECT_EQ(list.Titles, TextList{"Song"});
    // The line has no small tag, yet the title marker alone adds an added-by entry. Only the
    // number of entries is checked here, not the fallback text.
    EXPECT_EQ(list.AddedBy.size(), 1u);
    // No play button line means no address, and the count is zero although three lists hold an
    // entry. In the test with the missing duration the count likewise agrees with the addresses,
    // not with the shortest list.
    EXPECT_EQ(list.TrackCount(), 0u);
}

TEST(ParseSearchPage, APageWithoutRowsGivesNoTracks)
{
    AudioList list;
    ParseSearchPage({}, list, kDomain);
    ParseSearchPage({"<html><body>Sign in</body></html>"}, list, kDomain);
    EXPECT_EQ(list.TrackCount(), 0u);
    EXPECT_TRUE(list.Performers.empty());
}

// Rows of a group's page. Performers and titles carry entities: named ones
// in any letter case, a decimal one, "&lt;" and "&gt;" that would cut the
// name short were the line decoded before it is split, a "&amp;amp;" that
// must be decoded only once, and an "&" that starts no reference.
const TextList kGroupPage = {
    R"(<b id="performer9"><a href='?c[q]=Blue Owls'>Blue Owls</a></b> - <span id="title9">Night Train</span> <small>(<a href="/id777">Mia Dale</a>)</small>)",
    R"(<div class="duration">3:41</div>)",
    R"(<img onclick="return operate(9,'http://cs5.storage.test/u1/audio/a.mp3',241);">)",
    R"(<b id="performer10"><a href='?c[q]=Rock &amp; Roll'>Rock &amp; Roll</a></b> - <span id="title10">Tune</span> <small>(<a href="/id8">Zed</a>)</small>)",
    R"(<div class="duration">0:30</div>)",
    R"(<img onclick="return operate(10,'http://cs5.storage.test/u1/audio/b.mp3',30);">)",
    R"(<b id="performer11"><a href='?c[q]=O&#39;Brien Trio'>O&#39;Brien Trio</a></b> - <span id="title11">&lt;Intro&gt; &AMP; Outro</span> <small>(<a href="/id9">Ann &amp; Bo</a>)</small>)",
    R"(<div class="duration">1:05</div>)",
    R"(<img onclick="return operate(11,'http://cs5.storage.test/u1/audio/c.mp3',65);">)",
    R"(<b id="performer12"><a href='?c[q]=R&B Crew'>R&B Crew</a></b> - <span id="title12">Tom &amp;amp; Jerry</span> <small>(<a href="/id10">Lu</a>)</small>)",
    R"(<div class="duration">2:00</div>)",
    R"(<img onclick="return operate(12,'http://cs5.storage.test/u1/audio/d.mp3',120);">)",
};

TEST(ParseOwnerAudioPage, GroupPageReadsLinksUrlsAndAddedBy)
{
    AudioList list;
    ParseOwnerAudioPage(kGroupPage, kGroupAudioPage, list);
    EXPECT_EQ(list.Performers, (TextList{"Blue Owls", "Rock & Roll", "O'Brien Trio", "R&B Crew"}));
    EXPECT_EQ(list.Titles, (TextList{"Night Train", "Tune", "<Intro> & Outro", "Tom &amp; Jerry"}));
    EXPECT_EQ(list.Durations, (TextList{"3:41", "0:30", "1:05", "2:00"}));
    // Added-by names stay as the page writes them, as on the search page.
    EXPECT_EQ(list.AddedBy, (TextList{"Mia Dale", "Zed", "Ann &amp; Bo", "Lu"}));
    EXPECT_EQ(list.Urls,
        (TextList{"http://cs5.storage.test/u1/audio/a.mp3", "http://cs5.storage.test/u1/audio/b.mp3",
            "http://cs5.storage.test/u1/audio/c.mp3", "http://cs5.storage.test/u1/audio/d.mp3"}));
}

TEST(ParseOwnerAudioPage, UserPageSaysNoDataForEveryTitleLine)
{
    AudioList list;
    // The rows are the same as for the group; the page kind alone decides that the names in them
    // are passed over for a fixed text. It is added once per title line, so this list keeps the
    // length of the others.
    ParseOwnerAudioPage(kGroupPage, kUserAudioPage, list);
    EXPECT_EQ(list.AddedBy, (TextList{"No Data", "No Data", "No Data", "No Data"}));
    EXPECT_EQ(list.Performers[1], "Rock & Roll") << "decoded on a user's page too";
    EXPECT_EQ(list.TrackCount(), 4u);
}

TEST(ParseOwnerAudioPage, EmptiesTheListsFirst)
{
    AudioList list;
    ParseSearchPage(SearchRow("1", "A", "a", "1:00", "x"), list, kDomain);
    // Even a page with no lines clears what an earlier search left, unlike ParseSearchPage, which
    // appends.
    ParseOwnerAudioPage({}, kGroupAudioPage, list);
    EXPECT_TRUE(list.Performers.empty() && list.Titles.empty() && list.Durations.empty()
        && list.AddedBy.empty() && list.Urls.empty());
}

TEST(ParseQueryLinks, MissingInnerMarkersGiveTheFallbackTexts)
{
    // The old entries are gone afterwards, so this function replaces both lists. With no tag after
    // the marker, the performer is the text from the marker on and the title the same text without
    // its first character. In the second line the performer is what follows the angle bracket, b.
    TextList performers{"old"};
    TextList titles{"old"};
    ParseQueryLinks({"x[q]=no tags here", "[q]=a>b"}, performers, titles);
    EXPECT_EQ(performers, (TextList{"[q]=no tags here", "b"}));
    EXPECT_EQ(titles, (TextList{"q]=no tags here", "q]=a>b"}));
}

TEST(ParseQueryLinks, GivesTheTextsAsTheLineWritesThem)
{
    TextList performers;
    TextList titles;
    // Entities are still encoded at this stage. ParseOwnerAudioPage gives the same names decoded,
    // so decoding here as well would turn a doubly encoded ampersand into a plain one.
    ParseQueryLinks(kGroupPage, performers, titles);
    EXPECT_EQ(performers[1], "Rock &amp; Roll");
    EXPECT_EQ(titles[2], "&lt;Intro&gt; &AMP; Outro");
}

TEST(ParseDirectUrls, TextFromHttpUpToTheQuote)
{
    // Addresses are appended, and a line without one is added whole, so the list still grows by
    // one entry per play line.
    TextList urls{"kept"};
    ParseDirectUrls({"return operate(1,'http://h/a.mp3',2)", "return operate(no url)"}, urls);
    EXPECT_EQ(urls, (TextList{"kept", "http://h/a.mp3", "return operate(no url)"}));
}

} // namespace
} // namespace brelisko
