// SPDX-License-Identifier: GPL-3.0-or-later

// The site connection against the demo site, checked through its request
// log: what each request sends, byte for byte, and how answers are followed.

#include "AudioOperation.h"
#include "AudioPageParser.h"
#include "DemoSiteServer.h"
#include "LocalListener.h"
#include "Login.h"
#include "TestHttp.h"
#include "Windows1251.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <stop_token>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brelisko {
namespace {

using namespace std::chrono_literals;

using testing::Http;
using Json = nlohmann::json;

// Drives the connection, the sign-in and the page operations against a running demo site, then
// reads the site's request log to see what was really sent. SetUp empties that log, so its entries
// can be counted and indexed from the test's first request, and tests that sign in first empty it
// again before the part they measure. A second fixture, with a server of its own that leaves one
// page unanswered, checks the time and size limits and the stopping of a request. There the
// elapsed time counts as much as the kind of error.
class SiteConnectionTest : public testing::DemoSiteTest {
protected:
    void SetUp() override { Http({.url = Site().MainUrl("/__log"), .method = "DELETE"}); }

    // The login host is a subdomain of the main host. The timeouts and the page size aren't set,
    // so these tests run with the defaults of SiteSettings.
    SiteSettings Settings() const
    {
        return {.MainHost = Site().Domain(),
            .LoginHost = "login." + Site().Domain(),
            .AudioStorageDomain = Site().Domain()};
    }

    // Uses the plain Http helper and not connection_, so reading the log can't touch the cookies
    // of the client under test.
    Json Log() const { return Json::parse(Http({.url = Site().MainUrl("/__log")}).body); }

    static std::string Header(const Json& entry, const std::string& name)
    {
        for (const Json& header : entry["headers"]) {
            if (header[0] == name)
                return header[1];
        }
        return "<none>";
    }

    // The result comes from the text of the final page: a refused password raises no exception.
    // The password must already be in windows-1251, because its bytes are sent as given.
    bool SignIn(TLogin& login, const std::string& email, const std::string& password)
    {
        login.Email = email;
        login.Password = password;
        login.Login();
        // The marker is converted to windows-1251 as well, since the page text holds the site's
        // own bytes; a UTF-8 literal would not match.
        return login.PageText.find(w1251<"это Вы">) != std::string::npos;
    }

