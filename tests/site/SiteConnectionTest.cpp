// The site connection against the demo site, checked through its request
// log: what each request sends, byte for byte, and how answers are followed.

#include "AudioOperation.h"
#include "AudioPageParser.h"
#include "DemoSiteServer.h"
#include "Login.h"
#include "TestHttp.h"
#include "Windows1251.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace brelisko {
namespace {

using testing::Http;
using Json = nlohmann::json;

class SiteConnectionTest : public testing::DemoSiteTest {
protected:
    void SetUp() override { Http({.url = Site().MainUrl("/__log"), .method = "DELETE"}); }

    SiteSettings Settings() const
    {
        return {.MainHost = Site().Domain(),
            .LoginHost = "login." + Site().Domain(),
            .AudioStorageDomain = Site().Domain()};
    }

    Json Log() const { return Json::parse(Http({.url = Site().MainUrl("/__log")}).body); }

    static std::string Header(const Json& entry, const std::string& name)
    {
        for (const Json& header : entry["headers"]) {
            if (header[0] == name)
                return header[1];
        }
        return "<none>";
    }

    bool SignIn(TLogin& login, const std::string& email, const std::string& password)
    {
        login.Email = email;
        login.Password = password;
        login.Login();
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
    ASSERT_EQ(log.size(), 4u) << log.dump(1); // three posts and the redirect's target
    EXPECT_EQ(log[0]["method"], "POST");
    EXPECT_EQ(log[0]["path"], "/login.php");
    EXPECT_EQ(log[0]["body"], "");
    EXPECT_EQ(log[1]["host"], "login." + Site().Domain());
    EXPECT_EQ(log[1]["query"], "act=login");
    EXPECT_EQ(log[1]["body"], "email=demo%40brelisko%2Etest&pass=demo&expire=&vk=&");
    EXPECT_EQ(log[2]["path"], "/login.php");
    EXPECT_EQ(log[2]["query"], "");
    const std::string third = log[2]["body"];
    EXPECT_TRUE(third.starts_with("op=slogin&s=")) << third;
    EXPECT_TRUE(third.ends_with("&redirect=1&expire=0&to=&")) << third;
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
    EXPECT_EQ(progress,
        (std::vector<std::string>{"Creating HTTP location...", "POST " + main + "/login.php HTTP/1.1",
            "POST http://login." + Site().Domain() + "/?act=login HTTP/1.1", "Get cookie string...",
            "POST " + main + "/login.php?op=slogin&redirect=1 HTTP/1.1", "Request done..."}));
}

TEST_F(SiteConnectionTest, PasswordsAreSentAsTheirCodePageBytes)
{
    TLogin login(connection_);
    EXPECT_TRUE(SignIn(login, "anna@brelisko.test", Utf8ToWindows1251("пароль с пробелом")));
    EXPECT_EQ(Log()[1]["body"],
        "email=anna%40brelisko%2Etest&pass=%EF%E0%F0%EE%EB%FC+%F1+%EF%F0%EE%E1%E5%EB%EE%EC&expire=&vk=&");
}

TEST_F(SiteConnectionTest, AWrongPasswordEndsOnAPageWithoutTheMarker)
{
    TLogin login(connection_);
    EXPECT_FALSE(SignIn(login, "demo@brelisko.test", "wrong"));
    const Json log = Log();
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

    const Json fetch = Log().back();
    EXPECT_EQ(fetch["method"], "GET");
    EXPECT_EQ(fetch["path"], "/groups.php");
    EXPECT_EQ(Header(fetch, "User-Agent"),
        "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.8.1.1) Gecko/20061204 Firefox/2.0.0.1");
    EXPECT_EQ(Header(fetch, "Referer"), "http://" + Site().Domain() + "/login.php");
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
    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    SignIn(login, "demo@brelisko.test", "demo");
    EXPECT_EQ(Header(Log()[0], "Cookie"), "<none>");
}

TEST_F(SiteConnectionTest, RedirectsKeepTheMethodAndTheBody)
{
    SiteClient& client = connection_.Renew();
    const std::string page = client.Post(Site().MainUrl("/fault/redirect=3/index.php"), {"a=1", "b=x y"});
    EXPECT_NE(page.find("<form"), std::string::npos);
    const Json log = Log();
    ASSERT_EQ(log.size(), 4u);
    for (const Json& entry : log) {
        EXPECT_EQ(entry["method"], "POST");
        EXPECT_EQ(entry["body"], "a=1&b=x+y&");
    }
    EXPECT_EQ(log[3]["path"], "/index.php");
}

TEST_F(SiteConnectionTest, ALocationOnA200IsFollowedToo)
{
    SiteClient& client = connection_.Renew();
    client.Get(Site().MainUrl("/fault/location200/index.php?m=1"));
    const Json log = Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1]["path"], "/index.php");
    EXPECT_EQ(log[1]["query"], "m=1");
}

TEST_F(SiteConnectionTest, FifteenRequestsAtMostThenAnEmptyText)
{
    SiteClient& client = connection_.Renew();
    EXPECT_EQ(client.Get(Site().MainUrl("/fault/loop/index.php")), "");
    EXPECT_EQ(Log().size(), 15u);

    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    EXPECT_NE(client.Get(Site().MainUrl("/fault/redirect=14/index.php")), "")
        << "the 15th answer is the page";
    EXPECT_EQ(Log().size(), 15u);
    EXPECT_EQ(client.Get(Site().MainUrl("/fault/redirect=15/index.php")), "");
}

TEST_F(SiteConnectionTest, ErrorsSayTheStatusLineOrTheNetworkFailure)
{
    SiteClient& client = connection_.Renew();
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
    EXPECT_THROW(client.Get("http://127.0.0.1:1/"), NetworkError);
}

TEST_F(SiteConnectionTest, CookiesForOtherDomainsAreNeverStored)
{
    SiteClient& client = connection_.Renew();
    client.Get(Site().MainUrl("/fault/foreigncookie/index.php"));
    client.Get(Site().MainUrl("/index.php"));
    EXPECT_EQ(Header(Log()[1], "Cookie"), "<none>");
    EXPECT_TRUE(client.Cookies().All().empty());
}

TEST_F(SiteConnectionTest, OperationsAskForTheirPages)
{
    TLogin login(connection_);
    ASSERT_TRUE(SignIn(login, "demo@brelisko.test", "demo"));
    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});

    TAudioOperation search(connection_);
    search.Query = "night train";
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
    EXPECT_THROW(LoadOwnerAudio(broken, owner, kGroupAudioPage, "4007"), NetworkError);
    EXPECT_EQ(owner.TrackCount(), before) << "the previous page's rows stay";

    TAudioOperation search(broken);
    search.Query = "q";
    search.Urls = {"old"};
    EXPECT_THROW(search.Search(0), NetworkError);
    EXPECT_TRUE(search.Urls.empty());
    EXPECT_EQ(search.Query, "q");
}

} // namespace
} // namespace brelisko
