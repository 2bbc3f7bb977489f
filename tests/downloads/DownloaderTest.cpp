// The segmented downloader against the demo site: the ranges it asks, the
// file it writes, pause and resume through the state file, and what each
// fault of the server leads to.

#include "DemoSiteServer.h"
#include "IniFile.h"
#include "MultipartHttpDownloader.h"
#include "TestHttp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace brelisko {
namespace {

using testing::Http;
using Json = nlohmann::json;

// Runs the event loop until `done` holds or `ms` pass; whether it held.
bool RunUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void RunFor(int ms)
{
    RunUntil([] { return false; }, ms);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Downloader : public testing::DemoSiteTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.isValid());
        Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    }

    std::string Url(const std::string& path, int server = 5) const { return Site().StorageUrl(server, path); }
    std::string File(const std::string& name) const { return folder_.path().toStdString() + "/" + name; }
    std::string Served(const std::string& path) const { return Http({.url = Url(path)}).body; }

    std::unique_ptr<TMultipartHttpDownloader> Make(
        const std::string& url, const std::string& file, bool keep = false)
    {
        auto downloader = std::make_unique<TMultipartHttpDownloader>();
        downloader->URL = url;
        downloader->PartCount = 2;
        auto stream = std::make_unique<QFile>(QString::fromStdString(file));
        EXPECT_TRUE(stream->open(keep ? QIODevice::ReadWrite : QIODevice::ReadWrite | QIODevice::Truncate));
        downloader->FileStream = std::move(stream);
        downloader->SetStateFileName(file + ".stat");
        return downloader;
    }

    // The Range headers the storage host received, in order.
    std::vector<std::string> Ranges() const
    {
        std::vector<std::string> ranges;
        for (const Json& entry : Json::parse(Http({.url = Site().MainUrl("/__log")}).body)) {
            if (!std::string(entry["host"]).starts_with("cs"))
                continue;
            std::string range = "<none>";
            for (const Json& header : entry["headers"]) {
                if (header[0] == "Range")
                    range = header[1];
            }
            ranges.push_back(
                std::string(entry["host"]).substr(0, std::string(entry["host"]).find('.')) + " " + range);
        }
        return ranges;
    }

    QTemporaryDir folder_;
};

TEST_F(Downloader, SmallFilesSplitIntoTheRangesOfThePart)
{
    struct Case {
        int size;
        std::vector<std::string> ranges;
    };
    const Case cases[] = {
        {10, {"cs5 <none>", "cs5 bytes=0-5", "cs5 bytes=6-10"}},
        {11, {"cs5 <none>", "cs5 bytes=0-5", "cs5 bytes=6-11"}},
        // Shorter than the part count: the second part has nothing to ask.
        {1, {"cs5 <none>", "cs5 bytes=0-0"}},
    };
    for (const Case& c : cases) {
        Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
        const std::string path = "/bytes/" + std::to_string(c.size) + ".bin";
        const std::string file = File("small" + std::to_string(c.size));
        auto downloader = Make(Url(path), file);
        int workEnds = 0;
        downloader->OnWorkEnd = [&workEnds](TMultipartHttpDownloader&) { ++workEnds; };
        downloader->Start();
        EXPECT_EQ(downloader->StatusText, "played");
        ASSERT_TRUE(RunUntil([&] { return downloader->StatusText == "done"; })) << downloader->StatusText;
        EXPECT_EQ(downloader->ReceivedCount, c.size);
        EXPECT_EQ(downloader->ContentLength, c.size);
        EXPECT_EQ(workEnds, 1);
        EXPECT_FALSE(downloader->FileStream) << "released when all parts ended";
        std::vector<std::string> ranges = Ranges();
        std::sort(ranges.begin() + 1, ranges.end()); // the parts run at once
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_EQ(ReadFile(file), Served(path));
    }
}

TEST_F(Downloader, ARedirectToAnotherHostKeepsEachPartsRange)
{
    const std::string file = File("moved");
    auto downloader = Make(Url("/fault/redirect=1/bytes/100000.bin"), file);
    downloader->Start();
    ASSERT_TRUE(RunUntil([&] { return downloader->StatusText == "done"; }));
    std::vector<std::string> ranges = Ranges();
    // The two parts run at once, so their requests may come in either order.
    std::sort(ranges.begin() + 2, ranges.end());
    EXPECT_EQ(ranges,
        (std::vector<std::string>{"cs5 <none>", "cs6 <none>", "cs5 bytes=0-50000", "cs5 bytes=50001-100000",
            "cs6 bytes=0-50000", "cs6 bytes=50001-100000"}));
    EXPECT_EQ(ReadFile(file), Served("/bytes/100000.bin"));
}