    SiteConnection connection_{Settings()};
};

TEST_F(SiteConnectionTest, LoginMakesThreePostsWithTheStatedBodies)
{
    TLogin login(connection_);
    std::vector<std::string> progress;
    login.OnStatus = [&progress](const std::string& text) { progress.push_back(text); };
    ASSERT_TRUE(SignIn(login, "demo@brelisko.test", "demo"));

    const Json log = Log();
    // Fatal because entries 0 to 3 are read below.
    ASSERT_EQ(log.size(), 4u) << log.dump(1); // three posts and the redirect's target
    EXPECT_EQ(log[0]["method"], "POST");
    EXPECT_EQ(log[0]["path"], "/login.php");
    EXPECT_EQ(log[0]["body"], "");
    EXPECT_EQ(log[1]["host"], "login." + Site().Domain());
    EXPECT_EQ(log[1]["query"], "act=login");
    // Everything but letters and digits is escaped in this address, the dot included, and each
    // field ends with "&", even the last.
    EXPECT_EQ(log[1]["body"], "email=demo%40brelisko%2Etest&pass=demo&expire=&vk=&");
    EXPECT_EQ(log[2]["path"], "/login.php");
    EXPECT_EQ(log[2]["query"], "");
    const std::string third = log[2]["body"];
    EXPECT_TRUE(third.starts_with("op=slogin&s=")) << third;
    EXPECT_TRUE(third.ends_with("&redirect=1&expire=0&to=&")) << third;
    // The ticket's value isn't known in advance, so only its length is checked: 37 fixed
    // characters and 32 for the ticket make 69.
    EXPECT_EQ(third.size(), std::string("op=slogin&s=&redirect=1&expire=0&to=&").size() + 32)
        << "a 32-character ticket";
    // The redirect of the third post is followed with the same post, and
    // with the session cookie that redirect set.
    EXPECT_EQ(log[3]["method"], "POST");
    EXPECT_EQ(log[3]["path"], "/id1000");
    EXPECT_EQ(log[3]["body"], third);
    EXPECT_NE(Header(log[3], "Cookie").find("remixsid="), std::string::npos);
    EXPECT_NE(Header(log[2], "Cookie").find("remixchk=5"), std::string::npos) << "the first post's cookie";

    const std::string main = "http://" + Site().Domain();
    // Four requests were logged but only three POST lines are reported: following the redirect
    // gives no progress text.
    EXPECT_EQ(progress,
        (std::vector<std::string>{"Creating HTTP location...", "POST " + main + "/login.php HTTP/1.1",
            "POST http://login." + Site().Domain() + "/?act=login HTTP/1.1", "Get cookie string...",
            "POST " + main + "/login.php?op=slogin&redirect=1 HTTP/1.1", "Request done..."}));
}

TEST_F(SiteConnectionTest, PasswordsAreSentAsTheirCodePageBytes)
{
    TLogin login(connection_);
    EXPECT_TRUE(SignIn(login, "anna@brelisko.test", Utf8ToWindows1251("пароль с пробелом")));
    // One escape per Cyrillic letter shows the code page: "п" is %EF here and would be %D0%BF in
    // UTF-8. Spaces become "+".
    EXPECT_EQ(Log()[1]["body"],
        "email=anna%40brelisko%2Etest&pass=%EF%E0%F0%EE%EB%FC+%F1+%EF%F0%EE%E1%E5%EB%EE%EC&expire=&vk=&");
}

TEST_F(SiteConnectionTest, AWrongPasswordEndsOnAPageWithoutTheMarker)
{
    TLogin login(connection_);
    EXPECT_FALSE(SignIn(login, "demo@brelisko.test", "wrong"));
    const Json log = Log();
    // A refused password doesn't cut the sequence short. The third post is still made, with
    // nothing after "s=", and the page it leads to is kept in PageText.
    EXPECT_TRUE(std::string(log[2]["body"]).starts_with("op=slogin&s=&redirect=1")) << "an empty ticket";
    EXPECT_FALSE(login.PageText.empty());
}

TEST_F(SiteConnectionTest, PageFetchesCarryTheHeadersOfTheSignIn)
{
    TLogin login(connection_);
    ASSERT_TRUE(SignIn(login, "demo@brelisko.test", "demo"));
    TextList names;
    TextList ids;
    LoadGroups(connection_, names, ids);
    EXPECT_GE(names.size(), 50u);

    // Makes a copy: the log is a temporary, and a reference into it would dangle after this line.
    const Json fetch = Log().back();
    EXPECT_EQ(fetch["method"], "GET");
    EXPECT_EQ(fetch["path"], "/groups.php");
    EXPECT_EQ(Header(fetch, "User-Agent"),
        "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.8.1.1) Gecko/20061204 Firefox/2.0.0.1");
    EXPECT_EQ(Header(fetch, "Referer"), "http://" + Site().Domain() + "/login.php");
    // Sent with a GET too, although it has no body: page fetches use the same set of headers as
    // the posts.
    EXPECT_EQ(Header(fetch, "Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(Header(fetch, "Accept-Language"), "ru");
    EXPECT_EQ(Header(fetch, "Accept"), "text/html, */*");
    EXPECT_EQ(Header(fetch, "Host"), Site().Domain());
    EXPECT_NE(Header(fetch, "Cookie").find("remixsid="), std::string::npos);
}

TEST_F(SiteConnectionTest, EveryLoginStartsWithAnEmptyCookieStore)
{
    TLogin login(connection_);
    ASSERT_TRUE(SignIn(login, "demo@brelisko.test", "demo"));
    // Drops the first sign-in's requests, so entry 0 below is the first post of the second one,
    // made on a connection that held cookies a moment ago.
    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    SignIn(login, "demo@brelisko.test", "demo");
    EXPECT_EQ(Header(Log()[0], "Cookie"), "<none>");
}

// A redirect, by status or by a Location on a 200, is followed with the
// request's own method and body; one out of HTTP is an error and goes
// nowhere.
TEST_F(SiteConnectionTest, RedirectsKeepTheMethodAndTheBodyAndStayInHttp)
{
    // A port that really listens, so a client that followed the gopher address would be seen
    // connecting to it.
    testing::LocalListener listener;
    const std::string gopher
        = "gopher://127.0.0.1:" + std::to_string(listener.Port()) + "/_SET%20pwned%201%0D%0A";
    struct Case {
        std::string what;
        std::string path;
        bool post;
        // Counts the first request as well: three redirects make four entries, and the refused
        // gopher address leaves one.
        std::size_t requests; // the site's log of them
        std::string lastQuery;
        std::string error; // empty: the page arrives
    };
    const Case cases[] = {
        {"three redirects of a post", "/fault/redirect=3/index.php", true, 4, "", ""},
        {"a Location on a 200", "/fault/location200/index.php?m=1", false, 2, "m=1", ""},
        {"a post answered with a Location on a 200", "/fault/location200/index.php", true, 2, "", ""},
        {"a redirect to gopher", "/fault/gopher=" + std::to_string(listener.Port()) + "/index.php", false, 1,
            "", "The site redirects to an address that is not an http or https link: \"" + gopher + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
        SiteClient& client = connection_.Renew();
        std::string page;
        try {
            page = c.post ? client.Post(Site().MainUrl(c.path), {"a=1", "b=x y"})
                          : client.Get(Site().MainUrl(c.path));
            // Reached only when nothing was thrown, so a case that expects an error fails here if
            // none came.
            EXPECT_EQ(c.error, "") << "no error";
        } catch (const NetworkError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
        // Checks both directions: the form must be there when no error is expected, and page must
        // have stayed empty when one is.
        EXPECT_EQ(page.find("<form") != std::string::npos, c.error.empty());
        const Json log = Log();
        ASSERT_EQ(log.size(), c.requests) << log.dump(1);
        // Looks at each hop, not just the last. A follow-up turned into a GET, or one that lost
        // its body, would fail here.
        for (const Json& entry : log) {
            EXPECT_EQ(entry["method"], c.post ? "POST" : "GET");
            EXPECT_EQ(entry["body"], c.post ? "a=1&b=x+y&" : "");
        }
        if (c.error.empty()) {
            EXPECT_EQ(log.back()["path"], "/index.php");
            EXPECT_EQ(log.back()["query"], c.lastQuery);
        }
    }
    EXPECT_EQ(listener.Received(), "");
    EXPECT_FALSE(listener.Connected());
}

TEST_F(SiteConnectionTest, FifteenRequestsAtMostThenAnEmptyText)
{
    SiteClient& client = connection_.Renew();
    // Running out of requests isn't an error: the caller gets an empty text and no exception.
    EXPECT_EQ(client.Get(Site().MainUrl("/fault/loop/index.php")), "");
    EXPECT_EQ(Log().size(), 15u);

    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    // Fourteen redirects and the page make exactly fifteen requests. One redirect more would need
    // a sixteenth, so the last call below ends empty.
    EXPECT_NE(client.Get(Site().MainUrl("/fault/redirect=14/index.php")), "")
        << "the 15th answer is the page";
    EXPECT_EQ(Log().size(), 15u);
    EXPECT_EQ(client.Get(Site().MainUrl("/fault/redirect=15/index.php")), "");
}

TEST_F(SiteConnectionTest, ErrorsSayTheStatusLineOrTheNetworkFailure)
{
    SiteClient& client = connection_.Renew();
    // The exception is caught by hand because EXPECT_THROW checks only its type, and the text
    // matters here. ADD_FAILURE covers the case where nothing is thrown.
    try {
        client.Get(Site().MainUrl("/fault/status=500/groups.php"));
        ADD_FAILURE() << "no error";
    } catch (const HttpError& error) {
        EXPECT_STREQ(error.what(), "HTTP/1.1 500 Internal Server Error");
    }
    try {
        client.Get(Site().StorageUrl(1, "/u1/audio/none.mp3"));
        ADD_FAILURE() << "no error";
    } catch (const HttpError& error) {
        EXPECT_STREQ(error.what(), "HTTP/1.1 404 Not Found");
    }
    // Nothing is expected to listen on port 1, so the connection is refused and there is no status
    // line to report.
    EXPECT_THROW(client.Get("http://127.0.0.1:1/"), NetworkError);
}

TEST_F(SiteConnectionTest, CookiesForOtherDomainsAreNeverStored)
{
    SiteClient& client = connection_.Renew();
    client.Get(Site().MainUrl("/fault/foreigncookie/index.php"));
    client.Get(Site().MainUrl("/index.php"));
    EXPECT_EQ(Header(Log()[1], "Cookie"), "<none>");
    // Checks the store itself, since a cookie that was kept but not sent would pass the header
    // check above.
    EXPECT_TRUE(client.Cookies().All().empty());
}

TEST_F(SiteConnectionTest, OperationsAskForTheirPages)
{
    TLogin login(connection_);
    ASSERT_TRUE(SignIn(login, "demo@brelisko.test", "demo"));
    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});

    TAudioOperation search(connection_);
    search.Query = "night train";
    // The page number is sent with "00" after it: 0 gives offset=000, -1 gives -100 and 12 gives
    // 1200. Spaces in the query become %20, where a form body has "+".
    search.Search(0);
    EXPECT_GT(search.Urls.size(), 0u);
    EXPECT_EQ(search.Performers.size(), search.Urls.size());
    search.Query = "rock & roll";
    search.Search(-1);
    search.Query = "";
    search.Search(12);

    AudioList owner;
    LoadOwnerAudio(connection_, owner, kGroupAudioPage, "4007");
    EXPECT_GT(owner.TrackCount(), 0u);
    LoadOwnerAudio(connection_, owner, kUserAudioPage, "1200");
    EXPECT_EQ(owner.AddedBy.front(), "No Data");
    // The list still holds the previous user's tracks at this point, so the zero below shows that
    // an unknown kind empties it. The log then has six entries: three searches, two owner pages
    // and the friends page.
    LoadOwnerAudio(connection_, owner, 3, "1200");
    EXPECT_EQ(owner.TrackCount(), 0u) << "another kind fetches nothing";

    TextList names;
    TextList ids;
    LoadFriends(connection_, names, ids);
    EXPECT_GE(ids.size(), 100u);

    const Json log = Log();
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[0]["query"], "section=audio&c[q]=night%20train&c[section]=audio&offset=000");
    EXPECT_EQ(log[1]["query"], "section=audio&c[q]=rock%20&%20roll&c[section]=audio&offset=-100");
    EXPECT_EQ(log[2]["query"], "section=audio&c[q]=&c[section]=audio&offset=1200");
    EXPECT_EQ(log[3]["query"], "gid=4007");
    EXPECT_EQ(log[4]["query"], "id=1200");
    EXPECT_EQ(log[5]["path"], "/friends.php");
}

TEST_F(SiteConnectionTest, AFailedFetchLeavesTheListsAsTheOperationSays)
{
    TLogin login(connection_);
    ASSERT_TRUE(SignIn(login, "demo@brelisko.test", "demo"));
    AudioList owner;
    LoadOwnerAudio(connection_, owner, kGroupAudioPage, "4007");
    const std::size_t before = owner.TrackCount();

    SiteConnection broken({.MainHost = "127.0.0.1:1", .LoginHost = "127.0.0.1:1", .AudioStorageDomain = "x"});
    broken.Renew();
    // The owner's list is left alone when the fetch fails, so a caller can go on showing it. A
    // search behaves the other way: its results are already cleared when the error arrives, and
    // only the query is kept.
    EXPECT_THROW(LoadOwnerAudio(broken, owner, kGroupAudioPage, "4007"), NetworkError);
    EXPECT_EQ(owner.TrackCount(), before) << "the previous page's rows stay";

    TAudioOperation search(broken);
    search.Query = "q";
    // Put there by hand, so that an empty list afterwards proves it was cleared.
    search.Urls = {"old"};
    EXPECT_THROW(search.Search(0), NetworkError);
    EXPECT_TRUE(search.Urls.empty());
    EXPECT_EQ(search.Query, "q");
}

TEST_F(SiteConnectionTest, TheRunnerCarriesOutEachWholeRequestAndPassesOnItsErrors)
{
    TLogin login(connection_);
    ASSERT_TRUE(SignIn(login, "demo@brelisko.test", "demo"));
    int runs = 0;
    // As the program's runner does: the request on a thread of its own, its
    // error carried back.
    connection_.SetRequestRunner([&runs](const SiteRequest& request) {
        ++runs;
        std::exception_ptr error;
        // An exception that leaves a thread's function ends the program, so it is caught inside,
        // stored and thrown again on the calling thread. Joining first keeps the captured locals
        // alive for as long as the thread uses them.
        std::thread([&request, &error] {
            try {
                request({});
            } catch (...) {
                error = std::current_exception();
            }
        }).join();
        if (error)
            std::rethrow_exception(error);
    });

    TextList names;
    TextList ids;
    LoadGroups(connection_, names, ids);
    EXPECT_EQ(runs, 1) << "the client of the last sign-in takes the runner too";
    EXPECT_GE(names.size(), 50u);

    ASSERT_TRUE(SignIn(login, "demo@brelisko.test", "demo"));
    // One run for the groups page and three for the sign-in, although the sign-in made four HTTP
    // requests.
    EXPECT_EQ(runs, 4) << "a new client gets it; one run per post, its redirect included";

    try {
        // Uses the client of the last sign-in without renewing it. HttpError has to arrive with
        // its own type and text after crossing the thread.
        connection_.Client().Get(Site().MainUrl("/fault/status=500/groups.php"));
        ADD_FAILURE() << "no error";
    } catch (const HttpError& error) {
        EXPECT_STREQ(error.what(), "HTTP/1.1 500 Internal Server Error");
    }
    EXPECT_EQ(runs, 5);
}

// A port whose one place in the listen queue is taken and never accepted:
// a connect to it gets no answer at all.
class UnansweredPort {
public:
    // The address starts with port 0, which lets the system choose a free one. getsockname then
    // writes the chosen port into the same address, and the filler connects to it to take the
    // place in the queue. The conditions run from left to right and each needs the one before.
    UnansweredPort()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* any = reinterpret_cast<sockaddr*>(&address);
        if (::bind(listener_, any, length) != 0 || ::listen(listener_, 0) != 0
            || ::getsockname(listener_, any, &length) != 0 || ::connect(filler_, any, length) != 0)
            throw std::runtime_error("cannot fill a listen queue");
        port_ = ntohs(address.sin_port);
    }
    ~UnansweredPort()
    {
        ::close(filler_);
        ::close(listener_);
    }
    // A copy would close the same two descriptors a second time.
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    int Port() const { return port_; }

private:
    int listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int port_ = 0;
};

// Shares one server among its tests, started before the first and stopped after the last. It is
// told to leave /groups.php without an answer, which is why these tests don't use the other
// fixture's site.
class SiteLimitsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        site_ = std::make_unique<testing::DemoSiteServer>(
            std::vector<std::string>{"--stall-page", "/groups.php"});
    }
    static void TearDownTestSuite() { site_.reset(); }

    static std::unique_ptr<testing::DemoSiteServer> site_;
};

