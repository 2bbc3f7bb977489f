// SPDX-License-Identifier: GPL-3.0-or-later

// brelisko-probe signing in to the demo site named by a settings file.

#include "DemoSiteServer.h"
#include "TestHttp.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace brelisko {
namespace {

using Json = nlohmann::json;

// Starts the probe program as a child process against the demo site and judges each run by its
// exit status, its standard output parsed as JSON and its standard error. SetUp writes the demo
// site's hosts to a settings file in a temporary folder, and Probe points the child at that
// folder, so the "site" commands sign in to the demo site. The download and play tests start the
// program themselves, with complete storage links, and read one JSON object per output line.
// Within the download test the runs share one target file, so each step depends on what the step
// before left on disk.
class ProbeSite : public testing::DemoSiteTest {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no probe is started
        // without a settings folder.
        ASSERT_TRUE(config_.isValid());
        const std::string folder = config_.path().toStdString() + "/brelisko";
        std::filesystem::create_directories(folder);
        // The stream is a temporary: it is destroyed at the end of this statement, which flushes
        // and closes the file before a test can start the probe.
        std::ofstream(folder + "/settings.ini")
            << "[site]\nMainHost=" << Site().Domain() << "\nLoginHost=login." << Site().Domain()
            << "\nAudioStorageDomain=" << Site().Domain() << "\n";
    }

    struct Run {
        int exitCode = -1;
        std::string out;
        std::string err;
    };

    // Puts "site" in front of the arguments, waits up to 60 seconds and returns the exit code with
    // both output streams as UTF-8 bytes. A timeout is recorded as a failure but doesn't end the
    // test, because an ASSERT macro can't be used in a function that returns a value.
    Run Probe(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Replaces an inherited value, so the result doesn't depend on the settings of the user
        // who runs the tests.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(BRELISKO_PROBE), QStringList{QStringLiteral("site")} + arguments);
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
    }

    QTemporaryDir config_;
    const QString email_ = QStringLiteral("demo@brelisko.test");
    const QString password_ = QStringLiteral("demo");
};

TEST_F(ProbeSite, LoginReportsTheSignInAndItsProgress)
{
    const Run run = Probe({QStringLiteral("login"), email_, password_});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json out = Json::parse(run.out);
    EXPECT_EQ(out["signedIn"], true);
    EXPECT_NE(std::string(out["pageText"]).find("это Вы"), std::string::npos);
    // The sign-in's progress texts, in order, with the hosts of the
    // settings file.
    const std::string main = "http://" + Site().Domain();
    // The array comparison fixes the number of texts as well as their order. The last POST line
    // shows op and redirect as a query, which is the wording of the progress text: the request
    // itself carries them in its body.
    EXPECT_EQ(out["progress"],
        Json::array({"Creating HTTP location...", "POST " + main + "/login.php HTTP/1.1",
            "POST http://login." + Site().Domain() + "/?act=login HTTP/1.1", "Get cookie string...",
            "POST " + main + "/login.php?op=slogin&redirect=1 HTTP/1.1", "Request done..."}));

    // For the login command a refused password is a result, not an error: the exit status stays 0
    // and signedIn tells the outcome. The page commands answer the same refusal with status 2.
    const Run wrong = Probe({QStringLiteral("login"), email_, QStringLiteral("nope")});
    EXPECT_EQ(wrong.exitCode, 0);
    EXPECT_EQ(Json::parse(wrong.out)["signedIn"], false);
}

TEST_F(ProbeSite, PageCommandsPrintTheDemoAccountsLists)
{
    // The exit status isn't looked at here. A run that failed to sign in prints nothing to
    // standard output, and parsing an empty text throws, which fails the test.
    const Json groups = Json::parse(Probe({QStringLiteral("groups"), email_, password_}).out);
    EXPECT_GE(groups["names"].size(), 50u);
    const Json friends = Json::parse(Probe({QStringLiteral("friends"), email_, password_}).out);
    EXPECT_GE(friends["ids"].size(), 100u);
    const Json owner = Json::parse(Probe({QStringLiteral("owner"), email_, password_, QStringLiteral("1"),
                                             QString::fromStdString(groups["ids"][0])})
                                       .out);
    EXPECT_GT(owner["urls"].size(), 0u);
    const Json search = Json::parse(
        Probe({QStringLiteral("search"), email_, password_, QStringLiteral("Кино"), QStringLiteral("0")})
            .out);
    // Fatal on purpose: the next lines read element 0, which an empty array doesn't have.
    ASSERT_GT(search["urls"].size(), 0u);
    EXPECT_EQ(search["performers"][0], "Кино");
    EXPECT_TRUE(std::string(search["urls"][0]).ends_with(".mp3"));

    // --shown: only the rows whose performer contains the query.
    const Json shown = Json::parse(Probe({QStringLiteral("search"), QStringLiteral("--shown"), email_,
                                             password_, QStringLiteral("кИНО"), QStringLiteral("0")})
                                       .out);
    // The query "кИНО" has the opposite case of the expected "Кино", so the match has to ignore
    // case for Cyrillic letters too. The option stands before the e-mail here and after the last
    // argument in the next call; both places are accepted.
    ASSERT_GT(shown["urls"].size(), 0u);
    for (const Json& performer : shown["performers"])
        EXPECT_EQ(performer, "Кино");
    // The query is a song title. The rows are kept by performer alone, so none is left, and the
    // lists are printed empty instead of the run failing.
    const Json titleOnly
        = Json::parse(Probe({QStringLiteral("search"), email_, password_, QStringLiteral("Группа крови"),
                                QStringLiteral("0"), QStringLiteral("--shown")})
                          .out);
    EXPECT_EQ(titleOnly["urls"].size(), 0u);
}

