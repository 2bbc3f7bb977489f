// SPDX-License-Identifier: GPL-3.0-or-later

// The segmented downloader against the demo site: the ranges it asks, the
// file it writes, pause and resume through the state file, and what each
// fault of the server leads to.

#include "DemoSiteServer.h"
#include "EventLoop.h"
#include "IniFile.h"
#include "LocalListener.h"
#include "MultipartHttpDownloader.h"
#include "TestHttp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <nlohmann/json.hpp>

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace brelisko {
namespace {

using testing::Http;
using testing::RunFor;
using testing::RunUntil;
using Json = nlohmann::json;

using testing::ReadFile;

// Compares files of random bytes without printing them.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    return ::testing::AssertionFailure()
        << actual.size() << " bytes where " << expected.size() << " are expected, first difference at byte "
        << (differ.first - actual.begin());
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

    // The names in the test's folder.
    std::set<std::string> Folder() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path().toStdString()))
            names.insert(entry.path().filename().string());
        return names;
    }

    QTemporaryDir folder_;
};

// Files of this process may grow to `bytes` at most while it lives; a write
// past that fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old_;
        limited.rlim_cur = std::min(bytes, old_.rlim_max);
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldSignal_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    void (*oldSignal_)(int) = nullptr;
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
        downloader->Pause(); // finds it done again, but it ended once
        EXPECT_EQ(workEnds, 1);
        std::vector<std::string> ranges = Ranges();
        std::sort(ranges.begin() + 1, ranges.end()); // the parts run at once
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_TRUE(SameBytes(ReadFile(file), Served(path)));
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
    EXPECT_TRUE(SameBytes(ReadFile(file), Served("/bytes/100000.bin")));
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
    // The speed of this run is what this run fetched, not what the first one
    // brought in before it.
    ASSERT_TRUE(RunUntil([&] { return second->CurrentSpeed > 0 || second->StatusText == "done"; }));
    EXPECT_LE(second->CurrentSpeed, second->ReceivedCount - received);
    ASSERT_TRUE(RunUntil([&] { return second->StatusText == "done"; }));
    std::vector<std::string> ranges = Ranges();
    std::sort(ranges.begin(), ranges.end()); // the parts run at once
    std::vector<std::string> expected = {"cs5 bytes=" + *state.Value("PART_0", "DataCount") + "-1000000",
        "cs5 bytes=" + std::to_string(1000001 + std::stoll(*state.Value("PART_1", "DataCount")))
            + "-2000000"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ranges, expected);
    EXPECT_TRUE(SameBytes(ReadFile(file), Served("/bytes/2000000.bin")));
}

// Between a pause and its resume the data file may change, or the task ask
// for another URL: the state is used only while it describes the file as it
// is, and otherwise the resume starts afresh. Either way the file ends with
// the served bytes.
TEST_F(Downloader, AStateIsUsedOnlyForTheFileItWasWrittenFor)
{
    const std::string path = "/bytes/700000.bin";
    const std::string paused = Url("/fault/rate=400000" + path);
    const auto emptied = [](const std::string& file) { std::filesystem::resize_file(file, 0); };
    const auto olderProgram = [](const std::string& file) {
        IniFile state = IniFile::Load(file + ".stat");
        for (const char* key : {"FileSize", "FileModified", "FileId"})
            state.RemoveKey("GLOBAL", key);
        state.Save(file + ".stat");
    };
    struct Case {
        const char* what;
        std::function<void(const std::string& file)> between;
        std::string resumeUrl;
        bool continues; // the parts go on from their counts, without a first request
    };
    const Case cases[] = {
        {"nothing changed", [](const std::string&) {}, paused, true},
        {"the file emptied", emptied, paused, false},
        {"the file emptied and filled up again",
            [](const std::string& file) {
                const auto size = std::filesystem::file_size(file);
                std::filesystem::resize_file(file, 0);
                std::filesystem::resize_file(file, size);
            },
            paused, false},
        {"the file replaced by a copy",
            [](const std::string& file) {
                std::filesystem::copy_file(file, file + ".copy");
                std::filesystem::rename(file + ".copy", file);
            },
            paused, false},
        {"a task of another URL", [](const std::string&) {}, Url(path, 6), false},
        {"an older program's state, the file as it was", olderProgram, paused, true},
        {"an older program's state, the file emptied",
            [&](const std::string& file) {
                olderProgram(file);
                emptied(file);
            },
            paused, false},
    };
    for (const Case& c : cases) {
        const std::string file = File("lifecycle");
        std::filesystem::remove(file);
        auto first = Make(paused, file);
        first->Start();
        ASSERT_TRUE(RunUntil([&] {
            return first->Parts().size() == 2 && first->Parts()[0]->DataCount > 0
                && first->Parts()[1]->DataCount > 0;
        })) << c.what;
        first->Pause();
        ASSERT_TRUE(RunUntil([&] { return first->AllPartsDone(); })) << c.what;
        first.reset();
        // Past the file system's clock step, so that a change shows in the
        // modification time.
        QThread::msleep(20);
        c.between(file);

        Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
        auto second = Make(c.resumeUrl, file, true);
        second->Resume();
        ASSERT_TRUE(RunUntil([&] { return second->StatusText == "done"; }))
            << c.what << ": " << second->StatusText;
        EXPECT_TRUE(SameBytes(ReadFile(file), Served(path))) << c.what;
        const std::vector<std::string> ranges = Ranges();
        ASSERT_FALSE(ranges.empty()) << c.what;
        EXPECT_EQ(ranges.front().ends_with("<none>"), !c.continues) << c.what << ": " << ranges.front();
        EXPECT_FALSE(std::filesystem::exists(file + ".stat")) << c.what << ": gone once done";
    }
}

