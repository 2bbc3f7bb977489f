// SPDX-License-Identifier: GPL-3.0-or-later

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
//
// What it vouches for: ReceivedCount and the state file count only bytes
// that the file system accepted at their own offsets; "done" means every
// byte of the resource is in FileStream, which holds nothing past it. A
// download started afresh leaves an existing file as it is until the first
// block arrives, then empties it and removes the state file beside it. A
// state file names the data file as it was when the state was written, and
// a resume uses it only for that file unchanged; otherwise it starts afresh.
// A state that cannot be written (a full disk) is kept in memory: a resume
// continues from it, under the same check of the file, and it is written
// again at the next stop, resume or RetryStateFile. Once stopped (done, paused, aborted or failed), the
// downloader releases its connections until it runs again.

#include "CurlMulti.h"
#include "MyHttpCli.h"
#include "TaskStateFile.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brelisko {

class TMultipartHttpDownloader : public QObject {
public:
    // `transfers` runs the requests when given (the task list shares one
    // among its downloaders, and it must outlive them); otherwise the
    // downloader has its own.
    explicit TMultipartHttpDownloader(QObject* parent = nullptr, CurlMulti* transfers = nullptr);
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
    // Raised from the event loop once a run has stopped however it stopped
    // (done, paused, aborted or failed) and its connections are released,
    // so that the owner may start other downloads in their place. The
    // handler may do anything with the downloader.
    std::function<void(TMultipartHttpDownloader&)> OnStopped;
    // Raised once the first answer has told the resource's length, before
    // any part asks for a byte of it. A handler that returns true ends the
    // run there as "done" with nothing fetched (the owner has the file it
    // wants elsewhere): the file is closed as it is, OnWorkEnd is not
    // raised, OnStopped is. The handler must not destroy the downloader.
    std::function<bool(TMultipartHttpDownloader&)> OnMeasured;

    // The receive buffer of each part's request (TMyHttpCli::BlockSize).
    long BlockSize = 256 * 1024;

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
    // paused before the parts existed, an unreadable file, or one written
    // for another URL or for the file as it was before it changed), a
    // download that is not transferring starts afresh into FileStream when
    // URL and FileStream are set, and otherwise stays as it was.
    void Resume();
    void Abort();
    // Writes the state that could not be written when the download stopped,
    // if there is one; otherwise does nothing. For its owner's last chance
    // at the program's end; stays in memory when it fails again.
    void RetryStateFile();

    // Closes and releases FileStream, as its owner does on a pause or an
    // abort. Bytes that the close could not write make the status
    // "Error kWriteError", and a pause then saves no state that would
    // count them.
    void CloseFile();

    const std::vector<std::unique_ptr<TMyHttpCli>>& Parts() const { return parts_; }
    // Every part's request has ended (after Pause: the state file is written).
    bool AllPartsDone() const;

    // A request that fails (the first one, which measures the resource, as
    // a part's) is sent again after this pause, doubled for every failure in
    // a row up to kMaxRetryDelayMs; after kMaxTries failed requests in a row
    // the download stops with "Error N", N being the HTTP status of the last
    // answer or the error number of its connection (a refused connection,
    // no descriptor left), and saves its state as a pause does, for Resume
    // to try again.
    static constexpr int kMaxTries = 5;
    static constexpr int kFirstRetryDelayMs = 500;
    static constexpr int kMaxRetryDelayMs = 30000;
    // The error number of an answer whose range is not the one asked, or of
    // another resource than the first answer's.
    static constexpr int kRangeError = CURLE_RANGE_ERROR;

private:
    // The data file as the file system saw it at one moment.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const FileIdentity&) const = default;
    };

    void ReleaseParts();
    void ProbeHeaders();
    void ProbeDone(int error, int status);
    // The first request's failure that a later try cannot mend.
    static bool NoTryMends(int error);
    static int RetryDelayMs(int failuresInARow);
    void SplitAndStart(std::uint64_t run);
    void Wire(TMyHttpCli& part);
    void PartHeaders(TMyHttpCli& part);
    void TakeWholeBody(TMyHttpCli& part);
    bool TakesBody(const TMyHttpCli& part) const;
    void PartData(TMyHttpCli& part, const char* data, std::size_t size);
    void PartLocationChange(TMyHttpCli& part);
    void PartDone(TMyHttpCli& part, int error, int status);
    int PartError(const TMyHttpCli& part, int error, int status) const;
    void RestartPart(TMyHttpCli& part);
    void StopParts();
    void CompletionCheck();
    void Tick();
    bool CloseFileStream(std::int64_t trimTo = -1);
    bool EmptyFile();
    std::optional<FileIdentity> IdentityOf(QIODevice* device) const;
    void WriteStateFile();
    void SaveState(const TaskState& state);
    bool ReadStateFile();
    std::int64_t PartBytes(const TMyHttpCli& part) const;
    void Fail(int error);
    void ReleaseTransfersLater();

    std::unique_ptr<CurlMulti> ownMulti_;
    CurlMulti& multi_;
    QTimer tick_;
    QElapsedTimer started_;
    // Bytes already received when started_ was taken: a resume in a new run
    // brings what earlier runs fetched.
    std::int64_t speedBase_ = 0;
    std::string stateFileName_;
    bool paused_ = false;
    bool aborted_ = false;
    // Stopped by an error of its own (a part that kept failing, a write the
    // file refused): its parts end as after an abort, and its state is saved.
    bool failed_ = false;
    // Bytes counted may not have reached the file: no state vouches for it.
    bool fileLost_ = false;
    // Started afresh and nothing written yet: the first block empties the
    // file first.
    bool emptyOnFirstData_ = false;
    // The parts cover the resource (split, or read from a state); before
    // that the only part is the probe.
    bool split_ = false;
    bool workEnded_ = false; // OnWorkEnd raised for this Start
    // Counts the runs, so that a split posted by an earlier Start never
    // reaches the parts of a later one.
    std::uint64_t run_ = 0;
    std::vector<std::unique_ptr<TMyHttpCli>> parts_;
    // Parts left behind when one answer brought the whole resource; released
    // from the event loop, never inside their own callbacks.
    std::vector<std::unique_ptr<TMyHttpCli>> retired_;
    // The file as FileStream left it when it was last closed.
    std::optional<FileIdentity> closedFile_;
    // The state of the last stop, which could not be written: it still
    // describes the file, as it names it.
    std::optional<TaskState> unsavedState_;
    // Expires with the downloader, for the calls that raise OnWorkEnd.
    std::shared_ptr<int> alive_ = std::make_shared<int>();
};

} // namespace brelisko