TEST_F(Downloader, PauseWritesTheStateAndResumeFinishesTheFile)
{
    const std::string path = "/fault/rate=400000/bytes/2000000.bin";
    const std::string file = File("paused");
    auto first = Make(Url(path), file);
    first->Start();
    ASSERT_TRUE(RunUntil([&] {
        return first->Parts().size() == 2 && first->Parts()[0]->DataCount > 0
            && first->Parts()[1]->DataCount > 0;
    }));
    first->Pause();
    EXPECT_EQ(first->StatusText, "paused");
    ASSERT_TRUE(RunUntil([&] { return first->AllPartsDone(); }));
    const std::int64_t received = first->ReceivedCount;
    RunFor(300);
    EXPECT_EQ(first->ReceivedCount, received) << "no block after the pause";

    const IniFile state = IniFile::Load(file + ".stat");
    EXPECT_EQ(state.Value("GLOBAL", "Url"), Url(path));
    EXPECT_EQ(state.Value("GLOBAL", "ContentLength"), "2000000");
    EXPECT_EQ(state.Value("GLOBAL", "PartCount"), "2");
    EXPECT_EQ(state.Value("PART_0", "StartOffset"), "0");
    EXPECT_EQ(state.Value("PART_0", "EndOffset"), "1000000");
    EXPECT_EQ(state.Value("PART_1", "StartOffset"), "1000001");
    EXPECT_EQ(state.Value("PART_1", "EndOffset"), "2000000");
    EXPECT_EQ(
        std::stoll(*state.Value("PART_0", "DataCount")) + std::stoll(*state.Value("PART_1", "DataCount")),
        received);
    EXPECT_EQ(state.Value("PART_1", "URL"), Url(path));
    first.reset();

    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    auto second = Make("", file, true);
    second->Resume();
    EXPECT_EQ(second->StatusText, "played");
    EXPECT_EQ(second->ReceivedCount, received);
    ASSERT_TRUE(RunUntil([&] { return second->StatusText == "done"; }));
    std::vector<std::string> ranges = Ranges();
    std::sort(ranges.begin(), ranges.end()); // the parts run at once
    std::vector<std::string> expected = {"cs5 bytes=" + *state.Value("PART_0", "DataCount") + "-1000000",
        "cs5 bytes=" + std::to_string(1000001 + std::stoll(*state.Value("PART_1", "DataCount")))
            + "-2000000"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ranges, expected);
    EXPECT_EQ(ReadFile(file), Served("/bytes/2000000.bin"));
}

TEST_F(Downloader, AStateWithACompletePartFetchesOnlyTheOther)
{
    const std::string served = Served("/bytes/1000.bin");
    const std::string file = File("half");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(served.data(), 501); // part 0: bytes 0..500, all of them
        out.write(served.data() + 501, 100);
    }
    IniFile state;
    state.SetValue("GLOBAL", "Url", Url("/bytes/1000.bin"));
    state.SetValue("GLOBAL", "ContentLength", "1000");
    state.SetValue("GLOBAL", "PartCount", "2");
    state.SetValue("PART_0", "StartOffset", "0");
    state.SetValue("PART_0", "EndOffset", "500");
    state.SetValue("PART_0", "DataCount", "501");
    state.SetValue("PART_0", "URL", Url("/bytes/1000.bin"));
    state.SetValue("PART_1", "StartOffset", "501");
    state.SetValue("PART_1", "EndOffset", "1000");
    state.SetValue("PART_1", "DataCount", "100");
    state.SetValue("PART_1", "URL", Url("/bytes/1000.bin", 9));
    // Written with CR LF, as a state file from another system may be.
    std::string text = state.Text();
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
        text.replace(at, 1, "\r\n");
    std::ofstream(file + ".stat", std::ios::binary) << text;

    auto downloader = Make("", file, true);
    downloader->Resume();
    ASSERT_TRUE(RunUntil([&] { return downloader->StatusText == "done"; }));
    EXPECT_EQ(Ranges(), (std::vector<std::string>{"cs5 <none>", "cs9 bytes=601-1000"}))
        << "the first is the test's own";
    EXPECT_EQ(ReadFile(file), served);
}

TEST_F(Downloader, ABrokenConnectionRefetchesThatPartFromItsStart)
{
    const std::string file = File("broken");
    auto downloader = Make(Url("/fault/cut=30000,once/bytes/200000.bin"), file);
    downloader->Start();
    ASSERT_TRUE(RunUntil([&] { return downloader->StatusText == "done"; }));
    EXPECT_EQ(downloader->ReceivedCount, 200000);
    const std::vector<std::string> ranges = Ranges();
    EXPECT_EQ(ReadFile(file), Served("/bytes/200000.bin"));
    EXPECT_EQ(std::count(ranges.begin(), ranges.end(), "cs5 bytes=0-100000"), 2);
    EXPECT_EQ(std::count(ranges.begin(), ranges.end(), "cs5 bytes=100001-200000"), 2);
}

TEST_F(Downloader, AbortStopsEverythingWithoutAState)
{
    const std::string file = File("aborted");
    auto downloader = Make(Url("/fault/rate=200000/bytes/2000000.bin"), file);
    downloader->Start();
    ASSERT_TRUE(RunUntil([&] { return downloader->ReceivedCount > 50000; }));
    downloader->Abort();
    EXPECT_EQ(downloader->StatusText, "aborted");
    ASSERT_TRUE(RunUntil([&] { return downloader->AllPartsDone(); }));
    EXPECT_EQ(downloader->StatusText, "aborted");
    EXPECT_FALSE(std::filesystem::exists(file + ".stat"));
}