// A write that the file system refuses (here a file-size limit, as a full
// disk would) stops the download with "Error 23"; whatever follows, a
// pause or a resume at once, the bytes that never reached the file are
// counted nowhere and the resume ends with the served file.
TEST_F(Downloader, BytesTheFileRefusedAreNeverCounted)
{
    const std::string path = "/bytes/600000.bin";
    struct Case {
        const char* what;
        QIODevice::OpenMode mode;
        bool pause;
    };
    const Case cases[] = {
        {"buffered, paused", QIODevice::ReadWrite, true},
        {"buffered, resumed", QIODevice::ReadWrite, false},
        {"unbuffered, paused", QIODevice::ReadWrite | QIODevice::Unbuffered, true},
    };
    for (const Case& c : cases) {
        const std::string file = File("limited");
        std::filesystem::remove(file);
        auto downloader = Make(Url("/fault/rate=2000000" + path), file);
        auto stream = std::make_unique<QFile>(QString::fromStdString(file));
        ASSERT_TRUE(stream->open(c.mode));
        downloader->FileStream = std::move(stream);

        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old;
        limited.rlim_cur = 200000; // inside the first part: the second cannot write at all
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        downloader->Start();
        const bool failed = RunUntil([&] { return downloader->StatusText.starts_with("Error"); });
        const bool stopped = RunUntil([&] { return downloader->AllPartsDone(); });
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldSignal);
        ASSERT_TRUE(failed && stopped) << c.what;
        EXPECT_EQ(downloader->StatusText, "Error " + std::to_string(TMultipartHttpDownloader::kWriteError));
        EXPECT_LE(downloader->ReceivedCount, 200000) << c.what;

        if (c.pause) {
            downloader->Pause();
            ASSERT_TRUE(RunUntil([&] { return downloader->AllPartsDone(); })) << c.what;
        }
        auto reopened = std::make_unique<QFile>(QString::fromStdString(file));
        ASSERT_TRUE(reopened->open(QIODevice::ReadWrite));
        downloader->FileStream = std::move(reopened);
        downloader->Resume();
        ASSERT_TRUE(RunUntil([&] { return downloader->StatusText == "done"; }))
            << c.what << ": " << downloader->StatusText;
        EXPECT_TRUE(SameBytes(ReadFile(file), Served(path))) << c.what;
    }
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
    EXPECT_TRUE(SameBytes(ReadFile(file), served));
}

