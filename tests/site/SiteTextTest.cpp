// SPDX-License-Identifier: GPL-3.0-or-later

// The pieces of the site connection that need no peer: form bodies, the
// sign-in ticket, the cookie store, the settings file and the search filter.

#include "AudioOperation.h"
#include "FormFields.h"
#include "IniFile.h"
#include "Login.h"
#include "SiteCookies.h"
#include "SiteSettings.h"
#include "Windows1251.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace brelisko {
namespace {

// Runs fixed inputs, mostly tables of them, against expected results, and uses EXPECT checks so
// that one failing row does not hide the rows after it. The cookie tests fill a fresh jar with
// Store and read it back with HeaderFor; where expiry matters, both get the same fixed clock. The
// settings tests write a file in the temp folder, load it and remove it, and one of them changes
// the process environment for a while. The last test fills the lists of a search by hand, so
// filtering runs without a request.
TEST(EncodeFormBody, EncodesValuesAndJoinsLinesAsTheSiteExpects)
{
    // A lone field gets no '&' after it, while with several fields each one does, the last
    // included. The name ends at the first '=', so in "a=1=2" the second one belongs to the value
    // and becomes %3D. Bytes are escaped as they are, one %XX for each Windows-1251 letter, and
    // the dot is escaped too.
    const std::pair<FormFields, std::string> cases[] = {
        {{}, ""},
        {{"email=a@b.c"}, "email=a%40b%2Ec"},
        {{"email=demo@x.test", "pass=two words", "expire=", "vk="},
            "email=demo%40x%2Etest&pass=two+words&expire=&vk=&"},
        {{"pass="}, "pass="},
        {{"name=\xEF\xF0\xE8\xE2\xE5\xF2"}, "name=%EF%F0%E8%E2%E5%F2"},
        {{"a=1=2"}, "a=1%3D2"},
        {{"x=Az09"}, "x=Az09"},
        {{"x= "}, "x=+"},
    };
    for (const auto& [fields, expected] : cases)
        EXPECT_EQ(EncodeFormBody(fields), expected) << expected;
}

TEST(FindSignInTicket, ValueOfTheLastLineWithIdS)
{
    // The fourth row pins what happens when the line has id='s' but no value=' part. The result
    // then starts at index 6, which is -1 for "not found" plus the 7 characters of value=', and
    // ends before the first quote from there, at index 13. That leaves "6789id=".
    const std::pair<std::string, std::string> cases[] = {
        {"<input id='s' value='abc' />", "abc"},
        {"<input id='s' value='one'>\n<input id='s' value='two'>", "two"},
        {"<p>no ticket here</p>", ""},
        {"0123456789id='s' x'y", "6789id="},
        {"<input name='s' id='s' value='t' />\r\n<p>after</p>", "t"},
    };
    for (const auto& [page, expected] : cases)
        EXPECT_EQ(FindSignInTicket(page), expected) << page;
}

TEST(DomainMatches, HostEqualsTheDomainOrEndsWithDotAndIt)
{
    struct Case {
        const char* host;
        const char* domain;
        bool matches;
    };
    // The dot before the suffix is what keeps "evil-localhost" out, and the match must sit at the
    // end of the host, which rules out "localhost.evil.test". Letter case is ignored. An empty
    // domain matches no host, although every string ends with an empty one.
    const Case cases[] = {
        {"localhost", "localhost", true},
        {"cs5.localhost", "localhost", true},
        {"LOGIN.localhost", "localhost", true},
        {"evil-localhost", "localhost", false},
        {"localhost.evil.test", "localhost", false},
        {"vkontakte.ru.evil.test", "vkontakte.ru", false},
        {"localhost", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DomainMatches(c.host, c.domain), c.matches) << c.host << " / " << c.domain;
}

TEST(SiteCookies, StoresEveryFormAndSendsThoseThatBelong)
{
    // Lies before the 2038 expiry date below, so the outcome does not depend on the day the test
    // runs.
    const std::time_t now = 1700000000;
    SiteCookies cookies;
    // The comma inside the expires date must not be taken for the separator between two cookies,
    // as the comma in the "a=1; path=/, b=2" header is.
    cookies.Store("http://localhost:8080/login.php",
        "remixsid=abc; expires=Fri, 31 Dec 2038 23:59:59 GMT; path=/; domain=.localhost", now);
    // The quotes around the value are dropped on storing, so it is sent as v1=quoted.
    cookies.Store("http://localhost:8080/login.php", "v1=\"quoted\"; Version=1; Max-Age=60; Path=/", now);
    cookies.Store("http://localhost:8080/login.php", "a=1; path=/, b=2; path=/", now);
    cookies.Store("http://localhost:8080/login.php", "sec=1; secure; path=/", now);
    // A cookie with an empty value never shows up in the headers checked below.
    cookies.Store("http://localhost:8080/login.php", "empty=; path=/", now);
    cookies.Store("http://localhost:8080/dir/page.php", "deep=1", now);

    // Cookies go out in the order they were stored. sec is held back because the URL is plain
    // http.
    EXPECT_EQ(
        cookies.HeaderFor("http://localhost:8080/groups.php", now), "remixsid=abc; v1=quoted; a=1; b=2");
    // A cookie without a Domain belongs to its host's subdomains as well.
    EXPECT_EQ(cookies.HeaderFor("http://cs5.localhost:8080/u1/audio/x.mp3", now),
        "remixsid=abc; v1=quoted; a=1; b=2");
    EXPECT_EQ(cookies.HeaderFor("http://localhost:8080/dir/other.php", now),
        "remixsid=abc; v1=quoted; a=1; b=2; deep=1");
    // Port and scheme do not separate cookies: those set on http port 8080 also go to https on the
    // default port, where sec joins them.
    EXPECT_EQ(cookies.HeaderFor("https://localhost/x", now), "remixsid=abc; v1=quoted; a=1; b=2; sec=1");
    EXPECT_EQ(cookies.HeaderFor("http://localhost.evil.test/", now), "");
    // Max-Age 60 has run out a minute later; the session cookie has not.
    EXPECT_EQ(cookies.HeaderFor("http://localhost:8080/groups.php", now + 61), "remixsid=abc; a=1; b=2");
}

TEST(SiteCookies, RefusesDomainsTheAnsweringHostIsNotPartOf)
{
    SiteCookies cookies;
    // The answering host must equal the Domain or lie below it. A host may therefore set a cookie
    // for its parent, as cs1.localhost does here, but not for a stranger or for its own subdomain.
    cookies.Store("http://localhost/", "f1=1; domain=.example.test");
    cookies.Store("http://localhost/", "f2=1; domain=localhost.example.test");
    cookies.Store("http://cs1.localhost/", "parent=1; domain=localhost");
    cookies.Store("http://localhost/", "child=1; domain=cs1.localhost");
    EXPECT_EQ(cookies.HeaderFor("http://localhost/"), "parent=1");
    // The header alone could not tell a refused cookie from one that is stored but not sent; the
    // size of the jar can.
    EXPECT_EQ(cookies.All().size(), 1u);
}

TEST(SiteCookies, AHostSetsNoCookieForAWholeTopLevelDomainOrAnotherAddress)
{
    struct Case {
        const char* url;
        const char* header;
        const char* sentTo; // a URL the cookie would belong to
        bool kept;
    };
    const Case cases[] = {
        {"http://www.site.example/", "id=1; domain=.site.example", "http://cs1.site.example/", true},
        {"http://www.site.example/", "id=1; domain=site.example", "http://site.example/", true},
        {"http://www.site.example/", "id=1; domain=.example", "http://other.example/", false},
        {"http://www.site.example/", "id=1; domain=example.", "http://other.example/", false},
        {"http://a.vkontakte.ru/", "id=1; domain=ru", "http://evil.ru/", false},
        {"http://ru/", "id=1; domain=ru", "http://ru/", true},
        {"http://cs1.localhost:8080/", "id=1; domain=.localhost", "http://login.localhost/", true},
        {"http://10.0.0.5/", "id=1; domain=0.0.5", "http://1.0.0.5/", false},
        {"http://10.0.0.5/", "id=1; domain=10.0.0.5", "http://10.0.0.5/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.header);
        // A new jar for each row, so a cookie kept by one row cannot satisfy or spoil the next.
        SiteCookies cookies;
        cookies.Store(c.url, c.header);
        EXPECT_EQ(cookies.HeaderFor(c.sentTo), c.kept ? "id=1" : "");
    }
}

// A control character would end the Cookie header early or start a header
// line of the host's choosing in the next request.
TEST(SiteCookies, RefusesControlCharactersInANameOrValue)
{
    SiteCookies cookies;
    // The length 5 is needed because a string built from the bare literal would stop at the zero
    // byte and lose the case. The last header hides its control character inside quotes, which
    // must not shield it.
    for (const std::string header : {std::string("a\rb=1"), std::string("c=1\r\nX-Evil: 1"),
             std::string("d=1\0x", 5), std::string("\x7f=1"), std::string("e=\"1\x01\"")})
        cookies.Store("http://localhost/", header);
    // Tab is the one control character let through in a value. As the header holds nothing else,
    // the five cookies above were all refused.
    cookies.Store("http://localhost/", "tab=a\tb");
    EXPECT_EQ(cookies.HeaderFor("http://localhost/"), "tab=a\tb");
}

TEST(SiteCookies, ANewValueReplacesAndAnExpiredOneDeletes)
{
    const std::time_t now = 1700000000;
    SiteCookies cookies;
    cookies.Store("http://h/", "id=1; path=/", now);
    // Same name, host and path, so this overwrites the first cookie instead of adding a second id
    // to the header.
    cookies.Store("http://h/", "id=2; path=/", now);
    EXPECT_EQ(cookies.HeaderFor("http://h/", now), "id=2");
    // A server deletes a cookie by sending it again with a date in the past. The entry has to
    // leave the jar itself, not just the header, which All() confirms.
    cookies.Store("http://h/", "id=gone; path=/; expires=Thu, 01 Jan 1970 00:00:01 GMT", now);
    EXPECT_EQ(cookies.HeaderFor("http://h/", now), "");
    EXPECT_TRUE(cookies.All().empty());
}

TEST(SiteSettings, DefaultsToTheSiteAndReadsSectionSite)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "brelisko-settings-test.ini";
    // A file left by an aborted run would hide the defaults. With no file at all, loading must
    // succeed and return them.
    std::filesystem::remove(file);
    const SiteSettings defaults = LoadSiteSettings(file);
    EXPECT_EQ(defaults.MainHost, "vkontakte.ru");
    EXPECT_EQ(defaults.LoginHost, "login.vk.com");
    EXPECT_EQ(defaults.AudioStorageDomain, "vkontakte.ru");

    // The unnamed stream closes at the end of this statement, so the text is on disk before it is
    // loaded. The text mixes line endings, letter case and spaces around '=' on purpose, and the
    // audio domain is left out so that it keeps its default.
    std::ofstream(file)
        << "[login]\r\nemail=a@b\r\n[Site]\r\nMainHost = localhost:8080\r\nloginhost=https://login.example\n";
    const SiteSettings read = LoadSiteSettings(file);
    EXPECT_EQ(read.MainHost, "localhost:8080");
    EXPECT_EQ(read.LoginHost, "https://login.example");
    EXPECT_EQ(read.AudioStorageDomain, "vkontakte.ru");
    std::filesystem::remove(file);

    EXPECT_EQ(HostUrl("localhost:8080", "/login.php"), "http://localhost:8080/login.php");
    EXPECT_EQ(HostUrl("https://login.example", "/?act=login"), "https://login.example/?act=login");
}

TEST(SiteSettings, AHostSettingIsAHostWithAnOptionalPortOrAWebUrlOfOne)
{
    struct Case {
        const char* value;
        bool host; // IsHostSetting: the main and login hosts
        // Stricter than host in one respect: a scheme is refused, though a port is still allowed.
        bool name; // IsHostName: the audio storage domain
    };
    // Ports run from 1 to 65535 and must be all digits. After a scheme only host and port may
    // follow, so even a single closing slash is refused.
    const Case cases[] = {
        {"vkontakte.ru", true, true},
        {"localhost:8080", true, true},
        {"login.localhost:8080", true, true},
        {"127.0.0.1:65535", true, true},
        {"https://login.example", true, false},
        {"http://main.example:8443", true, false},
        {"", false, false},
        {"my host", false, false},
        {"ftp://files.example", false, false},
        {"https://", false, false},
        {"https://login.example/", false, false},
        {"main.example/path", false, false},
        {"main.example:", false, false},
        {"main.example:0", false, false},
        {"main.example:65536", false, false},
        {"main.example:8o", false, false},
        {"-main.example", false, false},
        {"main..example", false, false},
        {"main.example.", false, false},
        {"user@main.example", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(IsHostSetting(c.value), c.host);
        EXPECT_EQ(IsHostName(c.value), c.name);
    }
}

TEST(SiteSettings, TheLimitsAreWholeSecondsAndAnythingElseKeepsTheDefault)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "brelisko-limits-test.ini";
    std::filesystem::remove(file);
    const SiteSettings defaults = LoadSiteSettings(file);
    EXPECT_EQ(defaults.ConnectTimeout, std::chrono::seconds(30));
    EXPECT_EQ(defaults.StallTimeout, std::chrono::seconds(60));

    struct Case {
        std::string value;
        // 30 stands for a refused value here, since that is the default.
        long long connect; // the value read for ConnectTimeout
    };
    // The accepted range is 1 to 86400, both included. A number with anything after it is refused
    // whole: "10s" does not become 10.
    const Case cases[] = {
        {"5", 5},
        {"1", 1},
        {"86400", 86400},
        {"86401", 30},
        {"0", 30},
        {"-2", 30},
        {"1.5", 30},
        {"10s", 30},
        {"ten", 30},
        {"", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("value '" + c.value + "'");
        std::ofstream(file) << "[site]\nConnectTimeout=" << c.value << "\nstalltimeout=" << c.value << "\n";
        const SiteSettings read = LoadSiteSettings(file);
        EXPECT_EQ(read.ConnectTimeout, std::chrono::seconds(c.connect));
        // Works only while no row uses an accepted value of 30: such a row would expect the stall
        // default of 60 although the file says 30.
        EXPECT_EQ(read.StallTimeout, std::chrono::seconds(c.connect == 30 ? 60 : c.connect));
    }
    std::filesystem::remove(file);
}

TEST(SiteSettings, SettingsFileFollowsXdgConfigHome)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied before the environment changes, because setenv and unsetenv may invalidate the text
    // getenv points to. Afterwards the old pointer is only compared with null.
    const std::string restore = saved != nullptr ? saved : "";
    const char* savedHome = std::getenv("HOME");
    const std::string restoreHome = savedHome != nullptr ? savedHome : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg-test", 1);
    EXPECT_EQ(SettingsFilePath(), std::filesystem::path("/tmp/cfg-test/brelisko/settings.ini"));
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/someone", 1);
    // Without XDG_CONFIG_HOME the path falls back to .config below HOME.
    EXPECT_EQ(SettingsFilePath(), std::filesystem::path("/home/someone/.config/brelisko/settings.ini"));
    if (saved != nullptr)
        ::setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    ::setenv("HOME", restoreHome.c_str(), 1);
}

TEST(PerformerContains, LowerCasesBothAndNeverMatchesEmptyTexts)
{
    struct Case {
        std::string_view performer;
        std::string_view query;
        bool matches;
    };
    // The query may sit anywhere in the performer, and its spaces count: "owls " needs the
    // trailing space that only "Blue Owls " has. An empty query matches nothing, although a plain
    // substring search would find it everywhere.
    const Case cases[] = {
        {w1251<"Кино">, w1251<"кино">, true}, {w1251<"кино">, w1251<"КИНО">, true},
        {w1251<"Ёлка">, w1251<"ёл">, true}, {"Blue Owls", "blue o", true},
        {"Blue Owls", "owls ", false}, // the query as typed, spaces included
        {"Blue Owls ", "owls ", true}, {"Blue Owls", "", false}, {"", "a", false},
        {w1251<"Їжак">, w1251<"їжак">, false}, // only Russian and Latin letters fold
    };
    for (const Case& c : cases)
        EXPECT_EQ(PerformerContains(std::string(c.performer), std::string(c.query)), c.matches)
            << c.performer << " / " << c.query;
}

TEST(PerformerMatches, KeepsThePageOrderAndReportsAMissingEntry)
{
    SiteConnection connection({});
    TAudioOperation search(connection);
    search.Query = "ab";
    // The lists are parallel: index i in each of them describes the same recording.
    search.Performers = {"AB", "title ab only", "xAbx", ""};
    search.Titles = {"t0", "ab", "t2", "t3"};
    search.Durations = {"1:00", "2:00", "3:00", "4:00"};
    search.AddedBy = {"u0", "u1", "u2", "u3"};
    search.Urls = {"http://u/0.mp3", "http://u/1.mp3", "http://u/2.mp3", "http://u/3.mp3"};
    // Row 1 now has "ab" in its title only, so it must drop out; titles are not searched.
    search.Performers[1] = "none";

    const AudioList shown = search.PerformerMatches();
    EXPECT_EQ(shown.Performers, (TextList{"AB", "xAbx"}));
    EXPECT_EQ(shown.Titles, (TextList{"t0", "t2"}));
    EXPECT_EQ(shown.Urls, (TextList{"http://u/0.mp3", "http://u/2.mp3"}));

    // Row 2 matches through "xAbx" and needs AddedBy[2], which is now gone. A short list has to
    // raise an error rather than yield a row with shifted or absent texts.
    search.AddedBy.resize(2);
    EXPECT_THROW(search.PerformerMatches(), std::out_of_range) << "row 2 lacks its added-by text";
    search.AddedBy = {"u0", "u1", "u2", "u3"};
    // The lost row 3 had an empty performer and could not match, yet the call must still throw:
    // rows are counted by URL.
    search.Performers.resize(3);
    EXPECT_THROW(search.PerformerMatches(), std::out_of_range) << "fewer performers than URLs";
}

} // namespace
} // namespace brelisko