TEST_F(Downloader, AProbeWithoutLengthOrWithAn404GoesNoFurther)
{
    const std::string noLength = File("nolength");
    auto unknown = Make(Url("/fault/nolength/bytes/1000.bin"), noLength);
    unknown->Start();
    ASSERT_TRUE(RunUntil([&] { return unknown->StatusText != "played"; }));
    EXPECT_EQ(unknown->StatusText, "Error " + std::to_string(TMyHttpCli::kAbortedError));
    EXPECT_EQ(std::filesystem::file_size(noLength), 0u);

    const std::string missing = File("missing");
    auto notFound = Make(Url("/fault/status=404/bytes/1000.bin"), missing);
    notFound->Start();
    RunFor(500);
    EXPECT_EQ(notFound->StatusText, "played");
    EXPECT_EQ(notFound->ContentLength, 0);
    EXPECT_EQ(std::filesystem::file_size(missing), 0u);
}

TEST_F(Downloader, OtherFaultsStillEndInTheServedFile)
{
    for (const std::string faults : {"delay=200", "rate=300000", "redirect=3"}) {
        const std::string file = File("fault");
        auto downloader = Make(Url("/fault/" + faults + "/bytes/150000.bin"), file);
        downloader->Start();
        ASSERT_TRUE(RunUntil([&] { return downloader->StatusText == "done"; }))
            << faults << ": " << downloader->StatusText;
        EXPECT_EQ(ReadFile(file), Served("/bytes/150000.bin")) << faults;
    }
}

TEST_F(Downloader, AServerThatIgnoresRangesNeverGetsWrittenAndIsNotHammered)
{
    const std::string file = File("norange");
    auto downloader = Make(Url("/fault/norange/bytes/100000.bin"), file);
    downloader->Start();
    RunFor(2500);
    EXPECT_EQ(downloader->StatusText, "played");
    EXPECT_EQ(downloader->ReceivedCount, 0);
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    EXPECT_LT(Ranges().size(), 20u) << "retries wait longer after every failure";
}

TEST_F(Downloader, AnUnusableStateLeavesTheTaskAsItWas)
{
    const std::string file = File("keep");
    std::ofstream(file, std::ios::binary) << "untouched";
    const std::string good = "[GLOBAL]\nUrl=" + Url("/bytes/100.bin") + "\nContentLength=100\nPartCount=2\n";
    const std::string part0
        = "[PART_0]\nStartOffset=0\nEndOffset=50\nDataCount=0\nURL=" + Url("/bytes/100.bin") + "\n";
    const std::string part1
        = "[PART_1]\nStartOffset=51\nEndOffset=100\nDataCount=0\nURL=" + Url("/bytes/100.bin") + "\n";
    const std::pair<const char*, std::string> cases[] = {
        {"no state file", ""},
        {"a part missing", good + part0},
        {"a section suffix that is no number", good + part0 + "[PART_x]\nStartOffset=51\n"},
        {"a huge part count", "[GLOBAL]\nUrl=u\nContentLength=100\nPartCount=999999999\n" + part0 + part1},
        {"a count past the range",
            good + part0 + "[PART_1]\nStartOffset=51\nEndOffset=100\nDataCount=900\nURL=u\n"},
        {"offsets past the resource",
            good + part0 + "[PART_1]\nStartOffset=5000\nEndOffset=9000\nDataCount=0\nURL=u\n"},
        {"no length", "[GLOBAL]\nUrl=u\nContentLength=abc\nPartCount=2\n" + part0 + part1},
    };
    for (const auto& [what, text] : cases) {
        std::filesystem::remove(file + ".stat");
        if (!text.empty())
            std::ofstream(file + ".stat", std::ios::binary) << text;
        auto downloader = Make("", file, true);
        downloader->StatusText = "paused";
        downloader->Resume();
        RunFor(100);
        EXPECT_EQ(downloader->StatusText, "paused") << what;
        EXPECT_TRUE(downloader->Parts().empty()) << what;
        downloader.reset();
        EXPECT_EQ(ReadFile(file), "untouched") << what;
    }
}

TEST_F(Downloader, RefusesWhatItCannotDo)
{
    TMultipartHttpDownloader downloader;
    downloader.PartCount = 1;
    try {
        downloader.Start();
        ADD_FAILURE() << "no error";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "PartCount must be positive");
    }
    downloader.PartCount = 2;
    EXPECT_THROW(downloader.Pause(), std::runtime_error);
    EXPECT_THROW(downloader.Resume(), std::runtime_error);
    downloader.SetStateFileName("task.stat");
    EXPECT_EQ(downloader.StateFileName(), "./task.stat");
    downloader.SetStateFileName("/music/task.stat");
    EXPECT_EQ(downloader.StateFileName(), "/music/task.stat");
}

} // namespace
} // namespace brelisko