TEST_F(Downloader, ABrokenConnectionRefetchesThatPartFromItsStart)
{
    const std::string file = File("broken");
    auto downloader = Make(Url("/fault/cut=30000,once/bytes/200000.bin"), file);
    downloader->Start();
    ASSERT_TRUE(RunUntil([&] { return downloader->StatusText == "done"; }));
    EXPECT_EQ(downloader->ReceivedCount, 200000);
    const std::vector<std::string> ranges = Ranges();
    EXPECT_TRUE(SameBytes(ReadFile(file), Served("/bytes/200000.bin")));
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

// The first request, which measures the resource, is tried as often as a
// part's, with the same pauses: one refusal does not end the download.
TEST_F(Downloader, AFirstRequestThatFailsIsTriedAgainUntilItGivesUp)
{
    struct Case {
        const char* fault;
        std::string status; // "done", or the error it gives up with
        int probes; // requests without a range
    };
    const Case cases[] = {
        {"status=503,once", "done", 2},
        {"status=503", "Error 503", TMultipartHttpDownloader::kMaxTries},
        {"status=404", "Error 404", TMultipartHttpDownloader::kMaxTries},
        {"nolength", "Error " + std::to_string(TMyHttpCli::kAbortedError),
            TMultipartHttpDownloader::kMaxTries},
    };
    for (const Case& c : cases) {
        Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
        const std::string path = "/fault/" + std::string(c.fault) + "/bytes/1000.bin";
        const std::string file = File("first");
        auto downloader = Make(Url(path), file);
        QElapsedTimer clock;
        clock.start();
        downloader->Start();
        ASSERT_TRUE(RunUntil([&] { return downloader->StatusText != "played"; }, 30000)) << c.fault;
        ASSERT_TRUE(RunUntil([&] { return downloader->AllPartsDone(); })) << c.fault;
        EXPECT_EQ(downloader->StatusText, c.status) << c.fault;
        RunFor(100);
        const std::vector<std::string> ranges = Ranges();
        EXPECT_EQ(std::count(ranges.begin(), ranges.end(), "cs5 <none>"), c.probes) << c.fault;
        if (c.status == "done") {
            EXPECT_TRUE(SameBytes(ReadFile(file), Served("/bytes/1000.bin"))) << c.fault;
            continue;
        }
        // 0.5 + 1 + 2 + 4 seconds between the tries.
        EXPECT_GE(clock.elapsed(), 7000) << c.fault;
        EXPECT_EQ(downloader->ContentLength, 0) << c.fault;
        EXPECT_EQ(std::filesystem::file_size(file), 0u) << c.fault;
        EXPECT_EQ(downloader->StatusText, c.status) << c.fault << ": nothing more happens";
        EXPECT_EQ(Ranges().size(), ranges.size()) << c.fault << ": nothing more is asked";
    }
}

// A pause or an abort while the first request waits to be tried again stops
// it: no request goes out later.
TEST_F(Downloader, APauseOrAbortWhileTheFirstRequestWaitsStopsIt)
{
    for (const bool pause : {true, false}) {
        Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
        const std::string file = File("waiting");
        auto downloader = Make(Url("/fault/status=503/bytes/1000.bin"), file);
        downloader->Start();
        ASSERT_TRUE(RunUntil([&] { return downloader->Parts().front()->FailuresInARow == 1; }));
        if (pause)
            downloader->Pause();
        else
            downloader->Abort();
        EXPECT_TRUE(downloader->AllPartsDone()) << pause;
        EXPECT_EQ(downloader->StatusText, pause ? "paused" : "aborted");
        RunFor(1000);
        EXPECT_EQ(Ranges().size(), 1u) << pause;
    }
}

// A link, or a redirect, to anything but http or https is refused before
// any connection: the task fails with libcurl's "unsupported protocol".
TEST_F(Downloader, OnlyHttpAndHttpsAreFetched)
{
    testing::LocalListener listener;
    const std::string port = std::to_string(listener.Port());
    const std::string urls[] = {
        Url("/fault/gopher=" + port + "/bytes/1000.bin"),
        "gopher://127.0.0.1:" + port + "/_SET%20pwned%201%0D%0A",
        "dict://127.0.0.1:" + port + "/d:pwned",
    };
    for (const std::string& url : urls) {
        const std::string file = File("refused");
        auto downloader = Make(url, file);
        downloader->Start();
        ASSERT_TRUE(RunUntil([&] { return downloader->StatusText != "played"; })) << url;
        EXPECT_EQ(downloader->StatusText, "Error " + std::to_string(CURLE_UNSUPPORTED_PROTOCOL)) << url;
        EXPECT_EQ(std::filesystem::file_size(file), 0u) << url;
    }
    EXPECT_EQ(listener.Received(), "");
    EXPECT_FALSE(listener.Connected());
}

TEST_F(Downloader, OtherFaultsStillEndInTheServedFile)
{
    for (const std::string faults : {"delay=200", "rate=300000", "redirect=3"}) {
        const std::string file = File("fault");
        auto downloader = Make(Url("/fault/" + faults + "/bytes/150000.bin"), file);
        downloader->Start();
        ASSERT_TRUE(RunUntil([&] { return downloader->StatusText == "done"; }))
            << faults << ": " << downloader->StatusText;
        EXPECT_TRUE(SameBytes(ReadFile(file), Served("/bytes/150000.bin"))) << faults;
    }
}

// A host that ignores Range sends the whole file to every part: the first
// such answer is the download, the others stop at once. Counting the bytes
// sent, not only the requests, catches a client that throws the bodies away
// and asks again.
TEST_F(Downloader, AServerThatIgnoresRangesGivesTheWholeFileInOneAnswer)
{
    const std::string file = File("norange");
    std::ofstream(file, std::ios::binary) << std::string(300000, 'x'); // longer than the resource
    auto downloader = Make(Url("/fault/norange,rate=400000/bytes/200000.bin"), file, true);
    downloader->Start();
    ASSERT_TRUE(RunUntil([&] { return downloader->StatusText != "played"; })) << downloader->StatusText;
    EXPECT_EQ(downloader->StatusText, "done");
    EXPECT_EQ(downloader->ReceivedCount, 200000);
    EXPECT_EQ(downloader->Parts().size(), 1u);
    const std::uint64_t sent = std::stoull(Http({.url = Site().MainUrl("/__sent")}).body);
    EXPECT_LT(sent, 2u * 200000u) << "bodies thrown away and asked again";
    EXPECT_LE(Ranges().size(), 4u);
    EXPECT_TRUE(SameBytes(ReadFile(file), Served("/bytes/200000.bin")));
}

// A download that went on as one part pauses into a state of one part; its
// resume is answered with the whole file again, and a resume that finds the
// file changed starts afresh in two parts.
TEST_F(Downloader, ADownloadOfOnePartPausesAndResumes)
{
    const std::string url = Url("/fault/norange,rate=400000/bytes/400000.bin");
    const std::string file = File("onepart");
    auto downloader = Make(url, file);
    downloader->Start();
    ASSERT_TRUE(RunUntil([&] { return downloader->ReceivedCount > 50000; }));
    ASSERT_EQ(downloader->Parts().size(), 1u);
    downloader->Pause();
    ASSERT_TRUE(RunUntil([&] { return downloader->AllPartsDone(); }));
    EXPECT_EQ(IniFile::Load(file + ".stat").Value("GLOBAL", "PartCount"), "1");

    for (const bool changed : {false, true}) {
        if (changed) {
            downloader->Pause();
            ASSERT_TRUE(RunUntil([&] { return downloader->AllPartsDone(); }));
            std::filesystem::resize_file(file, 10);
        }
        auto stream = std::make_unique<QFile>(QString::fromStdString(file));
        ASSERT_TRUE(stream->open(QIODevice::ReadWrite));
        downloader->FileStream = std::move(stream);
        downloader->Resume();
        EXPECT_EQ(downloader->StatusText, "played");
        if (!changed) {
            ASSERT_TRUE(RunUntil([&] { return downloader->ReceivedCount > 100000; }));
        }
    }
    ASSERT_TRUE(RunUntil([&] { return downloader->StatusText == "done"; })) << downloader->StatusText;
    EXPECT_TRUE(SameBytes(ReadFile(file), Served("/bytes/400000.bin")));
}

// Parts whose requests keep failing give up after a few tries, each later
// than the last, instead of asking for ever; a resume tries again.
TEST_F(Downloader, APartThatKeepsFailingGivesUpAndResumeTriesAgain)
{
    struct Case {
        const char* fault;
        std::string status;
    };
    const Case cases[] = {
        {"rangestatus=410", "Error 410"}, // an expired link
        {"rangeshift=7", "Error " + std::to_string(TMultipartHttpDownloader::kRangeError)},
        {"cut=1000", "Error " + std::to_string(CURLE_PARTIAL_FILE)},
    };
    for (const Case& c : cases) {
        Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
        const std::string file = File("failing");
        auto downloader = Make(Url("/fault/" + std::string(c.fault) + "/bytes/100000.bin"), file);
        QElapsedTimer clock;
        clock.start();
        downloader->Start();
        ASSERT_TRUE(RunUntil([&] { return downloader->StatusText.starts_with("Error"); }, 30000)) << c.fault;
        ASSERT_TRUE(RunUntil([&] { return downloader->AllPartsDone(); })) << c.fault;
        EXPECT_EQ(downloader->StatusText, c.status) << c.fault;
        // The part that gave up tried kMaxTries times from its first byte;
        // the other one at most as often: when the first gives up it may
        // still wait for its last try, or that try may still be on its way
        // to the site's log.
        RunFor(500);
        const std::vector<std::string> ranges = Ranges();
        const std::size_t asked = ranges.size();
        std::map<std::string, int> triesOfPart;
        for (std::size_t i = 1; i < ranges.size(); ++i)
            ++triesOfPart[ranges[i]];
        ASSERT_EQ(ranges.at(0), "cs5 <none>") << c.fault << ": the probe";
        ASSERT_EQ(triesOfPart.size(), 2u) << c.fault;
        int most = 0;
        for (const auto& [range, tries] : triesOfPart) {
            EXPECT_LE(tries, TMultipartHttpDownloader::kMaxTries) << c.fault << " " << range;
            most = std::max(most, tries);
        }
        EXPECT_EQ(most, TMultipartHttpDownloader::kMaxTries) << c.fault;
        // 0.5 + 1 + 2 + 4 seconds between the tries.
        EXPECT_GE(clock.elapsed(), 7000) << c.fault;
        EXPECT_TRUE(std::filesystem::exists(file + ".stat")) << c.fault << ": saved for a resume";
        RunFor(200);
        EXPECT_EQ(Ranges().size(), asked) << c.fault << ": nothing more is asked";

        auto stream = std::make_unique<QFile>(QString::fromStdString(file));
        ASSERT_TRUE(stream->open(QIODevice::ReadWrite));
        downloader->FileStream = std::move(stream);
        downloader->Resume();
        EXPECT_EQ(downloader->StatusText, "played") << c.fault;
        ASSERT_TRUE(RunUntil([&] { return Ranges().size() > asked; })) << c.fault;
    }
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

TEST_F(Downloader, APauseBeforeThePartsExistIsResumedAfresh)
{
    const std::string path = "/bytes/100000.bin";
    const std::string file = File("early");
    struct Case {
        const char* when;
        bool staleState; // an older pause of the same file left its counts
    };
    for (const Case c : {Case{"before Start", false}, Case{"during the first request", false},
             Case{"during the first request", true}}) {
        if (c.staleState) {
            std::ofstream(file + ".stat", std::ios::binary)
                << "[GLOBAL]\nUrl=" << Url(path) << "\nContentLength=100000\nPartCount=2\n"
                << "[PART_0]\nStartOffset=0\nEndOffset=50000\nDataCount=50001\nURL=" << Url(path) << "\n"
                << "[PART_1]\nStartOffset=50001\nEndOffset=100000\nDataCount=49999\nURL=" << Url(path)
                << "\n";
        } else {
            std::filesystem::remove(file + ".stat");
        }
        auto downloader = Make(Url("/fault/delay=300" + path), file);
        if (std::string(c.when) != "before Start")
            downloader->Start();
        downloader->Pause();
        ASSERT_TRUE(RunUntil([&] { return downloader->AllPartsDone(); })) << c.when;
        RunFor(50);
        EXPECT_EQ(downloader->StatusText, "paused") << c.when;
        EXPECT_EQ(downloader->ReceivedCount, 0) << c.when;

        // As the task list does: the file reopened for the resume.
        auto stream = std::make_unique<QFile>(QString::fromStdString(file));
        ASSERT_TRUE(stream->open(QIODevice::ReadWrite | QIODevice::ExistingOnly));
        downloader->FileStream = std::move(stream);
        downloader->Resume();
        EXPECT_EQ(downloader->StatusText, "played") << c.when;
        ASSERT_TRUE(RunUntil([&] { return downloader->StatusText == "done"; }))
            << c.when << ": " << downloader->StatusText;
        EXPECT_TRUE(SameBytes(ReadFile(file), Served(path)))
            << c.when << (c.staleState ? ", stale state" : "");
    }
}

// A state file that cannot be written is the task's error: the old one stays
// as it was and nothing of the new one is left beside it. The state is kept
// in memory, and a resume continues from where the download stopped, writing
// it then if it can.
TEST_F(Downloader, AStateFileThatCannotBeWrittenIsTheTasksError)
{
    const std::string path = "/fault/rate=300000/bytes/1000000.bin";
    const std::string file = File("unsaved");
    const std::string plain = File("plain");
    std::ofstream(plain) << "a file, not a folder";
    const std::string oldState = "[GLOBAL]\nUrl=old\n";
    struct Case {
        const char* what;
        std::string stateFile;
        rlim_t sizeLimit; // while the pause writes the state
    };
    const Case cases[] = {
        {"a folder that cannot be made", plain + "/unsaved.stat", RLIM_INFINITY},
        {"an old state that cannot be replaced", file + ".stat", 16},
    };
    for (const Case& c : cases) {
        auto downloader = Make(Url(path), file);
        downloader->SetStateFileName(c.stateFile);
        downloader->Start();
        ASSERT_TRUE(RunUntil([&] { return downloader->ReceivedCount > 0; })) << c.what;
        // Written once the download has emptied its file, which removes the
        // state that was beside it.
        std::ofstream(file + ".stat", std::ios::binary) << oldState;
        {
            const FileSizeLimit limit(c.sizeLimit);
            downloader->Pause();
            ASSERT_TRUE(RunUntil([&] { return downloader->AllPartsDone(); })) << c.what;
        }
        EXPECT_EQ(downloader->StatusText, "Error " + std::to_string(TMultipartHttpDownloader::kWriteError))
            << c.what;
        EXPECT_EQ(ReadFile(file + ".stat"), oldState) << c.what;
        EXPECT_EQ(Folder(), (std::set<std::string>{"plain", "unsaved", "unsaved.stat"})) << c.what;

        Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
        std::vector<std::string> expected;
        for (const auto& part : downloader->Parts()) {
            // The last part's range ends one past the resource.
            if (part->StartOffset + part->DataCount < std::min<std::int64_t>(part->EndOffset + 1, 1000000))
                expected.push_back("cs5 bytes=" + std::to_string(part->StartOffset + part->DataCount) + "-"
                    + std::to_string(part->EndOffset));
        }
        auto stream = std::make_unique<QFile>(QString::fromStdString(file));
        ASSERT_TRUE(stream->open(QIODevice::ReadWrite | QIODevice::ExistingOnly));
        downloader->FileStream = std::move(stream);
        downloader->Resume();
        ASSERT_TRUE(RunUntil([&] { return downloader->StatusText == "done"; }))
            << c.what << ": " << downloader->StatusText;
        std::vector<std::string> ranges = Ranges();
        std::sort(ranges.begin(), ranges.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ranges, expected) << c.what << ": continued where it stopped";
        EXPECT_TRUE(SameBytes(ReadFile(file), Served("/bytes/1000000.bin"))) << c.what;
        std::filesystem::remove(file + ".stat");
    }
}

TEST_F(Downloader, BytesThatNeverReachTheFileAreNotDone)
{
    // The one byte stays in the file's buffer until the close, which the
    // file size limit then refuses.
    const std::string file = File("unflushed");
    auto downloader = Make(Url("/bytes/1.bin"), file);
    int workEnds = 0;
    downloader->OnWorkEnd = [&workEnds](TMultipartHttpDownloader&) { ++workEnds; };
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = old;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &none), 0);
    downloader->Start();
    const bool ended = RunUntil([&] { return downloader->AllPartsDone() && !downloader->FileStream; });
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_TRUE(ended);
    EXPECT_EQ(downloader->StatusText, "Error " + std::to_string(TMultipartHttpDownloader::kWriteError));
    EXPECT_EQ(workEnds, 0);
}

