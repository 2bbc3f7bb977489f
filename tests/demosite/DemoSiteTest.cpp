// SPDX-License-Identifier: GPL-3.0-or-later

// The demo site from the outside, through a real HTTP client: the sign-in,
// every page kind read by the program's own parsers, the storage hosts'
// ranges and audio, the fault switches and the request log.

#include "AudioFiles.h"
#include "AudioPageParser.h"
#include "Catalogue.h"
#include "DemoSiteServer.h"
#include "GroupsFriendsParser.h"
#include "PageLines.h"
#include "TestHttp.h"
#include "Windows1251.h"

#include <mpg123.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>

namespace brelisko::testing {
namespace {

using demosite::DemoAudio;
using demosite::DemoCatalogue;

// Uses the demo site as a browser would: signs in over three posts, hands the pages to the
// program's parsers, and downloads tracks from the storage hosts to check ranges and decode the
// audio. Form encodes each post's fields and TicketOf takes from the login answer the value that
// the last post must carry. The resulting session lives in the fixture's cookie jar, which Page
// sends along, so tests that read pages for a signed-in user call SignIn first. Page text is in
// Windows-1251, and Cyrillic is compared in those bytes.
std::string Form(const std::vector<std::pair<std::string, std::string>>& fields)
{
    std::string body;
    for (const auto& [name, value] : fields) {
        // Names go in unescaped, so callers must keep to plain letters.
        body += name + "=";
        // Taken as unsigned because std::isalnum is undefined for negative values, which Cyrillic
        // bytes would be where char is signed.
        for (const unsigned char c : value) {
            // The 0x80 test keeps Cyrillic bytes escaped even under a locale that counts them as
            // letters.
            if (std::isalnum(c) && c < 0x80) {
                body += static_cast<char>(c);
            } else if (c == ' ') {
                body += '+';
            } else {
                // Room for a percent sign, two digits and the closing zero: '@' becomes %40.
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                body += hex;
            }
        }
        // The last field gets its & as well, so a single pair a, b gives "a=b&".
        body += "&";
    }
    return body;
}

// Returns an empty string when the page has no ticket field, which is how a refused login shows
// itself to SignIn.
std::string TicketOf(const std::string& page)
{
    std::smatch match;
    const std::regex ticket("id='s' value='([^']*)'");
    return std::regex_search(page, match, ticket) ? match[1].str() : "";
}

bool SaysThisIsYou(const std::string& page)
{
    // The literal is converted to the page's code page first; as UTF-8 its bytes would never
    // match.
    return page.find(w1251<"это Вы">) != std::string::npos;
}

class DemoSite : public DemoSiteTest {
protected:
    // Walks the three posts of the sign-in with one cookie jar; gives the
    // final page.
    std::string SignIn(const std::string& email, const std::string& password)
    {
        Http({.url = Site().MainUrl("/login.php"), .method = "POST", .cookieJar = jar_});
        // The password is converted before it is escaped, so the site receives one byte for each
        // Cyrillic letter.
        const HttpAnswer login = Http({.url = Site().LoginUrl("/?act=login"),
            .method = "POST",
            .body
            = Form({{"email", email}, {"pass", Utf8ToWindows1251(password)}, {"expire", ""}, {"vk", ""}}),
            .cookieJar = jar_});
        EXPECT_EQ(login.status, 200);
        // Hands the login host's ticket to the main host, then follows the redirect with the
        // method kept, so the landing page is asked for by POST too. After a wrong password the
        // ticket is empty, yet a page with status 200 is still expected.
        const HttpAnswer final = Http({.url = Site().MainUrl("/login.php"),
            .method = "POST",
            .body = Form({{"op", "slogin"}, {"s", TicketOf(login.body)}, {"redirect", "1"}, {"expire", "0"},
                {"to", ""}}),
            .followRedirects = true,
            .keepMethodOnRedirect = true,
            .cookieJar = jar_});
        EXPECT_EQ(final.status, 200);
        return final.body;
    }

    // Without an earlier successful SignIn the jar holds no session, and the page comes back
    // without its lists.
    HttpAnswer Page(const std::string& path)
    {
        return Http({.url = Site().MainUrl(path), .cookieJar = jar_});
    }

    // Removing a file that was never created is no error, so tests that leave the jar unused need
    // nothing special.
    void TearDown() override { std::filesystem::remove(jar_); }

