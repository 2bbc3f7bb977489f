// SPDX-License-Identifier: GPL-3.0-or-later

// Each fault switch of the demo site, asked for in the URL, acts as named;
// so do the start-up switches that slow its pages down; and the request log
// gives back what was sent.

#include "Catalogue.h"
#include "DemoSiteServer.h"
#include "TestHttp.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace brelisko::testing {
namespace {

// Requests the demo site's URLs with a fault switch in the path and checks what comes back:
// status, headers, body bytes, transfer error or time taken. The fixture fetches one catalogue
// track without faults first, and most storage checks compare a slice of that copy with the faulty
// answer. The site remembers requests between calls (a switch used once, the log, the byte count),
// so the order of requests inside a test matters. The DemoSiteSlowPages tests leave the fixture
// aside and start servers of their own, because their switches are given at start-up.
class DemoSiteFaults : public DemoSiteTest {
protected:
    // Asserts the size before a test runs: the tests take slices at offsets up to 10000, and
    // substr throws when its start lies past the end.
    void SetUp() override
    {
        track_ = &demosite::DemoCatalogue().tracks[0];
        path_ = "/u" + std::to_string(track_->userId) + "/audio/" + track_->file + ".mp3";
        whole_ = Http({.url = Storage(path_)}).body;
        ASSERT_GT(whole_.size(), 20000u);
    }

    // The track names its own storage host by number, so the path must go to that host.
    std::string Storage(const std::string& path) const { return Site().StorageUrl(track_->server, path); }
    // Switches form one path segment, separated by commas; path_ brings its own leading slash.
    // "status=503,once" gives /fault/status=503,once/u.../audio/....mp3.
    std::string Faulty(const std::string& switches) const { return Storage("/fault/" + switches + path_); }