TEST_F(ProbeSite, AFailedSignInStopsThePageCommands)
{
    const Run run = Probe({QStringLiteral("groups"), email_, QStringLiteral("nope")});
    EXPECT_EQ(run.exitCode, 2);
    // The whole of standard error is compared, and standard output must be empty, so a reader of
    // the JSON never gets half a result.
    EXPECT_EQ(run.err, "sign-in failed\n");
    EXPECT_EQ(run.out, "");
}

TEST_F(ProbeSite, DownloadEndsWithTheFinalFiguresAndItsExitStatus)
{
    const QString file = config_.path() + QStringLiteral("/track.bin");
    // The figures printed each second while the last download ran, and
    // its last line, with their names in the order printed.
    std::vector<nlohmann::ordered_json> ticks;
    nlohmann::ordered_json finalLine;
    const auto download = [&](const std::string& path, QStringList extra) {
        QProcess process;
        process.start(QStringLiteral(BRELISKO_PROBE),
            QStringList{QStringLiteral("download"), QString::fromStdString(Site().StorageUrl(5, path)), file}
                + extra);
        EXPECT_TRUE(process.waitForFinished(60000));
        const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
        ticks.clear();
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            ticks.push_back(nlohmann::ordered_json::parse(lines[i].toStdString()));
        finalLine = nlohmann::ordered_json::parse(lines.back().toStdString());
        return std::make_pair(process.exitCode(), Json::parse(lines.back().toStdString()));
    };
    const auto figureNames = [](const nlohmann::ordered_json& line) {
        std::vector<std::string> names;
        for (const auto& [name, value] : line.items())
            names.push_back(name);
        return names;
    };
    const std::vector<std::string> printed = {"status", "contentLength", "received", "speed", "timeLeft"};

    const auto [paused, pausedFigures] = download(
        "/fault/rate=200000/bytes/2000000.bin", {QStringLiteral("--pause-at"), QStringLiteral("100000")});
    EXPECT_EQ(paused, 0);
    EXPECT_EQ(pausedFigures["status"], "paused");
    EXPECT_TRUE(QFile::exists(file + QStringLiteral(".stat")));

    const auto [resumed, resumedFigures]
        = download("/fault/rate=200000/bytes/2000000.bin", {QStringLiteral("--resume")});
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(resumedFigures["status"], "done");
    EXPECT_EQ(resumedFigures["received"], 2000000);
    EXPECT_EQ(resumedFigures["contentLength"], 2000000);
    EXPECT_EQ(figureNames(finalLine), printed);
    // 1.9 MB at 400 KB a second: a line a second, each with the whole
    // size and more received than the line before, none telling the end
    // (the last bytes may be in while the transfer is still closing).
    ASSERT_GE(ticks.size(), 2u);
    std::int64_t before = 100000;
    for (const nlohmann::ordered_json& tick : ticks) {
        SCOPED_TRACE(tick.dump());
        EXPECT_EQ(figureNames(tick), printed);
        EXPECT_EQ(tick["contentLength"], 2000000);
        EXPECT_GT(tick["received"].get<std::int64_t>(), before);
        EXPECT_LE(tick["received"].get<std::int64_t>(), 2000000);
        EXPECT_NE(tick["status"], "done");
        before = tick["received"].get<std::int64_t>();
    }
    EXPECT_GT(ticks.back()["speed"].get<std::int64_t>(), 0);
    const auto served = [&](const std::string& path) {
        QFile bytes(file);
        EXPECT_TRUE(bytes.open(QIODevice::ReadOnly));
        return bytes.readAll().toStdString() == testing::Http({.url = Site().StorageUrl(5, path)}).body;
    };
    EXPECT_TRUE(served("/bytes/2000000.bin"));
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".stat"))) << "gone once done";

    // A state beside a file emptied since it was written describes bytes
    // that are gone: the resume starts afresh.
    download("/fault/rate=500000/bytes/700000.bin", {QStringLiteral("--pause-at"), QStringLiteral("300000")});
    ASSERT_TRUE(QFile::exists(file + QStringLiteral(".stat")));
    QFile(file).resize(0);
    const auto [afresh, afreshFigures]
        = download("/fault/rate=500000/bytes/700000.bin", {QStringLiteral("--resume")});
    EXPECT_EQ(afresh, 0);
    EXPECT_EQ(afreshFigures["status"], "done");
    EXPECT_TRUE(served("/bytes/700000.bin"));

    for (const char* fault : {"nolength", "status=404"}) {
        const auto [failed, failedFigures] = download("/fault/" + std::string(fault) + "/bytes/1000.bin", {});
        EXPECT_EQ(failed, 3) << fault;
        EXPECT_TRUE(std::string(failedFigures["status"]).starts_with("Error")) << fault;
    }

    // Out of time before the first answer.
    const auto [late, lateFigures] = download(
        "/fault/delay=3000/bytes/1000.bin", {QStringLiteral("--max-seconds"), QStringLiteral("1")});
    EXPECT_EQ(late, 4);
    EXPECT_EQ(lateFigures["status"], "played");
}