std::unique_ptr<testing::DemoSiteServer> SiteLimitsTest::site_;

TEST_F(SiteLimitsTest, AConnectOrAStallPastItsLimitFailsAndASlowAnswerThatMovesDoesNot)
{
    // Has to outlive the loop, since its destructor closes the sockets that keep the port silent.
    const UnansweredPort unanswered;
    struct Case {
        std::string what;
        std::string url;
        std::chrono::seconds connect;
        std::chrono::seconds stall;
        bool fails;
    };
    // Each failing case has one limit of a second and a much longer other one, so the time taken
    // shows which limit fired. The two that must succeed outlast a limit that doesn't apply: the
    // connect limit ends once connected, and the stall limit starts again whenever data arrives.
    const Case cases[] = {
        {"a connect without an answer", "http://127.0.0.1:" + std::to_string(unanswered.Port()) + "/", 1s,
            60s, true},
        {"a page that is never answered", site_->MainUrl("/groups.php"), 30s, 1s, true},
        {"a page answered after the stall limit", site_->MainUrl("/fault/delay=4000/index.php"), 30s, 1s,
            true},
        {"an answer that takes longer than the connect limit", site_->MainUrl("/fault/delay=2000/index.php"),
            1s, 10s, false},
        {"a transfer longer than the stall limit that keeps moving",
            site_->StorageUrl(1, "/fault/rate=2000/bytes/6000.bin"), 1s, 1s, false},
    };
    // A limit fires no sooner than it says, and within a few seconds of it
    // even on a busy machine: one ten times too long does not pass.
    const auto early = 100ms;
    // With a limit of one second the failure has to come between 0.9 and 5 seconds.
    const auto late = 4s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SiteConnection connection({.MainHost = site_->Domain(),
            .LoginHost = "login." + site_->Domain(),
            .AudioStorageDomain = site_->Domain(),
            .ConnectTimeout = c.connect,
            .StallTimeout = c.stall});
        SiteClient& client = connection.Renew();
        const auto started = std::chrono::steady_clock::now();
        if (c.fails) {
            EXPECT_THROW(client.Get(c.url), NetworkError);
            const auto took = std::chrono::steady_clock::now() - started;
            // The shorter limit is the one the case is about: min(1, 60) for the connect, min(30,
            // 1) for the stalls.
            const auto limit = std::min(c.connect, c.stall);
            EXPECT_GT(took, limit - early) << "took " << std::chrono::duration<double>(took).count() << " s";
            EXPECT_LT(took, limit + late) << "took " << std::chrono::duration<double>(took).count() << " s";
        } else {
            EXPECT_FALSE(client.Get(c.url).empty());
        }
    }
}