TEST_F(Downloader, TheWorkEndHandlerMayDestroyOrRestartTheDownloader)
{
    const std::string path = "/bytes/30000.bin";
    const std::string file = File("reentered");

    auto destroyed = Make(Url(path), file);
    destroyed->OnWorkEnd = [&destroyed](TMultipartHttpDownloader& self) {
        EXPECT_EQ(&self, destroyed.get());
        destroyed.reset();
    };
    destroyed->Start();
    ASSERT_TRUE(RunUntil([&] { return destroyed == nullptr; }));
    RunFor(100);
    EXPECT_TRUE(SameBytes(ReadFile(file), Served(path)));

    auto restarted = Make(Url(path), file);
    int workEnds = 0;
    restarted->OnWorkEnd = [&](TMultipartHttpDownloader& self) {
        if (++workEnds == 1) {
            auto stream = std::make_unique<QFile>(QString::fromStdString(file));
            EXPECT_TRUE(stream->open(QIODevice::ReadWrite | QIODevice::Truncate));
            self.FileStream = std::move(stream);
            self.Start();
        }
    };
    restarted->Start();
    ASSERT_TRUE(RunUntil([&] { return workEnds == 2; }));
    EXPECT_EQ(restarted->StatusText, "done");
    EXPECT_TRUE(SameBytes(ReadFile(file), Served(path)));
}