    // Borrowed from the catalogue; the fixture does not own it.
    const demosite::Track* track_ = nullptr;
    std::string path_;
    std::string whole_;
};

// Uses the steady clock, so a change of the system time during the work cannot bend the result.
// Expectations inside the work still report to the running test.
double SecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The switches that shape one answer: its status, its body and a header.
TEST_F(DemoSiteFaults, EachSwitchShapesTheAnswerAsNamed)
{
    // An absent body means "do not check", while an empty string demands an empty body, as the
    // HEAD row does. An absent headerValue is stricter: once a header is named, it must be missing
    // from the answer.
    struct Case {
        std::string what;
        std::string url;
        std::string range; // the Range header's value; empty: none
        long status;
        std::optional<std::string> body; // none: any
        std::string header; // empty: none checked
        std::optional<std::string> headerValue; // none: the header is absent
        std::string method = "GET";
    };
    const std::string size = std::to_string(whole_.size());
    // In the rangeshift row, bytes 10-19 are asked for and a shift of 5 gives 15-24: ten bytes
    // from offset 15. Content-Range admits the shift, so a client can notice it by comparing that
    // header with its request.
    const Case cases[] = {
        {"norange answers the whole file", Faulty("norange"), "bytes=0-9", 200, whole_, "content-range",
            std::nullopt},
        {"rangeshift answers other bytes than asked", Faulty("rangeshift=5"), "bytes=10-19", 206,
            whole_.substr(15, 10), "content-range", "bytes 15-24/" + size},
        {"nolength streams the file without its length", Faulty("nolength"), "", 200, whole_,
            "content-length", std::nullopt},
        {"status on a storage host", Faulty("status=404"), "", 404, std::nullopt, "", {}},
        {"status on a page", Site().MainUrl("/fault/status=500/groups.php"), "", 500, std::nullopt, "", {}},
        // An expired link: only the ranged requests are refused.
        {"rangestatus on a ranged request", Faulty("rangestatus=410"), "bytes=0-9", 410, std::nullopt, "",
            {}},
        {"rangestatus on a whole request", Faulty("rangestatus=410"), "", 200, whole_, "", {}},
        {"an unknown switch", Faulty("explode"), "", 400, std::nullopt, "", {}},
        {"no switch, HEAD: the headers alone", Storage(path_), "", 200, "", "content-length", size, "HEAD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> headers;
        // An empty range sends no Range header at all, which is what separates the two rangestatus
        // rows.
        if (!c.range.empty())
            headers.push_back("Range: " + c.range);
        const HttpAnswer answer = Http({.url = c.url, .method = c.method, .headers = headers});
        EXPECT_EQ(answer.status, c.status);
        // Compared as a plain truth value, so a mismatch prints the size and not a whole binary
        // file.
        if (c.body) {
            EXPECT_TRUE(answer.body == *c.body) << answer.body.size() << " bytes";
        }
        if (!c.header.empty()) {
            EXPECT_EQ(answer.HasHeader(c.header), c.headerValue.has_value());
            if (c.headerValue) {
                EXPECT_EQ(answer.Header(c.header), *c.headerValue);
            }
        }
    }
}

TEST_F(DemoSiteFaults, CutClosesTheConnectionAfterKBytesEveryTimeOrOnce)
{
    // Without "once" the cut must come back for a second request to the same URL.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const HttpAnswer cut = Http({.url = Faulty("cut=5000")});
        EXPECT_EQ(cut.body, whole_.substr(0, 5000)) << "attempt " << attempt;
        EXPECT_FALSE(cut.error.empty()) << "the transfer must end broken";
    }
    // The cut counts bytes sent, not file offsets: from offset 1000, 3000 bytes arrive, up to byte
    // 3999. The second request must use the identical URL to show that the cut has been spent.
    const std::string once = Faulty("cut=3000,once");
    const HttpAnswer first = Http({.url = once, .headers = {"Range: bytes=1000-"}});
    EXPECT_EQ(first.body, whole_.substr(1000, 3000));
    EXPECT_FALSE(first.error.empty());
    const HttpAnswer second = Http({.url = once, .headers = {"Range: bytes=1000-"}});
    EXPECT_EQ(second.body, whole_.substr(1000));
    EXPECT_TRUE(second.error.empty()) << second.error;

    // Then refused for a while, whatever range is asked.
    const std::string blip = Faulty("cut=3000,once,outage=700");
    // This first request is cut and starts the 700 ms outage. The next must arrive within that
    // time to meet the 503, so nothing slow may be put between them.
    EXPECT_EQ(Http({.url = blip}).body, whole_.substr(0, 3000));
    EXPECT_EQ(Http({.url = blip, .headers = {"Range: bytes=3000-"}}).status, 503);
    // Outlasts the 700 ms outage by 100 ms; the request after it resumes at byte 3000, where the
    // cut fell.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(Http({.url = blip, .headers = {"Range: bytes=3000-"}}).body, whole_.substr(3000));
}

TEST_F(DemoSiteFaults, RedirectLeadsThroughOtherStorageHosts)
{
    for (const int hops : {1, 3}) {
        const HttpAnswer first = Http({.url = Faulty("redirect=" + std::to_string(hops))});
        EXPECT_EQ(first.status, 302);
        // Each hop moves to the next storage host number, so the first Location already points one
        // past the track's own host.
        EXPECT_TRUE(first.Header("location").starts_with(Site().StorageUrl(track_->server + 1, "/")))
            << first.Header("location");

        // The range has to survive every hop to give a 206 at the end. With three hops from host n
        // the final URL is on host n+3 and has lost its fault prefix.
        const HttpAnswer followed = Http({.url = Faulty("redirect=" + std::to_string(hops)),
            .headers = {"Range: bytes=10-19"},
            .followRedirects = true});
        EXPECT_EQ(followed.redirects, hops);
        EXPECT_EQ(followed.status, 206);
        EXPECT_EQ(followed.body, whole_.substr(10, 10));
        EXPECT_EQ(followed.effectiveUrl, Site().StorageUrl(track_->server + hops, path_));
    }
}

TEST_F(DemoSiteFaults, AStatusOnceAnswersThatStatusTheFirstTimeOnly)
{
    // Both requests share one URL, since the second is expected to find the switch used up.
    const std::string once = Faulty("status=503,once");
    EXPECT_EQ(Http({.url = once}).status, 503);
    EXPECT_EQ(Http({.url = once}).body, whole_);
}

TEST_F(DemoSiteFaults, TheSiteCountsTheBodyBytesItSent)
{
    // Reading the counter is itself a request with a body, yet the totals below hold only because
    // that body is not counted.
    const auto sent = [&] { return std::stoull(Http({.url = Site().MainUrl("/__sent")}).body); };
    // SetUp has already downloaded the whole track; clearing the log also sets the byte count back
    // to zero.
    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    EXPECT_EQ(sent(), 0u);
    Http({.url = Storage(path_), .headers = {"Range: bytes=0-999"}});
    Http({.url = Faulty("cut=3000")});
    // The range adds 1000 bytes (0 to 999, both ends included) and the cut transfer adds the 3000
    // that were sent, not the length of the file.
    EXPECT_EQ(sent(), 1000u + 3000u);
    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    EXPECT_EQ(sent(), 0u);
}

TEST_F(DemoSiteFaults, RateAndDelaySlowTheAnswerDown)
{
    // Lower bounds only: a busy machine may be slower still, never faster.
    EXPECT_GE(SecondsOf([&] {
        // 10000 bytes at 20000 bytes a second take about 0.5 s; the 0.45 bound leaves some room
        // for how the sending is paced.
        const HttpAnswer slow = Http({.url = Faulty("rate=20000"), .headers = {"Range: bytes=0-9999"}});
        EXPECT_EQ(slow.body, whole_.substr(0, 10000));
    }),
        0.45);
    EXPECT_GE(SecondsOf([&] { EXPECT_EQ(Http({.url = Faulty("delay=400")}).status, 200); }), 0.4);
}

TEST_F(DemoSiteFaults, SitePagesRedirectLoopAndMoveWithA200)
{
    // On the main site the hops stay on the same host and end at the plain page, unlike those of
    // the storage hosts.
    const HttpAnswer chain
        = Http({.url = Site().MainUrl("/fault/redirect=3/index.php"), .followRedirects = true});
    EXPECT_EQ(chain.redirects, 3);
    EXPECT_EQ(chain.status, 200);
    EXPECT_EQ(chain.effectiveUrl, Site().MainUrl("/index.php"));

    // The Location repeats the full URL, query included. Redirects are not followed here, as
    // following them would lead back to the same place.
    const std::string loop = Site().MainUrl("/fault/loop/login.php?a=1");
    const HttpAnswer looping = Http({.url = loop, .method = "POST", .body = "x=1"});
    EXPECT_EQ(looping.status, 302);
    EXPECT_EQ(looping.Header("location"), loop);

    // A Location header beside a 200 is no redirect in HTTP, so the header has to be read from the
    // answer itself.
    const HttpAnswer moved = Http({.url = Site().MainUrl("/fault/location200/index.php")});
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(moved.Header("location"), Site().MainUrl("/index.php"));
}

TEST_F(DemoSiteFaults, ForeignCookiesNameOtherDomains)
{
    const HttpAnswer answer = Http({.url = Site().MainUrl("/fault/foreigncookie/index.php")});
    const std::vector<std::string> cookies = answer.Headers("set-cookie");
    // Stops the test before the two indexed reads below if a cookie is missing.
    ASSERT_EQ(cookies.size(), 2u);
    EXPECT_NE(cookies[0].find("domain=.example.test"), std::string::npos);
    // This domain begins with "localhost" but belongs to example.test, so it catches a client that
    // compares the start of a domain where the end decides.
    EXPECT_NE(cookies[1].find("domain=localhost.example.test"), std::string::npos);
}

TEST_F(DemoSiteFaults, LargeFilesAreServedWithRangesAndUnderTheRateLimit)
{
    const std::string url = Site().StorageUrl(7, "/big/1m.bin");
    const HttpAnswer whole = Http({.url = url});
    ASSERT_EQ(whole.status, 200);
    // 1m means 1048576 bytes; the open range below starts at 524288, exactly half, and so returns
    // the second half.
    ASSERT_EQ(whole.body.size(), 1u << 20);
    const HttpAnswer part = Http({.url = url, .headers = {"Range: bytes=524288-"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, whole.body.substr(524288));
    const HttpAnswer limited = Http(
        {.url = Site().StorageUrl(7, "/fault/rate=100000/big/1m.bin"), .headers = {"Range: bytes=0-49999"}});
    EXPECT_EQ(limited.body, whole.body.substr(0, 50000));
    // A size of zero is refused as not found; it does not give an empty file.
    EXPECT_EQ(Http({.url = Site().StorageUrl(7, "/big/0m.bin")}).status, 404);
}

TEST_F(DemoSiteFaults, TheLogGivesBackEveryRequestInOrder)
{
    // Drops the download made by SetUp, which would otherwise be the first entry and shift the
    // indexes below.
    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    Http({.url = Site().MainUrl("/login.php?from=test"),
        .method = "POST",
        .body = "email=a%40b&pass=&",
        .headers
        = {"Content-Type: application/x-www-form-urlencoded", "Referer: http://localhost/login.php"}});
    Http({.url = Site().LoginUrl("/?act=login")});
    // The fetch of the log does not appear in the log it returns: two requests were sent, and two
    // entries are expected.
    const auto log = nlohmann::json::parse(Http({.url = Site().MainUrl("/__log")}).body);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["method"], "POST");
    EXPECT_EQ(log[0]["host"], Site().Domain());
    EXPECT_EQ(log[0]["path"], "/login.php");
    EXPECT_EQ(log[0]["query"], "from=test");
    // The body is kept as sent: %40 stays encoded, and the empty pass and the trailing & remain.
    EXPECT_EQ(log[0]["body"], "email=a%40b&pass=&");
    // Headers are logged as name and value pairs in an array, so the pair is searched for; its
    // position depends on what else the client sends.
    EXPECT_NE(std::find(log[0]["headers"].begin(), log[0]["headers"].end(),
                  nlohmann::json::array({"Referer", "http://localhost/login.php"})),
        log[0]["headers"].end());
    EXPECT_EQ(log[1]["host"], "login." + Site().Domain());
    EXPECT_EQ(log[1]["query"], "act=login");
}

TEST(DemoSiteSlowPages, DelayedAndStalledPathsHoldTheirAnswersUntilTheSiteStops)
{
    // Held by pointer so that the site can be stopped in the middle of the test.
    auto site = std::make_unique<DemoSiteServer>(
        std::vector<std::string>{"--delay-page", "/gsearch.php=600", "--stall-page", "/groups.php"});
    // The program's own URLs: no fault prefix needed, though one may come too.
    EXPECT_GE(SecondsOf([&] {
        EXPECT_EQ(Http({.url = site->MainUrl("/gsearch.php?section=audio&c[q]=a&offset=000")}).status, 200);
    }),
        0.6);
    // The delay goes by the path behind the fault prefix, so /fault/status=500/gsearch.php waits
    // its 600 ms too before failing.
    EXPECT_GE(SecondsOf([&] {
        EXPECT_EQ(Http({.url = site->MainUrl("/fault/status=500/gsearch.php")}).status, 500);
    }),
        0.6);

    // The site never answers this path, so the client's own 1.5 s limit ends the request.
    const HttpAnswer stalled = Http({.url = site->MainUrl("/groups.php"), .timeoutMs = 1500});
    EXPECT_EQ(stalled.status, 0) << "no answer at all";
    EXPECT_NE(stalled.error, "");
    const auto log = nlohmann::json::parse(Http({.url = site->MainUrl("/__log")}).body);
    // Two delayed requests and the stalled one make three: an entry is written when a request is
    // taken, not when it is answered.
    ASSERT_EQ(log.size(), 3u) << "the stalled request was taken";
    EXPECT_EQ(log[2]["path"], "/groups.php");

    // A request still held when the site stops ends with it, long before its
    // own time limit.
    HttpAnswer held;
    // The thread writes to held, so held may be read only after the join below.
    std::thread client([&] { held = Http({.url = site->MainUrl("/groups.php"), .timeoutMs = 60000}); });
    // Waits for the fourth log entry, for at least 200 times 50 ms if it does not come, so that
    // the site is stopped while it holds the request and not before the request arrives.
    for (int wait = 0;
         wait < 200 && nlohmann::json::parse(Http({.url = site->MainUrl("/__log")}).body).size() < 4; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The site must stop before the join: joined first, the thread would wait for its 60 s limit.
    // The bound of 30 s tells the two endings apart.
    EXPECT_LT(SecondsOf([&] {
        site.reset();
        client.join();
    }),
        30);
    // The missing first letter lets the search match both "Timed out" and "timed out".
    EXPECT_EQ(held.error.find("imed out"), std::string::npos) << held.error;
}

TEST(DemoSiteSlowPages, ATrickledPathAnswersAtOnceAndThenAByteEveryHalfSecond)
{
    DemoSiteServer site({"--trickle-page", "/index.php"});
    // The root path gives the same page without the trickle, which makes it the reference for the
    // partial body.
    const std::string whole = Http({.url = site.MainUrl("/")}).body;
    ASSERT_GT(whole.size(), 10u);
    // At one byte each half second, 1.8 s has room for bytes at 0.5, 1.0 and 1.5 s, and for one
    // more if the first goes out at once; hence two to four.
    const HttpAnswer trickled = Http({.url = site.MainUrl("/index.php"), .timeoutMs = 1800});
    EXPECT_EQ(trickled.status, 200) << "the headers come at once";
    EXPECT_FALSE(trickled.error.empty()) << "the body is far from done";
    EXPECT_GE(trickled.body.size(), 2u);
    EXPECT_LE(trickled.body.size(), 4u);
    EXPECT_EQ(trickled.body, whole.substr(0, trickled.body.size()));
}

TEST(DemoSiteSlowPages, TheStorageRateSlowsTheStorageHostsAnswers)
{
    DemoSiteServer site({"--storage-rate", "20000"});
    const demosite::Track& track = demosite::DemoCatalogue().tracks[0];
    const std::string path = "/u" + std::to_string(track.userId) + "/audio/" + track.file + ".mp3";
    // A lower bound only, as for the rate fault.
    EXPECT_GE(SecondsOf([&] {
        // No fault prefix here: the start-up switch alone makes 10000 bytes take about half a
        // second.
        const HttpAnswer slow
            = Http({.url = site.StorageUrl(track.server, path), .headers = {"Range: bytes=0-9999"}});
        EXPECT_EQ(slow.body.size(), 10000u);
    }),
        0.45);
    EXPECT_EQ(Http({.url = site.MainUrl("/login.php")}).status, 200);
}

TEST(DemoSiteSlowPages, AMalformedSwitchStopsTheSiteFromStarting)
{
    // The rows cover a path without its leading slash, a delay that is no number, a delay left
    // out, a switch without its value and a rate that is no number.
    const std::vector<std::vector<std::string>> switches = {
        {"--delay-page", "gsearch.php=100"},
        {"--delay-page", "/gsearch.php=soon"},
        {"--delay-page", "/gsearch.php"},
        {"--stall-page", "groups.php"},
        {"--stall-page"},
        {"--storage-rate", "fast"},
    };
    for (const std::vector<std::string>& line : switches) {
        // One row has no second element, so line[1] is read only after the size check.
        SCOPED_TRACE(line.front() + (line.size() > 1 ? " " + line[1] : ""));
        EXPECT_THROW(DemoSiteServer{line}, std::runtime_error);
    }
}

} // namespace
} // namespace brelisko::testing