// The whole request's limit ends an answer that keeps moving but never
// ends; the page limit ends one that is too large; both with a text that
// says so.
TEST_F(SiteLimitsTest, AWholeRequestAndAPageHaveLimitsOfTheirOwn)
{
    struct Case {
        std::string what;
        std::string url;
        SiteSettings settings;
        std::string error;
    };
    SiteSettings slow{.MainHost = site_->Domain(), .RequestTimeout = 2s};
    SiteSettings small{.MainHost = site_->Domain(), .MaxPageMiB = 1};
    // The second body has 1,200,000 bytes against a limit of 1,048,576.
    const Case cases[] = {
        {"an answer that trickles past the whole request's limit",
            site_->StorageUrl(1, "/fault/rate=2000/bytes/30000.bin"), slow,
            "The site did not answer within 2 seconds"},
        {"a page larger than the limit", site_->StorageUrl(1, "/bytes/1200000.bin"), small,
            "The site's page is larger than 1 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SiteConnection connection(c.settings);
        SiteClient& client = connection.Renew();
        const auto started = std::chrono::steady_clock::now();
        try {
            client.Get(c.url);
            ADD_FAILURE() << "no error";
        } catch (const NetworkError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
        // A loose bound for both cases. It only shows that the request was cut off and didn't run
        // on; the message above tells which limit ended it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s + 15s);
    }
    // Just within both.
    SiteConnection connection({.MainHost = site_->Domain(), .RequestTimeout = 5s, .MaxPageMiB = 1});
    // Exactly 1,048,576 bytes, so a page as large as the limit is still accepted.
    EXPECT_EQ(connection.Renew().Get(site_->StorageUrl(1, "/bytes/1048576.bin")).size(), 1048576u);
}

// A runner that asks the request to stop: a page that is never answered,
// one that trickles, and one still being connected to end soon after, with
// RequestCancelled.
TEST_F(SiteLimitsTest, ARequestEndsSoonAfterItsRunnerAsksItToStop)
{
    const UnansweredPort unanswered;
    const std::string urls[] = {
        site_->MainUrl("/groups.php"),
        site_->StorageUrl(1, "/fault/rate=2/bytes/1000.bin"),
        "http://127.0.0.1:" + std::to_string(unanswered.Port()) + "/",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        SiteConnection connection({.MainHost = site_->Domain()});
        // Runs the request on a worker thread with a stop token while this thread plays the part
        // of the one who cancels. The error goes back through an exception_ptr, so Get throws to
        // its caller as if it had run there.
        connection.SetRequestRunner([](const SiteRequest& request) {
            std::stop_source stop;
            std::exception_ptr error;
            std::thread worker([&] {
                try {
                    request(stop.get_token());
                } catch (...) {
                    error = std::current_exception();
                }
            });
            // Gives the request time to get under way, so the stop meets it while it connects,
            // waits or receives.
            std::this_thread::sleep_for(300ms);
            stop.request_stop();
            // Comes before error is read: the join guarantees that the worker has finished writing
            // it.
            worker.join();
            if (error)
                std::rethrow_exception(error);
        });
        SiteClient& client = connection.Renew();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(client.Get(url), RequestCancelled);
        // 300 ms before the stop is asked for and at most 1,500 ms for the request to notice it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 300ms + 1500ms);
    }
}

} // namespace
} // namespace brelisko
