#pragma once

// TMultipartHttpDownloader fetches one HTTP resource as PartCount byte
// ranges at once, writes every block into FileStream at the block's own
// offset, keeps running figures (bytes received, speed, time left, a status
// text), and can pause into a small state file and resume from it later.
//
// Lives on the Qt event loop of the thread that owns it: its part clients,
// its one posted step, its retry timers and its one-second tick all arrive
// there, one event at a time. Owned by the download task list; owns its part
// clients and, while it runs, FileStream.
//
// The operations may be called in any order at any time between events, and
// the downloader may be destroyed at any such time: whatever is pending then
// (requests, retries, the posted split, the tick) is dropped with it.
// Failures of the transfer and of its files never leave as exceptions from
// an event: they end as StatusText "Error N" (kWriteError for the files).

#include "CurlMulti.h"
#include "MyHttpCli.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brelisko {

class TMultipartHttpDownloader : public QObject {
public:
    explicit TMultipartHttpDownloader(QObject* parent = nullptr);
    ~TMultipartHttpDownloader() override;

    std::string URL;
    std::int32_t PartCount = 2;
    // Where the blocks go; closed and released once every part has ended.
    std::unique_ptr<QIODevice> FileStream;
    // Raised once a download is complete and its file closed without
    // error, right after StatusText has become "done". The handler may do
    // anything with the downloader, destroy or Start it included: nothing of
    // it is touched after the handler returns.
    std::function<void(TMultipartHttpDownloader&)> OnWorkEnd;

    // A bare name means the current directory.
    void SetStateFileName(const std::string& name);
    const std::string& StateFileName() const { return stateFileName_; }

    std::int64_t ContentLength = 0;
    std::int64_t ReceivedCount = 0;
    std::int64_t CurrentSpeed = 0; // bytes per second
    std::uint32_t TimeLeft = 0; // milliseconds
    std::string StatusText; // "", "played", "paused", "aborted", "done", "Error N"

    // The error number of a status whose file or state file could not be
    // written, flushed or closed (libcurl's own code for a failed write).
    static constexpr int kWriteError = CURLE_WRITE_ERROR;

    void Start();
    // Stops every part; once they have stopped, writes the state file
    // (before the resource's length is known: a state without parts).
    void Pause();
    // Continues from the state file. Without a usable state (never paused,
    // paused before the parts existed, or an unreadable file), a download
    // that is not transferring starts afresh into FileStream when URL and
    // FileStream are set, and otherwise stays as it was.
    void Resume();
    void Abort();

    // Closes and releases FileStream, as its owner does on a pause or an
    // abort. Bytes that the close could not write make the status
    // "Error kWriteError", and a pause then saves no state that would
    // count them.
    void CloseFile();

    const std::vector<std::unique_ptr<TMyHttpCli>>& Parts() const { return parts_; }
    // Every part's request has ended (after Pause: the state file is written).
    bool AllPartsDone() const;

    // A part that keeps failing is fetched again after this pause, doubled
    // for every failure in a row up to kMaxRetryDelayMs.
    static constexpr int kFirstRetryDelayMs = 100;
    static constexpr int kMaxRetryDelayMs = 5000;

private:
    void ReleaseParts();
    void ProbeHeaders();
    void ProbeDone(int error, int status);
    void SplitAndStart(std::uint64_t run);
    void Wire(TMyHttpCli& part);
    void PartData(TMyHttpCli& part, const char* data, std::size_t size);
    void PartLocationChange(TMyHttpCli& part);
    void PartDone(TMyHttpCli& part, int error, int status);
    void RestartPart(TMyHttpCli& part);
    void CompletionCheck();
    void Tick();
    bool CloseFileStream();
    void WriteStateFile();
    bool ReadStateFile();
    std::int64_t PartBytes(const TMyHttpCli& part) const;
    void Fail(int error);

    CurlMulti multi_;
    QTimer tick_;
    QElapsedTimer started_;
    std::string stateFileName_;
    bool paused_ = false;
    bool aborted_ = false;
    // The parts cover the resource (split, or read from a state); before
    // that the only part is the probe.
    bool split_ = false;
    bool workEnded_ = false; // OnWorkEnd raised for this Start
    // Counts the runs, so that a split posted by an earlier Start never
    // reaches the parts of a later one.
    std::uint64_t run_ = 0;
    std::vector<std::unique_ptr<TMyHttpCli>> parts_;
    std::vector<int> failuresInARow_;
    // Expires with the downloader, for the calls that raise OnWorkEnd.
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

} // namespace brelisko
