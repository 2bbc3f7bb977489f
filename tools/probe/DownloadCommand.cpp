// SPDX-License-Identifier: GPL-3.0-or-later

// brelisko-probe download: one segmented download on an event loop, with
// its figures printed once a second, kept to the speed limit of
// settings.ini (MaxSpeedKiB) as the task list keeps its downloads.

#include "ProbeArgs.h"

#include "DownloadSettings.h"
#include "MultipartHttpDownloader.h"
#include "SiteSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <iostream>
#include <limits>
#include <optional>
#include <string>

namespace brelisko::probe {
namespace {

// Runs one download from the command line and turns its ending into an exit code. Download reads
// the arguments, sets up the downloader and enters the Qt event loop, where one timer polls for
// the end and a slower one prints the figures as a JSON line. Quitting the loop leads to a last
// print and the return of the code chosen by then.
void PrintFigures(const TMultipartHttpDownloader& downloader)
{
    nlohmann::ordered_json line;
    line["status"] = downloader.StatusText;
    line["contentLength"] = downloader.ContentLength;
    line["received"] = downloader.ReceivedCount;
    line["speed"] = downloader.CurrentSpeed;
    line["timeLeft"] = downloader.TimeLeft;
    std::cout << line.dump() << std::endl;
}

int Download(ProbeArgs& args)
{
    const std::int32_t parts = ToInt32(args.TakeOption("--parts").value_or("2"), "--parts");
    const std::optional<std::string_view> pauseAt = args.TakeOption("--pause-at");
    const std::int64_t pauseBytes = pauseAt ? ToInt64(*pauseAt, "--pause-at") : -1;
    const bool resume = args.TakeFlag("--resume");
    const std::int32_t maxSeconds = ToInt32(args.TakeOption("--max-seconds").value_or("60"), "--max-seconds");
    // The limit runs on a timer that counts milliseconds in an int.
    if (maxSeconds > std::numeric_limits<int>::max() / 1000)
        throw UsageError(
            "--max-seconds must be at most " + std::to_string(std::numeric_limits<int>::max() / 1000));
    const std::string url(args.TakePositional("URL"));
    const std::string file(args.TakePositional("FILE"));
    args.ExpectEnd();

    int argc = 1;
    char name[] = "brelisko-probe";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    // As the task list opens a task's file: as it is (a download from the
    // first byte empties it once data arrives), every write straight to the
    // file system.
    auto stream = std::make_unique<QFile>(QFile::decodeName(QByteArray::fromStdString(file)));
    if (!stream->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw std::runtime_error("Cannot open file \"" + file + "\"");

    CurlMulti transfers;
    transfers.SetMaxReceiveSpeed(std::int64_t{LoadDownloadSettings(SettingsFilePath()).MaxSpeedKiB} * 1024);
    TMultipartHttpDownloader downloader(nullptr, &transfers);
    downloader.URL = url;
    downloader.PartCount = parts;
    downloader.FileStream = std::move(stream);
    downloader.SetStateFileName(file + ".stat");

    int exitCode = 4;
    bool pausing = false;
    // The exit status once the download is over: paused, done or failed.
    const auto over = [&]() -> std::optional<int> {
        if (pausing && downloader.AllPartsDone())
            return 0;
        if (downloader.StatusText == "done")
            return 0;
        if (downloader.StatusText.starts_with("Error") && downloader.AllPartsDone())
            return 3;
        return std::nullopt;
    };
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (pauseBytes >= 0 && !pausing && downloader.ReceivedCount >= pauseBytes) {
            pausing = true;
            downloader.Pause();
        }
        if (const std::optional<int> status = over()) {
            exitCode = *status;
            app.quit();
        }
    });
    // A line a second while the download runs; the last line, printed once
    // it is over, is the only one that tells its end.
    QTimer ticks;
    ticks.setInterval(1000);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (!over())
            PrintFigures(downloader);
    });
    QTimer::singleShot(maxSeconds * 1000, &app, [&] { app.quit(); });

    if (resume)
        downloader.Resume();
    else
        downloader.Start();
    watch.start();
    ticks.start();
    app.exec();
    PrintFigures(downloader);
    return exitCode;
}

} // namespace

std::vector<Command> DownloadCommands()
{
    return {
        {{"download"}, "URL FILE [--parts N] [--pause-at BYTES] [--resume] [--max-seconds S]", Download},
    };
}

} // namespace brelisko::probe
