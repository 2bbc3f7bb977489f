// SPDX-License-Identifier: GPL-3.0-or-later

// brelisko-probe from the outside: its output, its exit status and the text
// of an error.

#include "LocalListener.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the probe once per case and checks what a caller sees: standard output, standard error and
// the exit status. RunProbe starts the child under a fixed locale and collects the results, and
// DataFile names the saved pages that the parse and decode commands read. The cases together set
// out the exit codes: 0 for a result, 1 for an error met while working, 2 for wrong arguments.
struct ProbeRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// The default locale makes the output independent of the machine's own. LC_ALL is the variable to
// set because it outranks LANG and the other LC_ variables.
ProbeRun RunProbe(const QStringList& arguments, const QString& locale = QStringLiteral("C.UTF-8"))
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), locale);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(BRELISKO_PROBE), arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << "probe did not finish";
    ProbeRun run;
    // QProcess has no meaningful exit code after a crash. The value -1 stands for that and equals
    // none of the statuses the tests expect.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

// Joins the name to the data folder without checking that the file exists; the test of a missing
// page relies on this.
QString DataFile(const char* name)
{
    return QStringLiteral(BRELISKO_TEST_DATA "/") + QString::fromLatin1(name);
}

using Json = nlohmann::json;

TEST(ProbeParse, SearchPagePrintsTheFiveListsInUtf8)
{
    const ProbeRun run = RunProbe({QStringLiteral("parse"), QStringLiteral("search"),
        QStringLiteral("--storage-domain"), QStringLiteral("localhost:8080"), DataFile("search_page.html")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Json out = Json::parse(run.out);
    // The lists are parallel: element 0 of each describes the same track. Titles of the search
    // page keep their trailing space, while the same title from an owner page has none.
    EXPECT_EQ(out["performers"], Json({"Blue Owls", "Кино & Друзья"}));
    EXPECT_EQ(out["titles"], Json({"Night Train ", "Группа \"крови\" "}));
    EXPECT_EQ(out["durations"], Json({"3:41", "4:45"}));
    EXPECT_EQ(out["addedBy"], Json({"Mia Dale", "Виктор"}));
    EXPECT_EQ(out["urls"],
        Json({"http://cs321.localhost:8080/u777/audio/c0ffee12.mp3",
            "http://cs88.localhost:8080/u12/audio/b0b0.mp3"}));
    // Looks at the raw text because the parsed object can't show the order: Json sorts its keys,
    // which would put addedBy first.
    EXPECT_EQ(run.out.find("{\"performers\":"), 0u) << "keys keep their order";
}

TEST(ProbeParse, OwnerPageOfAGroupAndOfAUser)
{
    const ProbeRun group = RunProbe({QStringLiteral("parse"), QStringLiteral("owner"), QStringLiteral("1"),
        DataFile("group_audio_page.html")});
    ASSERT_EQ(group.exitCode, 0) << group.err;
    const Json out = Json::parse(group.out);
    EXPECT_EQ(out["performers"], Json({"Blue Owls", "Рок & Ролл"}));
    EXPECT_EQ(out["titles"], Json({"Night Train", "Don't Stop"}));
    EXPECT_EQ(out["addedBy"], Json({"Mia Dale", "Зоя"}));
    EXPECT_EQ(out["urls"][1], "http://cs5.localhost/u1/audio/b.mp3");

    // The same page is read again as kind 2. Its rows are still found, but each one gets "No Data"
    // for who added it.
    const ProbeRun user = RunProbe({QStringLiteral("parse"), QStringLiteral("owner"), QStringLiteral("2"),
        DataFile("group_audio_page.html")});
    ASSERT_EQ(user.exitCode, 0) << user.err;
    EXPECT_EQ(Json::parse(user.out)["addedBy"], Json({"No Data", "No Data"}));
}

TEST(ProbeParse, GroupsAndFriendsPrintNamesAndIds)
{
    const ProbeRun groups
        = RunProbe({QStringLiteral("parse"), QStringLiteral("groups"), DataFile("groups_page.html")});
    ASSERT_EQ(groups.exitCode, 0) << groups.err;
    // Comparing whole objects also rules out extra keys, and it fixes the ids as strings, not
    // numbers.
    EXPECT_EQ(Json::parse(groups.out),
        Json::parse(R"({"names":["Jazz & Blues","Русский рок"],"ids":["4567","89"]})"));

    const ProbeRun friends
        = RunProbe({QStringLiteral("parse"), QStringLiteral("friends"), DataFile("friends_page.html")});
    ASSERT_EQ(friends.exitCode, 0) << friends.err;
    EXPECT_EQ(
        Json::parse(friends.out), Json::parse(R"({"names":["Ann Vale","Борис Грач"],"ids":["101","102"]})"));
}

TEST(ProbeParse, AnErrorOfTheCodeGoesToStderrWithStatusOne)
{
    const ProbeRun run = RunProbe(
        {QStringLiteral("parse"), QStringLiteral("friends"), DataFile("friends_page_bad_count.html")});
    EXPECT_EQ(run.exitCode, 1);
    // The offending text is quoted in UTF-8, and nothing of the page is printed before the error,
    // even though other parts of it might be readable.
    EXPECT_EQ(run.err, "'много' is not a valid integer value\n");
    EXPECT_EQ(run.out, "");

    const ProbeRun missing
        = RunProbe({QStringLiteral("parse"), QStringLiteral("groups"), DataFile("no_such_page.html")});
    EXPECT_EQ(missing.exitCode, 1);
    // Only the file name is looked for, so the rest of the message may change freely.
    EXPECT_NE(missing.err.find("no_such_page.html"), std::string::npos) << missing.err;
}

// The stream engine refuses what is not http or https, so the probe does
// too, before any connection.
TEST(ProbePlay, ALinkThatIsNotHttpIsRefused)
{
    brelisko::testing::LocalListener listener;
    const QString url = QStringLiteral("gopher://127.0.0.1:%1/_SET%20pwned%201%0D%0A").arg(listener.Port());
    const ProbeRun run
        = RunProbe({QStringLiteral("play"), url, QStringLiteral("--seconds"), QStringLiteral("1")});
    EXPECT_EQ(run.exitCode, 1);
    // The message quotes the link in full, and the status is 1, not 2: the arguments have the
    // right form, but the link is unacceptable.
    EXPECT_EQ(run.err, "Not an http or https link: \"" + url.toStdString() + "\"\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(listener.Received(), "");
    EXPECT_FALSE(listener.Connected());
}

TEST(ProbeDecode, WritesTheDecodedBytesRaw)
{
    const ProbeRun run = RunProbe({QStringLiteral("decode"), DataFile("entities.txt")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The output stays in windows-1251 and isn't converted: the four bytes after the first quote
    // are "Кино", one byte a letter, where UTF-8 would need eight. The line end is still CR LF,
    // and no newline is added.
    EXPECT_EQ(run.out, "It's \"\xCA\xE8\xED\xEE\" &amp; \xC0\x97?\r\n");
}

TEST(ProbeFormat, PrintsTheFormattedTextInUtf8)
{
    struct Case {
        QStringList arguments;
        std::string expected;
    };
    // 225,000 ms are 225 seconds, 3:45. The size command takes the total first and prints it last:
    // 1,310,720 / 1,048,576 = 1.25. Speed turns bytes into bits: 1536 * 8 / 1024 = 12.00, and -1
    // gives -8, which stays in the smallest unit.
    const Case cases[] = {
        {{QStringLiteral("duration"), QStringLiteral("225000")}, "03:45\n"},
        {{QStringLiteral("duration"), QStringLiteral("3725000"), QStringLiteral("--hours")}, "01:02:05\n"},
        {{QStringLiteral("size"), QStringLiteral("5242880"), QStringLiteral("1310720")},
            "1.25 MB / 5.00 MB\n"},
        {{QStringLiteral("size"), QStringLiteral("500"), QStringLiteral("200")},
            "200 Byte(s) / 500 Byte(s)\n"},
        {{QStringLiteral("speed"), QStringLiteral("1536")}, "12.00 Кб/с\n"},
        {{QStringLiteral("speed"), QStringLiteral("-1")}, "-8 Б/с\n"},
    };
    for (const Case& c : cases) {
        const ProbeRun run = RunProbe(QStringList{QStringLiteral("format")} + c.arguments);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.expected) << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(ProbeFormat, DecimalSeparatorFollowsTheLocaleAndFallsBackToAPoint)
{
    // An unknown locale must give the same text as the C.UTF-8 case above, decimal point included.
    EXPECT_EQ(RunProbe({QStringLiteral("format"), QStringLiteral("speed"), QStringLiteral("1536")},
                  QStringLiteral("no_such_locale.UTF-8"))
                  .out,
        "12.00 Кб/с\n");
}

TEST(ProbeUsage, WrongArgumentsExitWithStatusTwo)
{
    const QStringList cases[] = {
        {},
        {QStringLiteral("parse")},
        {QStringLiteral("format"), QStringLiteral("duration"), QStringLiteral("abc")},
        {QStringLiteral("format"), QStringLiteral("size"), QStringLiteral("1")},
        {QStringLiteral("decode"), QStringLiteral("a"), QStringLiteral("b")},
        // Figures the command keeps in 32 bits, or adds to a clock, that do
        // not fit are refused, not cut down to others.
        {QStringLiteral("download"), QStringLiteral("--parts"), QStringLiteral("4294967298"),
            QStringLiteral("http://localhost:9/a.mp3"), QStringLiteral("a.mp3")},
        {QStringLiteral("download"), QStringLiteral("--max-seconds"), QStringLiteral("9223372036854775"),
            QStringLiteral("http://localhost:9/a.mp3"), QStringLiteral("a.mp3")},
        {QStringLiteral("download"), QStringLiteral("--max-seconds"), QStringLiteral("2147484"),
            QStringLiteral("http://localhost:9/a.mp3"), QStringLiteral("a.mp3")},
        {QStringLiteral("play"), QStringLiteral("--seconds"), QStringLiteral("9223372036854775807"),
            QStringLiteral("http://localhost:9/a.mp3")},
        {QStringLiteral("play"), QStringLiteral("--volume"), QStringLiteral("4294967346"),
            QStringLiteral("http://localhost:9/a.mp3")},
        {QStringLiteral("parse"), QStringLiteral("owner"), QStringLiteral("4294967297"),
            QStringLiteral("a.html")},
    };
    for (const QStringList& arguments : cases) {
        const ProbeRun run = RunProbe(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_NE(run.err.find("usage:"), std::string::npos);
    }
}

} // namespace