TEST_F(Downloader, AResumeWhilePartsWaitToRetryLeavesNoTimerBehind)
{
    // A server that refuses the ranges makes both parts fail and wait, longer
    // after every failure, before their next try.
    const std::string file = File("retrying");
    auto downloader = Make(Url("/fault/rangestatus=503/bytes/100000.bin"), file);
    downloader->Start();
    ASSERT_TRUE(RunUntil([&] { return downloader->Parts().size() == 2; }));
    RunFor(800);
    downloader->Pause();
    ASSERT_TRUE(RunUntil([&] { return downloader->AllPartsDone(); }));

    // Runs the event loop for `ms`, noting when each storage request
    // first shows in the site's log, and which range it asked.
    const auto watch = [&](int ms) {
        std::vector<std::pair<qint64, std::string>> seen;
        QElapsedTimer clock;
        clock.start();
        qint64 looked = -100;
        RunUntil(
            [&] {
                if (clock.elapsed() - looked >= 20) {
                    looked = clock.elapsed();
                    const std::vector<std::string> ranges = Ranges();
                    for (std::size_t i = seen.size(); i < ranges.size(); ++i)
                        seen.emplace_back(looked, ranges[i]);
                }
                return false;
            },
            ms);
        return seen;
    };
    const auto describe = [](const std::vector<std::pair<qint64, std::string>>& seen) {
        std::string text;
        for (const auto& [at, range] : seen)
            text += std::to_string(at) + " ms: " + range + "\n";
        return text;
    };

    // The waits the parts had left when they were paused end within a
    // second and a half: none of them asks anything.
    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    const auto whilePaused = watch(1500);
    EXPECT_TRUE(whilePaused.empty()) << "asked while paused:\n" << describe(whilePaused);

    auto stream = std::make_unique<QFile>(QString::fromStdString(file));
    ASSERT_TRUE(stream->open(QIODevice::ReadWrite | QIODevice::ExistingOnly));
    downloader->FileStream = std::move(stream);
    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    downloader->Resume(); // releases the waiting parts
    EXPECT_EQ(downloader->StatusText, "played");
    // Past the longest wait the old parts had: each range is asked at once,
    // then again only after a wait of its own, never twice within the
    // shortest one.
    const auto resumed = watch(2000);
    EXPECT_GE(resumed.size(), 2u) << describe(resumed);
    std::map<std::string, qint64> last;
    for (const auto& [at, range] : resumed) {
        if (const auto before = last.find(range); before != last.end())
            EXPECT_GE(at - before->second, TMultipartHttpDownloader::kFirstRetryDelayMs - 100)
                << range << " asked again too soon:\n"
                << describe(resumed);
        last[range] = at;
    }
    EXPECT_EQ(downloader->ReceivedCount, 0);
}

