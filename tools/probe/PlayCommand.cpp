// SPDX-License-Identifier: GPL-3.0-or-later

// brelisko-probe play: one preview stream through the stream wrapper, with
// its figures printed four times a second.

#include "ProbeArgs.h"

#include "BassStream.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>
#include <thread>

namespace brelisko::probe {
namespace {

using Clock = std::chrono::steady_clock;

// Plays one URL on a fixed 250 ms beat: each turn sleeps, runs the steps that have come due,
// prints a line of figures and then decides whether to stop. Options are first turned into a list
// of steps, so that seeking, pausing and resuming all go through the same loop. When the position
// reaches the length or the deadline passes, the stream is stopped and freed, and a last line is
// printed.
void PrintFigures(const TBassStream& stream, const std::optional<double>& firstAudioMs = std::nullopt)
{
    nlohmann::ordered_json line;
    line["position"] = stream.GetPosition();
    line["length"] = stream.GetLength();
    line["positionMs"] = stream.GetPositionMs();
    line["lengthMs"] = stream.GetLengthMs();
    line["downloaded"] = stream.GetDownloadedBytes();
    line["fileSize"] = stream.GetFileSize();
    line["bitrate"] = stream.GetBitrate();
    if (firstAudioMs)
        line["firstAudioMs"] = *firstAudioMs;
    // Flushing on each line lets a reader on a pipe follow the figures as they happen.
    std::cout << line.dump() << std::endl;
}

// One thing to do once the stream has played for `atMs`.
struct Step {
    std::int64_t atMs;
    // Emptied once it has run, which is how the loop keeps a step from running twice.
    std::function<void(TBassStream&)> action;
};

int Play(ProbeArgs& args)
{
    const std::int64_t seconds = ToInt32(args.TakeOption("--seconds").value_or("30"), "--seconds");
    std::vector<Step> steps;
    if (const auto seek = args.TakeOption("--seek-bytes")) {
        const std::int64_t bytes = ToInt64(*seek, "--seek-bytes");
        // Looked for only together with --seek-bytes; on its own, --at-ms stays among the words
        // and ExpectEnd refuses it.
        const std::int64_t at = ToInt32(args.TakeOption("--at-ms").value_or("0"), "--at-ms");
        steps.push_back({at, [bytes](TBassStream& stream) { stream.SetPosition(bytes); }});
    }
    if (const auto pause = args.TakeOptionValues("--pause-ms", 2)) {
        steps.push_back(
            {ToInt32((*pause)[0], "--pause-ms"), [](TBassStream& stream) { stream.PauseStream(); }});
        steps.push_back(
            {ToInt32((*pause)[1], "--pause-ms"), [](TBassStream& stream) { stream.PlayStream(); }});
    }
    const std::optional<std::string_view> volume = args.TakeOption("--volume");
    const std::string url(args.TakePositional("URL"));
    args.ExpectEnd();

    TBassStream stream;
    stream.OpenUrl(url);
    if (volume)
        stream.SetVolume(ToInt32(*volume, "--volume"));
    stream.PlayStream();
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(seconds);
    // Wake-up times are counted from the start, not from the end of the last turn, so the time
    // spent printing does not add up to a drift.
    auto next = start;
    for (;;) {
        next += std::chrono::milliseconds(250);
        std::this_thread::sleep_until(next);
        // Clock time since PlayStream, which runs on during a pause. With --pause-ms 300 400 both
        // steps normally come due at the 500 ms turn and run back to back, in list order.
        const auto elapsedMs
            = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        for (Step& step : steps) {
            if (step.action && elapsedMs >= step.atMs) {
                step.action(stream);
                step.action = nullptr;
            }
        }
        PrintFigures(stream);
        // Tested after printing, so even --seconds 0 gives one line from the loop.
        if (stream.GetPosition() == stream.GetLength() || Clock::now() >= deadline)
            break;
    }
    // Asked for before the stream is stopped and freed, since the lookup goes by its handle.
    const std::optional<double> firstAudioMs = stream.Engine().FirstAudioDelayMs(stream.StreamHandle);
    stream.StopStream();
    stream.FreeStream();
    PrintFigures(stream, firstAudioMs);
    return 0;
}

} // namespace

std::vector<Command> PlayCommands()
{
    return {
        {{"play"}, "URL [--seconds S] [--seek-bytes B --at-ms T] [--pause-ms T1 T2] [--volume V]", Play},
    };
}

} // namespace brelisko::probe
