#pragma once

// TMultipartHttpDownloader fetches one HTTP resource as PartCount byte
// ranges at once, writes every block into FileStream at the block's own
// offset, keeps running figures (bytes received, speed, time left, a status
// text), and can pause into a small state file and resume from it later.
//
// Lives on the Qt event loop of the thread that owns it: its part clients,
// its one posted step and its one-second tick all arrive there, one event at
// a time. Owned by the download task list; owns its part clients and, while
// it runs, FileStream.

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
    std::function<void(TMultipartHttpDownloader&)> OnWorkEnd;

    // A bare name means the current directory.
    void SetStateFileName(const std::string& name);
    const std::string& StateFileName() const { return stateFileName_; }

    std::int64_t ContentLength = 0;
    std::int64_t ReceivedCount = 0;
    std::int64_t CurrentSpeed = 0; // bytes per second
    std::uint32_t TimeLeft = 0; // milliseconds
    std::string StatusText; // "", "played", "paused", "aborted", "done", "Error N"

    void Start();
    void Pause();
    void Resume();
    void Abort();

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
    void ProbeDone(int error);
    void SplitAndStart();
    void Wire(TMyHttpCli& part);
    void PartData(TMyHttpCli& part, const char* data, std::size_t size);
    void PartLocationChange(TMyHttpCli& part);
    void PartDone(TMyHttpCli& part, int error, int status);
    void RestartPart(TMyHttpCli& part);
    void CompletionCheck();
    void Tick();
    void WriteStateFile();
    bool ReadStateFile();
    std::int64_t PartBytes(const TMyHttpCli& part) const;

    CurlMulti multi_;
    QTimer tick_;
    QElapsedTimer started_;
    std::string stateFileName_;
    bool paused_ = false;
    bool aborted_ = false;
    std::vector<std::unique_ptr<TMyHttpCli>> parts_;
    std::vector<int> failuresInARow_;
};

} // namespace brelisko