TEST_F(ProbeSite, PlayFollowsATrackToItsEndAndPrintsTheFreedStreamLast)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // SDL's dummy driver takes the audio without a sound device, so the test also runs on a
    // machine that has none.
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    process.setProcessEnvironment(environment);
    // Twenty seconds is far more than the track lasts, so the run ends because the track does and
    // not because of the limit.
    process.start(QStringLiteral(BRELISKO_PROBE),
        {QStringLiteral("play"), QString::fromStdString(Site().StorageUrl(1, "/files/tone-03s-128k.mp3")),
            QStringLiteral("--seconds"), QStringLiteral("20")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    ASSERT_GE(lines.size(), 10) << "a line every 250 ms of the three seconds";

    // The line before the last holds the final figures of the open stream; the last one is printed
    // once the stream is freed. Three seconds of 16-bit stereo at 44,100 Hz are 3 * 44100 * 4 =
    // 529,200 bytes.
    const Json end = Json::parse(lines[lines.size() - 2].toStdString());
    EXPECT_EQ(end["position"], 529200);
    EXPECT_EQ(end["length"], 529200);
    EXPECT_EQ(end["positionMs"], 3000);
    EXPECT_EQ(end["lengthMs"], 3000);
    EXPECT_EQ(end["downloaded"], end["fileSize"]);
    EXPECT_EQ(end["bitrate"], 131); // 48,900 bytes over 3 s: 130.4 + 0.5

    const Json freed = Json::parse(lines.back().toStdString());
    EXPECT_EQ(freed["position"], freed["length"]);
    EXPECT_EQ(freed["downloaded"], freed["fileSize"]);
    EXPECT_TRUE(freed.contains("firstAudioMs"));
}

// Ten hours of 44.1 kHz stereo: a seek 7.5 hours in asks for byte
// 4,762,800,000 of the decoded audio, past 2^32.
TEST_F(ProbeSite, PlaySeeksPast4GiBOfDecodedAudioOnATenHourTrack)
{
    // The LL suffix makes the product 64-bit. 27,000 * 44,100 = 1,190,700,000 still fits an int,
    // but four times that doesn't.
    constexpr std::int64_t kTarget = 27'000LL * 44100 * 4;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(BRELISKO_PROBE),
        {QStringLiteral("play"),
            QString::fromStdString(Site().StorageUrl(1, "/long/36000/tone-03s-128k.mp3")),
            QStringLiteral("--seconds"), QStringLiteral("3"), QStringLiteral("--seek-bytes"),
            QString::number(kTarget), QStringLiteral("--at-ms"), QStringLiteral("0")});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    const QList<QByteArray> lines = process.readAllStandardOutput().trimmed().split('\n');
    ASSERT_GE(lines.size(), 3);

    // The last figures of the open stream: the seek landed, and the stream
    // played on from there for at most the three seconds.
    const Json last = Json::parse(lines[lines.size() - 2].toStdString());
    // Until the end is decoded the length is the decoder's estimate.
    EXPECT_GT(last["length"].get<std::int64_t>(), std::int64_t{1} << 32);
    // The lower bound allows one second, 176,400 bytes, below the target. A target cut to 32 bits
    // would be 467,832,704, about 2,652 seconds in, and fail here.
    EXPECT_GE(last["position"].get<std::int64_t>(), kTarget - 44100 * 4);
    EXPECT_GE(last["positionMs"].get<std::int64_t>(), 26'999'000);
    // 27,000 seconds plus the three played, with one more second of slack.
    EXPECT_LE(last["positionMs"].get<std::int64_t>(), 27'004'000);
}

} // namespace
} // namespace brelisko