    // The process id and test name keep tests that run at the same time from sharing a session.
    const std::string jar_ = std::filesystem::temp_directory_path()
        / ("brelisko-jar-" + std::to_string(::getpid()) + "-"
            + ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(DemoSite, SignInWithTheRightPasswordReachesThePageThatSaysItIsYou)
{
    EXPECT_TRUE(SaysThisIsYou(SignIn("demo@brelisko.test", "demo")));
    // The groupName marker stands for a page served with a session; the wrong-password test checks
    // that it is absent.
    EXPECT_EQ(Page("/groups.php").body.find("groupName") != std::string::npos, true);
}

TEST_F(DemoSite, ACyrillicPasswordWithSpacesIsCheckedByItsCodePageBytes)
{
    // Covers both escapes of Form: spaces travel as + and the first letter as %EF, its single
    // Windows-1251 byte.
    EXPECT_TRUE(SaysThisIsYou(SignIn("anna@brelisko.test", "пароль с пробелом")));
}

TEST_F(DemoSite, AWrongPasswordGivesNoTicketAndNoSession)
{
    // Sent without the jar, so this look at the login answer leaves no trace in the sign-in that
    // follows.
    const HttpAnswer login = Http({.url = Site().LoginUrl("/?act=login"),
        .method = "POST",
        .body = Form({{"email", "demo@brelisko.test"}, {"pass", "wrong"}, {"expire", ""}, {"vk", ""}})});
    EXPECT_EQ(login.body.find("id='s'"), std::string::npos);
    EXPECT_FALSE(SaysThisIsYou(SignIn("demo@brelisko.test", "wrong")));
    EXPECT_EQ(Page("/groups.php").body.find("groupName"), std::string::npos) << "a page without a session";
}

TEST_F(DemoSite, TheThirdPostSetsTheSessionInItsRedirect)
{
    Http({.url = Site().MainUrl("/login.php"), .method = "POST", .cookieJar = jar_});
    const HttpAnswer login = Http({.url = Site().LoginUrl("/?act=login"),
        .method = "POST",
        .body = Form({{"email", "demo@brelisko.test"}, {"pass", "demo"}, {"expire", ""}, {"vk", ""}})});
    // Redirects are not followed, which keeps the 302 with its cookie and Location in view. No jar
    // is passed either: the ticket alone links this post to the login.
    const HttpAnswer redirect = Http({.url = Site().MainUrl("/login.php"),
        .method = "POST",
        .body = Form({{"op", "slogin"}, {"s", TicketOf(login.body)}, {"redirect", "1"}, {"expire", "0"},
            {"to", ""}})});
    EXPECT_EQ(redirect.status, 302);
    EXPECT_NE(redirect.Header("set-cookie").find("remixsid="), std::string::npos);
    EXPECT_EQ(redirect.Header("location"), Site().MainUrl("/id1000"));
}

TEST_F(DemoSite, EveryPageKindParsesIntoNonEmptyLists)
{
    // Must hold before going on: without a session the lists would be empty, and the front() calls
    // below need at least one element.
    ASSERT_TRUE(SaysThisIsYou(SignIn("demo@brelisko.test", "demo")));

    TextList groupNames;
    TextList groupIds;
    ParseGroupsPage(SplitPageLines(Page("/groups.php").body), groupNames, groupIds);
    EXPECT_GE(groupNames.size(), 50u);
    // Names and ids are parallel lists, matched by index, so their lengths must agree.
    EXPECT_EQ(groupNames.size(), groupIds.size());

    TextList friendIds;
    TextList friendNames;
    ParseFriendsPage(SplitPageLines(Page("/friends.php").body), friendIds, friendNames);
    EXPECT_GE(friendIds.size(), 100u);
    // Comparing the last entry shows that the parser reached the end of the list and kept the
    // catalogue's order.
    EXPECT_EQ(std::to_string(DemoCatalogue().accounts[0].friends.back()), friendIds.back());

    AudioList group;
    ParseOwnerAudioPage(
        SplitPageLines(Page("/audio.php?gid=" + groupIds.front()).body), kGroupAudioPage, group);
    EXPECT_GT(group.TrackCount(), 0u);
    // AddedBy runs parallel to the tracks on a group page; on the user page below it is filled
    // with "No Data".
    EXPECT_EQ(group.AddedBy.size(), group.TrackCount());
    EXPECT_TRUE(group.Urls.front().starts_with("http://cs"));

    AudioList user;
    ParseOwnerAudioPage(
        SplitPageLines(Page("/audio.php?id=" + friendIds.front()).body), kUserAudioPage, user);
    EXPECT_GT(user.TrackCount(), 0u);
    EXPECT_EQ(user.AddedBy.front(), "No Data");

    AudioList search;
    // The search parser also takes the site's domain, since the track URLs are built from the
    // page's data.
    ParseSearchPage(
        SplitPageLines(Page("/gsearch.php?section=audio&c[q]=a&c[section]=audio&offset=000").body), search,
        Site().Domain());
    EXPECT_EQ(search.TrackCount(), 100u) << "a full page of results";
    EXPECT_EQ(search.Performers.size(), 100u);
    EXPECT_EQ(search.Durations.size(), 100u);
    // The built URLs lead to audio on the storage hosts.
    const HttpAnswer mp3 = Http({.url = search.Urls.front()});
    EXPECT_EQ(mp3.status, 200);
    EXPECT_EQ(mp3.Header("content-type"), "audio/mpeg");
}

TEST_F(DemoSite, SearchPagesHold100ResultsFromTheOffsetAndMatchTitlesToo)
{
    ASSERT_TRUE(SaysThisIsYou(SignIn("demo@brelisko.test", "demo")));
    // The query goes into the URL as it is, so callers must escape it themselves: "%20" searches
    // for one space.
    const auto search = [&](const std::string& query, int offset) {
        AudioList list;
        ParseSearchPage(SplitPageLines(Page("/gsearch.php?section=audio&c[q]=" + query
                            + "&c[section]=audio&offset=" + std::to_string(offset))
                                           .body),
            list, Site().Domain());
        return list;
    };
    const AudioList first = search("%20", 0);
    const AudioList second = search("%20", 100);
    // A full second page means that the space matches at least 200 tracks; the differing first
    // URLs show that the offset moved the window.
    ASSERT_EQ(second.TrackCount(), 100u);
    EXPECT_NE(first.Urls.front(), second.Urls.front());

    // "Why?" is a title, never a performer.
    const AudioList why = search("why", 0);
    ASSERT_GT(why.TrackCount(), 0u);
    // The space after the question mark is part of the title as parsed.
    EXPECT_EQ(why.Titles.front(), "Why? ");

    // Sends raw Windows-1251 bytes in lower case and expects the capitalised name, so the search
    // has to ignore case for Cyrillic too.
    const AudioList cyrillic = search(Utf8ToWindows1251("кино"), 0);
    ASSERT_GT(cyrillic.TrackCount(), 0u);
    EXPECT_EQ(cyrillic.Performers.front(), Utf8ToWindows1251("Кино"));
}

TEST_F(DemoSite, StorageAnswersRangesWithTheRightBytes)
{
    const demosite::Track& track = DemoCatalogue().tracks[0];
    const std::string url = Site().StorageUrl(
        track.server, "/u" + std::to_string(track.userId) + "/audio/" + track.file + ".mp3");
    const HttpAnswer whole = Http({.url = url});
    ASSERT_EQ(whole.status, 200);
    EXPECT_EQ(whole.Header("content-length"), std::to_string(whole.body.size()));
    EXPECT_EQ(whole.Header("accept-ranges"), "bytes");

    // Both ends of a range are included: 100-1099 is 1000 bytes.
    const HttpAnswer part = Http({.url = url, .headers = {"Range: bytes=100-1099"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.Header("content-range"), "bytes 100-1099/" + std::to_string(whole.body.size()));
    EXPECT_EQ(part.body, whole.body.substr(100, 1000));

    const HttpAnswer tail
        = Http({.url = url, .headers = {"Range: bytes=" + std::to_string(whole.body.size() - 10) + "-"}});
    EXPECT_EQ(tail.body, whole.body.substr(whole.body.size() - 10));

    // Offsets start at zero, so the file's size is the first offset past its end and cannot be
    // satisfied.
    const HttpAnswer past
        = Http({.url = url, .headers = {"Range: bytes=" + std::to_string(whole.body.size()) + "-"}});
    EXPECT_EQ(past.status, 416);

    EXPECT_EQ(Http({.url = Site().StorageUrl(1, "/u1/audio/nothing.mp3")}).status, 404);
}

TEST_F(DemoSite, EveryAudioFileDecodesToItsLength)
{
    ASSERT_EQ(mpg123_init(), MPG123_OK);
    const auto& catalogue = DemoCatalogue();
    for (std::size_t audio = 0; audio < DemoAudio().size(); ++audio) {
        // Tracks refer to recordings by index; the first track that uses this one is enough to
        // reach its file.
        const auto track = std::find_if(catalogue.tracks.begin(), catalogue.tracks.end(),
            [audio](const demosite::Track& t) { return t.audio == audio; });
        ASSERT_NE(track, catalogue.tracks.end());
        const HttpAnswer mp3
            = Http({.url = Site().StorageUrl(track->server,
                        "/u" + std::to_string(track->userId) + "/audio/" + track->file + ".mp3")});
        ASSERT_EQ(mp3.status, 200);

        mpg123_handle* decoder = mpg123_new(nullptr, nullptr);
        ASSERT_EQ(mpg123_open_feed(decoder), MPG123_OK);
        // Holds 65536 bytes of samples per call, so longer recordings come out over several rounds
        // of the loop.
        std::vector<unsigned char> pcm(1 << 16);
        std::size_t decodedBytes = 0;
        std::size_t got = 0;
        // The whole file is fed in this one call; the calls in the loop pass no input and just
        // draw out what is still to be decoded.
        int result = mpg123_decode(decoder, reinterpret_cast<const unsigned char*>(mp3.body.data()),
            mp3.body.size(), pcm.data(), pcm.size(), &got);
        long rate = 0;
        int channels = 0;
        int encoding = 0;
        // MPG123_NEED_MORE means that all the input has been used, which is the normal end here.
        while (result != MPG123_ERR && result != MPG123_NEED_MORE) {
            decodedBytes += got;
            // The format is announced by its own result code; rate and channels are taken then,
            // for the length computed below.
            if (result == MPG123_NEW_FORMAT)
                mpg123_getformat(decoder, &rate, &channels, &encoding);
            result = mpg123_decode(decoder, nullptr, 0, pcm.data(), pcm.size(), &got);
        }
        // The loop adds a call's bytes at the start of the next round, so those of the call that
        // ended it are added here.
        decodedBytes += got;
        mpg123_frameinfo info{};
        // Has to be read before the decoder is deleted.
        mpg123_info(decoder, &info);
        mpg123_delete(decoder);

        ASSERT_NE(result, MPG123_ERR) << DemoAudio()[audio].name;
        EXPECT_EQ(info.layer, 3);
        EXPECT_EQ(info.version, MPG123_1_0) << "MPEG-1";
        EXPECT_EQ(rate, DemoAudio()[audio].sampleRate);
        // mpg123 gives 16-bit samples by default, two bytes per channel: at 44100 Hz in stereo,
        // one second is 176400 bytes. The 0.1 s tolerance leaves room for an MP3 being made of
        // whole frames.
        const double seconds
            = static_cast<double>(decodedBytes) / (2.0 * channels * static_cast<double>(rate));
        EXPECT_NEAR(seconds, DemoAudio()[audio].seconds, 0.1) << DemoAudio()[audio].name;
        EXPECT_EQ(track->seconds, DemoAudio()[audio].seconds);
    }
}

TEST(DemoCatalogue, HoldsWhatTheTestsAndTheRunCommandNeed)
{
    const auto& catalogue = DemoCatalogue();
    EXPECT_GE(catalogue.tracks.size(), 3000u);
    EXPECT_GE(catalogue.accounts.front().groups.size(), 50u);
    EXPECT_GE(catalogue.accounts.front().friends.size(), 100u);
    const auto anyTrack = [&](auto predicate) {
        return std::any_of(catalogue.tracks.begin(), catalogue.tracks.end(), predicate);
    };
    // The catalogue keeps its texts with HTML entities in place, so the parsers meet them in the
    // pages.
    for (const std::string entity : {"&amp;", "&quot;", "&#39;"}) {
        EXPECT_TRUE(anyTrack([&](const demosite::Track& t) {
            return t.performer.find(entity) != std::string::npos || t.title.find(entity) != std::string::npos;
        })) << entity;
    }
    // A question mark is barred from Windows file names and a slash separates directories, so such
    // titles cannot serve as file names unchanged.
    EXPECT_TRUE(anyTrack([](const demosite::Track& t) { return t.title.find('?') != std::string::npos; }));
    EXPECT_TRUE(anyTrack([](const demosite::Track& t) { return t.title.find('/') != std::string::npos; }));
    // The first two tracks share performer and title but not the file, a pair that can be told
    // apart only by its URL.
    EXPECT_EQ(catalogue.tracks[0].performer, catalogue.tracks[1].performer);
    EXPECT_EQ(catalogue.tracks[0].title, catalogue.tracks[1].title);
    EXPECT_NE(catalogue.tracks[0].file, catalogue.tracks[1].file);
}

} // namespace
} // namespace brelisko::testing