// Every operation at every moment a user could click: while the first
// request runs, while the split is posted, while parts transfer, retry or
// stop. Whatever the order, the downloader can be destroyed at once, and a
// final resume still ends in the served file.
TEST_F(Downloader, AnyOrderOfOperationsIsSafe)
{
    const std::string path = "/bytes/300000.bin";
    const std::string served = Served(path);
    const std::string file = File("clicked");
    const char* sequences[] = {"SS", "SPR", "SPRPR", "SAR", "SPSA", "SRA", "PRP", "SAS", "SPA"};
    for (const std::string fault : {"rate=2000000", "norange", "rangestatus=503"}) {
        for (const int waitMs : {0, 2, 30, 150}) {
            for (const std::string sequence : sequences) {
                const std::string what = fault + ", " + sequence + ", " + std::to_string(waitMs) + " ms";
                std::filesystem::remove(file + ".stat");
                auto downloader = Make(Url("/fault/" + fault + path), file);
                for (const char op : sequence) {
                    if (op != 'A' && op != 'P' && !downloader->FileStream) {
                        auto stream = std::make_unique<QFile>(QString::fromStdString(file));
                        ASSERT_TRUE(stream->open(op == 'S' ? QIODevice::ReadWrite | QIODevice::Truncate
                                                           : QIODevice::ReadWrite | QIODevice::ExistingOnly));
                        downloader->FileStream = std::move(stream);
                    }
                    switch (op) {
                    case 'S':
                        downloader->Start();
                        break;
                    case 'P':
                        downloader->Pause();
                        break;
                    case 'R':
                        downloader->Resume();
                        break;
                    case 'A':
                        downloader->Abort();
                        break;
                    }
                    RunFor(waitMs);
                }
                if (fault == "rangestatus=503" || waitMs == 2) {
                    downloader.reset(); // with whatever is pending
                    RunFor(20);
                    continue;
                }
                // The user's last word: pause, then resume until done.
                downloader->Pause();
                ASSERT_TRUE(RunUntil([&] { return downloader->AllPartsDone(); })) << what;
                auto stream = std::make_unique<QFile>(QString::fromStdString(file));
                ASSERT_TRUE(stream->open(QIODevice::ReadWrite | QIODevice::ExistingOnly));
                downloader->FileStream = std::move(stream);
                downloader->Resume();
                ASSERT_TRUE(RunUntil([&] { return downloader->StatusText == "done"; }))
                    << what << ": " << downloader->StatusText;
                EXPECT_TRUE(SameBytes(ReadFile(file), served)) << what;
            }
        }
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
}

// A state file named without a folder is written in the current folder, and
// a resume there reads it back and finishes the file.
TEST_F(Downloader, AStateFileNamedWithoutAFolderIsTheCurrentFolders)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder_.path()));
    const std::string path = "/fault/rate=300000/bytes/1000000.bin";
    const std::string file = File("bare");
    auto downloader = Make(Url(path), file);
    downloader->SetStateFileName("bare.stat");
    downloader->Start();
    ASSERT_TRUE(RunUntil([&] { return downloader->ReceivedCount > 100000; }));
    downloader->Pause();
    ASSERT_TRUE(RunUntil([&] { return downloader->AllPartsDone(); }));
    EXPECT_EQ(downloader->StatusText, "paused");
    EXPECT_EQ(Folder(), (std::set<std::string>{"bare", "bare.stat"}));
    const std::int64_t paused = downloader->ReceivedCount;
    const IniFile state = IniFile::Load(folder_.path().toStdString() + "/bare.stat");
    const std::int64_t partStarts[] = {std::stoll(state.Value("PART_0", "StartOffset").value_or("-1")),
        std::stoll(state.Value("PART_1", "StartOffset").value_or("-1"))};

    // A new downloader, as the next run of the program makes one.
    downloader = Make(Url(path), file, true);
    downloader->SetStateFileName("bare.stat");
    Http({.url = Site().MainUrl("/__log"), .method = "DELETE"});
    downloader->Resume();
    ASSERT_TRUE(RunUntil([&] { return downloader->StatusText == "done"; })) << downloader->StatusText;
    EXPECT_TRUE(SameBytes(ReadFile(file), Served(path)));
    EXPECT_EQ(Folder(), std::set<std::string>{"bare"}) << "the state goes once the file is done";
    // Each part goes on from where the pause left it.
    std::vector<std::int64_t> starts;
    const std::vector<std::string> ranges = Ranges();
    for (const std::string& range : ranges) {
        if (const std::size_t from = range.find("bytes="); from != std::string::npos)
            starts.push_back(std::stoll(range.substr(from + 6)));
    }
    std::sort(starts.begin(), starts.end());
    ASSERT_EQ(starts.size(), 2u) << ::testing::PrintToString(ranges);
    EXPECT_EQ(starts[0] - partStarts[0] + (starts[1] - partStarts[1]), paused)
        << "only what the pause had not got";
    QDir::setCurrent(before);
}

} // namespace
} // namespace brelisko
