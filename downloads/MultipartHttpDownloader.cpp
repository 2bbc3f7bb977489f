// SPDX-License-Identifier: GPL-3.0-or-later

#include "MultipartHttpDownloader.h"

#include "TaskFile.h"

#include <QFileDevice>
#include <QTimer>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace brelisko {

TMultipartHttpDownloader::TMultipartHttpDownloader(QObject* parent, CurlMulti* transfers)
    : QObject(parent)
    , ownMulti_(transfers == nullptr ? std::make_unique<CurlMulti>() : nullptr)
    , multi_(transfers == nullptr ? *ownMulti_ : *transfers)
{
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, [this] { Tick(); });
}

TMultipartHttpDownloader::~TMultipartHttpDownloader()
{
    // Releasing the parts ends their transfers; FileStream stays the owner's.
    parts_.clear();
    retired_.clear();
}

void TMultipartHttpDownloader::SetStateFileName(const std::string& name)
{
    stateFileName_ = std::filesystem::path(name).has_parent_path() || name.empty() ? name : "./" + name;
}

void TMultipartHttpDownloader::ReleaseParts()
{
    parts_.clear();
}

void TMultipartHttpDownloader::Start()
{
    if (PartCount < 2)
        throw std::out_of_range("PartCount must be positive");
    paused_ = false;
    aborted_ = false;
    failed_ = false;
    fileLost_ = false;
    emptyOnFirstData_ = true;
    split_ = false;
    workEnded_ = false;
    ++run_;
    ContentLength = 0;
    ReceivedCount = 0;
    started_.start();
    speedBase_ = 0;
    // Counts of an earlier run describe nothing this run will keep.
    unsavedState_.reset();
    ReleaseParts();

    auto probe = std::make_unique<TMyHttpCli>(multi_, 0);
    probe->URL = URL;
    probe->BlockSize = BlockSize;
    probe->OnHeaderEnd = [this] { ProbeHeaders(); };
    probe->OnRequestDone = [this](int error, int status) { ProbeDone(error, status); };
    parts_.push_back(std::move(probe));
    parts_.front()->Get();
    StatusText = "played";
}

void TMultipartHttpDownloader::ProbeHeaders()
{
    TMyHttpCli& probe = *parts_.front();
    if (probe.StatusCode() != 200)
        return;
    ContentLength = std::max<std::int64_t>(probe.ContentLength(), 0);
    probe.Abort();
}

void TMultipartHttpDownloader::ProbeDone(int error, int status)
{
    parts_.front()->Done = true;
    if (aborted_ || paused_ || failed_) {
        // Stopped before the parts existed: "aborted" stays, a pause saves
        // a state that says so.
        CompletionCheck();
    } else if (ContentLength > 0) {
        // The split runs from the event loop, after the probe's request has
        // fully ended.
        QMetaObject::invokeMethod(
            this, [this, run = run_] { SplitAndStart(run); }, Qt::QueuedConnection);
    } else if (TMyHttpCli& probe = *parts_.front();
               !NoTryMends(error) && ++probe.FailuresInARow < kMaxTries) {
        // A host that refused once (a 503, a connection refused, no
        // descriptor left for a moment) may answer the next time.
        probe.Done = false;
        probe.GetAfter(RetryDelayMs(probe.FailuresInARow));
    } else {
        // A missing or expired track: the row shows it failed rather than
        // a transfer that never moves.
        StatusText = "Error " + std::to_string((error & 0xFFFF) != 0 ? error & 0xFFFF : status);
        // Nothing more happens: the file closes, as after any last part.
        CompletionCheck();
    }
}

bool TMultipartHttpDownloader::NoTryMends(int error)
{
    // A link libcurl will not follow (not http or https, or not a URL at
    // all) is refused the same way every time.
    return error == CURLE_UNSUPPORTED_PROTOCOL || error == CURLE_URL_MALFORMAT;
}

int TMultipartHttpDownloader::RetryDelayMs(int failuresInARow)
{
    // Never in a tight loop against a dead server: each failure in a row
    // doubles the pause before the next try.
    const int doublings = std::min(failuresInARow - 1, 16);
    return static_cast<int>(
        std::min<std::int64_t>(kMaxRetryDelayMs, std::int64_t{kFirstRetryDelayMs} << doublings));
}

void TMultipartHttpDownloader::SplitAndStart(std::uint64_t run)
{
    if (run != run_ || split_ || parts_.empty() || ContentLength <= 0 || paused_ || aborted_ || failed_)
        return;
    if (OnMeasured && OnMeasured(*this)) {
        ReceivedCount = ContentLength;
        TimeLeft = 0;
        StatusText = "done";
        CloseFile();
        ReleaseTransfersLater();
        return;
    }
    split_ = true;
    const std::int64_t length = ContentLength / PartCount;
    std::int64_t position = 0;
    parts_.resize(1);
    for (int i = 1; i < PartCount; ++i)
        parts_.push_back(std::make_unique<TMyHttpCli>(multi_, i));
    for (int i = 0; i < PartCount; ++i) {
        TMyHttpCli& part = *parts_[static_cast<std::size_t>(i)];
        part.StartOffset = position;
        part.EndOffset = i + 1 < PartCount ? position + length : ContentLength;
        position += length + 1;
        part.SetRange(part.StartOffset, part.EndOffset);
        part.DataCount = 0;
        part.Done = false;
        part.URL = URL;
        part.BlockSize = BlockSize;
        Wire(part);
    }
    // A resource shorter than the part count leaves the last parts nothing
    // to fetch; asking for a range past the end would only fail forever.
    for (const auto& part : parts_) {
        if (PartBytes(*part) > 0)
            part->Get();
        else
            part->Done = true;
    }
    tick_.start();
}

void TMultipartHttpDownloader::Wire(TMyHttpCli& part)
{
    part.OnHeaderEnd = [this, &part] { PartHeaders(part); };
    part.OnLocationChange = [this, &part] { PartLocationChange(part); };
    part.OnDocData = [this, &part](const char* data, std::size_t size) { PartData(part, data, size); };
    part.OnRequestDone = [this, &part](int error, int status) { PartDone(part, error, status); };
}

// The bytes a part stands for: up to its range's end, the last part to the
// resource's last byte.
std::int64_t TMultipartHttpDownloader::PartBytes(const TMyHttpCli& part) const
{
    return std::min(part.EndOffset, ContentLength - 1) - part.StartOffset + 1;
}

// Decides, before any byte of an answer is written, whether its body belongs
// at the part's offsets.
void TMultipartHttpDownloader::PartHeaders(TMyHttpCli& part)
{
    part.Refusal = 0;
    if (paused_ || aborted_ || failed_)
        return;
    if (part.StatusCode() == 206) {
        // Only the bytes asked for, of the resource the first answer
        // measured, may go where the part writes.
        const std::int64_t total = part.ContentRangeTotal();
        if (part.ContentRangeFirst() != part.StartOffset + part.DataCount
            || (total >= 0 && total != ContentLength)) {
            part.Refusal = kRangeError;
            part.Abort();
        }
    } else if (part.StatusCode() == 200) {
        // A server that ignores the range sends the whole resource: that
        // body is the file, so the download goes on as this one part.
        if (part.ContentLength() >= 0 && part.ContentLength() != ContentLength) {
            part.Refusal = kRangeError;
            part.Abort();
        } else {
            TakeWholeBody(part);
        }
    }
}

void TMultipartHttpDownloader::TakeWholeBody(TMyHttpCli& part)
{
    for (auto& other : parts_) {
        if (other.get() == &part)
            continue;
        // Called from inside this part's transfer: the others stop now and
        // are released from the event loop.
        other->OnHeaderEnd = nullptr;
        other->OnLocationChange = nullptr;
        other->OnDocData = nullptr;
        other->OnRequestDone = nullptr;
        other->Abort();
        retired_.push_back(std::move(other));
    }
    std::erase(parts_, nullptr);
    QMetaObject::invokeMethod(
        this, [this] { retired_.clear(); }, Qt::QueuedConnection);
    part.Index = 0;
    part.StartOffset = 0;
    part.EndOffset = ContentLength;
    part.DataCount = 0;
    ReceivedCount = 0;
}

bool TMultipartHttpDownloader::TakesBody(const TMyHttpCli& part) const
{
    if (part.Refusal != 0)
        return false;
    return part.StatusCode() == 206
        || (part.StatusCode() == 200 && parts_.size() == 1 && part.StartOffset == 0);
}

void TMultipartHttpDownloader::PartData(TMyHttpCli& part, const char* data, std::size_t size)
{
    if (size < 1 || paused_ || aborted_ || failed_ || !FileStream || !TakesBody(part))
        return;
    // Never past the part's own bytes, whatever a server sends.
    const std::int64_t n = std::min(static_cast<std::int64_t>(size), PartBytes(part) - part.DataCount);
    if (n <= 0)
        return;
    if (emptyOnFirstData_) {
        if (!EmptyFile()) {
            Fail(kWriteError);
            return;
        }
        emptyOnFirstData_ = false;
    }
    // Counted only once the file system has taken the block: a block that
    // stays in a buffer and fails later must not be in any count or state.
    auto* file = qobject_cast<QFileDevice*>(FileStream.get());
    if (!FileStream->seek(part.StartOffset + part.DataCount) || FileStream->write(data, n) != n
        || (file != nullptr && !file->flush())) {
        // The file cannot take the bytes (a full disk, say).
        Fail(kWriteError);
        return;
    }
    part.DataCount += n;
    ReceivedCount += n;
}

void TMultipartHttpDownloader::PartLocationChange(TMyHttpCli& part)
{
    part.SetRange(part.StartOffset + part.DataCount, part.EndOffset);
}

// Why a part's request did not complete it: the error number it ends with,
// 0 when the part is complete.
int TMultipartHttpDownloader::PartError(const TMyHttpCli& part, int error, int status) const
{
    if (part.Refusal != 0)
        return part.Refusal;
    if ((error & 0xFFFF) != 0)
        return error & 0xFFFF;
    if (status != 206 && !(status == 200 && TakesBody(part)))
        return status;
    return part.DataCount < PartBytes(part) ? CURLE_PARTIAL_FILE : 0;
}

void TMultipartHttpDownloader::PartDone(TMyHttpCli& part, int error, int status)
{
    part.Done = true;
    if (aborted_ || failed_) {
        CompletionCheck();
        return;
    }
    if (paused_) {
        StatusText = "paused";
        CompletionCheck();
        return;
    }
    const int failure = PartError(part, error, status);
    if (failure == 0) {
        part.FailuresInARow = 0;
        CompletionCheck();
    } else if (++part.FailuresInARow >= kMaxTries) {
        Fail(failure);
    } else {
        RestartPart(part);
    }
}

void TMultipartHttpDownloader::RestartPart(TMyHttpCli& part)
{
    part.SetRange(part.StartOffset, part.EndOffset);
    ReceivedCount -= part.DataCount;
    part.DataCount = 0;
    part.Done = false;
    part.GetAfter(RetryDelayMs(part.FailuresInARow));
}

// Stops the download with an error of its own; the parts end as after an
// abort, and the state is saved once they have.
void TMultipartHttpDownloader::Fail(int error)
{
    failed_ = true;
    StatusText = "Error " + std::to_string(error);
    StopParts();
}

// Ends every part's request. Parts that were not transferring (waiting to
// retry, or never sent) report nothing and count as ended at once; when none
// is left running, the completion check runs now.
void TMultipartHttpDownloader::StopParts()
{
    tick_.stop();
    for (const auto& part : parts_)
        part->Abort();
    bool anyBusy = false;
    for (const auto& part : parts_) {
        if (part->Busy())
            anyBusy = true;
        else
            part->Done = true;
    }
    if (!anyBusy)
        CompletionCheck();
}

bool TMultipartHttpDownloader::AllPartsDone() const
{
    return std::all_of(parts_.begin(), parts_.end(), [](const auto& part) { return part->Done; });
}

void TMultipartHttpDownloader::CompletionCheck()
{
    if (!AllPartsDone())
        return;
    tick_.stop();
    const std::weak_ptr<int> alive = alive_;
    Tick();
    if (alive.expired())
        return;
    if ((paused_ || failed_) && !fileLost_ && StatusText != "done") {
        // Called from the parts' events: a state file that cannot be written
        // (a full disk, a folder made read-only) is the task's error, and the
        // old state file stays as it was; the state is kept in memory.
        try {
            WriteStateFile();
        } catch (const std::exception&) {
            StatusText = "Error " + std::to_string(kWriteError);
        }
    }
    ReleaseTransfersLater();
}

// A stopped download keeps no connection open (none is kept for reuse) and
// no handle: they go once the event loop has left libcurl, unless the
// download runs again first; libcurl's own state goes with the last
// download that uses it.
void TMultipartHttpDownloader::ReleaseTransfersLater()
{
    QMetaObject::invokeMethod(
        this,
        [this, run = run_] {
            if (run != run_ || !AllPartsDone())
                return;
            for (const auto& part : parts_)
                part->ReleaseHandle();
            multi_.ReleaseIdle();
            // A copy: the handler may destroy this downloader.
            if (const auto handler = OnStopped)
                handler(*this);
        },
        Qt::QueuedConnection);
}

void TMultipartHttpDownloader::Tick()
{
    const bool allDone = AllPartsDone();
    const std::int64_t seconds = started_.isValid() ? started_.elapsed() / 1000 : 0;
    if (ReceivedCount - speedBase_ > 0 && seconds > 0)
        CurrentSpeed = (ReceivedCount - speedBase_) / seconds;
    if (ContentLength - ReceivedCount > 0 && CurrentSpeed > 0)
        TimeLeft = static_cast<std::uint32_t>((ContentLength - ReceivedCount) / CurrentSpeed * 1000);
    if (!allDone)
        return;
    tick_.stop();
    TimeLeft = 0;
    const bool complete = split_ && ReceivedCount == ContentLength && ContentLength > 0 && !failed_;
    // A complete file holds the resource and nothing after it, whatever
    // the file held before.
    if (!CloseFileStream(complete ? ContentLength : -1)) {
        // Bytes that never reached the file: neither "done" nor a state
        // that would count them.
        fileLost_ = true;
        StatusText = "Error " + std::to_string(kWriteError);
        return;
    }
    if (!complete)
        return;
    StatusText = "done";
    unsavedState_.reset();
    std::error_code ignored;
    std::filesystem::remove(stateFileName_, ignored);
    // Once a download: a pause or resume after the end finds it done again,
    // but the owner counted it already.
    if (workEnded_)
        return;
    workEnded_ = true;
    // A copy: the handler may destroy this downloader.
    if (const auto handler = OnWorkEnd)
        handler(*this);
}

void TMultipartHttpDownloader::CloseFile()
{
    if (!CloseFileStream()) {
        fileLost_ = true;
        StatusText = "Error " + std::to_string(kWriteError);
    }
}

// Closes and releases FileStream, first cut to `trimTo` bytes when it is
// longer; whether every byte written reached the file (the last buffered
// block is written by the close).
bool TMultipartHttpDownloader::CloseFileStream(std::int64_t trimTo)
{
    if (!FileStream)
        return true;
    auto* file = qobject_cast<QFileDevice*>(FileStream.get());
    bool written = file == nullptr || file->flush();
    if (written && file != nullptr && trimTo >= 0 && file->size() > trimTo)
        written = file->resize(trimTo);
    // An unfinished file is described by the state written next: its bytes
    // reach the disk first, so that a power cut leaves no state counting
    // bytes that were only in memory.
    if (written && file != nullptr && trimTo < 0 && file->handle() >= 0)
        written = ::fdatasync(file->handle()) == 0;
    closedFile_ = IdentityOf(FileStream.get());
    FileStream->close();
    const bool closed = file == nullptr || file->error() == QFileDevice::NoError;
    FileStream.reset();
    return written && closed;
}

// Empties the file for a download from the first byte; a state file beside
// it would describe bytes that are gone.
bool TMultipartHttpDownloader::EmptyFile()
{
    unsavedState_.reset();
    std::error_code ignored;
    std::filesystem::remove(stateFileName_, ignored);
    auto* file = qobject_cast<QFileDevice*>(FileStream.get());
    return file == nullptr || file->size() == 0 || file->resize(0);
}

std::optional<TMultipartHttpDownloader::FileIdentity> TMultipartHttpDownloader::IdentityOf(
    QIODevice* device) const
{
    auto* file = qobject_cast<QFileDevice*>(device);
    if (file == nullptr || !file->isOpen() || file->handle() < 0 || !file->flush())
        return std::nullopt;
    struct stat info { };
    if (::fstat(file->handle(), &info) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::int64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

void TMultipartHttpDownloader::Pause()
{
    tick_.stop();
    StatusText = "paused";
    if (stateFileName_.empty())
        throw std::runtime_error("TMultipartHttpDownloader.Pause: No file name specified");
    paused_ = true;
    StopParts();
}

void TMultipartHttpDownloader::Abort()
{
    aborted_ = true;
    StatusText = "aborted";
    StopParts();
}

void TMultipartHttpDownloader::Resume()
{
    if (stateFileName_.empty())
        throw std::runtime_error("TMultipartHttpDownloader.Resume: No file name specified");
    // A pause whose parts are still stopping has not saved yet; no block is
    // written after a pause, so its counts are final and can be saved now.
    // One that cannot be written stays in memory, and is read from there.
    if (paused_ && !AllPartsDone() && StatusText == "paused" && !fileLost_) {
        try {
            WriteStateFile();
        } catch (const TaskFileError&) {
        }
    }
    RetryStateFile();
    if (!ReadStateFile()) {
        // Nothing to continue from: a download that is not transferring
        // starts afresh into the same file, which it writes from the first
        // byte; without a URL or a file it stays as it was.
        const bool transferring = !paused_ && !aborted_ && !failed_ && !parts_.empty() && !AllPartsDone();
        if (!transferring && !URL.empty() && FileStream)
            Start();
        return;
    }
    // The parts run on from the state; their next stop writes a new one.
    unsavedState_.reset();
    paused_ = false;
    aborted_ = false;
    failed_ = false;
    fileLost_ = false;
    emptyOnFirstData_ = false;
    split_ = true;
    ++run_;
    if (!started_.isValid()) {
        // Continued from a state written by an earlier run: what that run
        // received came in its own time, so the speed counts from here.
        started_.start();
        speedBase_ = ReceivedCount;
    }
    for (const auto& part : parts_)
        part->SetRange(part->StartOffset + part->DataCount, part->EndOffset);
    for (const auto& part : parts_) {
        if (!part->Done)
            part->Get();
    }
    StatusText = "played";
    tick_.start();
    CompletionCheck();
}

void TMultipartHttpDownloader::WriteStateFile()
{
    TaskState state;
    state.URL = URL;
    // Paused before the split: nothing of the resource is in the file yet,
    // and a state without length or parts makes the resume start afresh
    // (rather than continue from an older pause's counts).
    state.ContentLength = split_ ? ContentLength : 0;
    state.PartCount = split_ ? static_cast<std::int64_t>(parts_.size()) : PartCount;
    // The file the counts describe, as it is now: a resume checks that it is
    // still the same file, unchanged.
    const std::optional<FileIdentity> file = FileStream ? IdentityOf(FileStream.get()) : closedFile_;
    if (file) {
        state.FileSize = file->size;
        state.FileModified = file->modifiedNs;
        state.FileId = std::to_string(file->device) + ":" + std::to_string(file->inode);
    }
    for (const auto& part : parts_) {
        if (!split_)
            break;
        state.Parts.push_back({part->StartOffset, part->EndOffset, part->DataCount, part->URL});
    }
    SaveState(state);
}

// Writes the state, or keeps it for a later try when it cannot be written.
void TMultipartHttpDownloader::SaveState(const TaskState& state)
{
    try {
        SaveTaskState(stateFileName_, state);
    } catch (const TaskFileError&) {
        unsavedState_ = state;
        throw;
    }
    unsavedState_.reset();
}

void TMultipartHttpDownloader::RetryStateFile()
{
    if (!unsavedState_)
        return;
    try {
        SaveState(*unsavedState_);
    } catch (const TaskFileError&) {
        // Still no room: the state stays in memory, and a resume in this run
        // continues from it.
    }
}

// Reads the state into new parts. Gives false, changing nothing, when the
// file is missing or its figures cannot describe a download of this
// resource into this file: a state CheckTaskState takes, the URL the
// downloader has (when it has one), and the data file the state was written
// for, unchanged since. A state of an older version names no file; it is
// taken when the file holds at least every byte it counts.
bool TMultipartHttpDownloader::ReadStateFile()
{
    if (!FileStream)
        return false;
    std::optional<TaskState> state;
    try {
        if (unsavedState_) {
            CheckTaskState(*unsavedState_);
            state = unsavedState_;
        } else {
            state = LoadTaskState(stateFileName_);
        }
    } catch (const TaskStateError&) {
        // A damaged state is no state: the task goes on as without one.
        return false;
    }
    if (!state || (!URL.empty() && state->URL != URL))
        return false;

    std::vector<std::unique_ptr<TMyHttpCli>> parts;
    std::int64_t received = 0;
    std::int64_t written = 0; // one past the last byte counted
    for (const TaskStatePart& saved : state->Parts) {
        auto part = std::make_unique<TMyHttpCli>(multi_, static_cast<int>(parts.size()));
        part->StartOffset = saved.StartOffset;
        part->EndOffset = saved.EndOffset;
        part->DataCount = saved.DataCount;
        part->URL = saved.URL;
        part->BlockSize = BlockSize;
        const std::int64_t bytes
            = std::min(part->EndOffset, state->ContentLength - 1) - part->StartOffset + 1;
        part->Done = part->DataCount >= bytes;
        received += part->DataCount;
        if (part->DataCount > 0)
            written = std::max(written, part->StartOffset + part->DataCount);
        parts.push_back(std::move(part));
    }

    const std::optional<FileIdentity> file = IdentityOf(FileStream.get());
    if (state->FileId) {
        if (!file || std::to_string(file->device) + ":" + std::to_string(file->inode) != *state->FileId
            || file->size != state->FileSize || file->modifiedNs != state->FileModified)
            return false;
    } else if (FileStream->size() < written) {
        return false;
    }

    ReleaseParts();
    parts_ = std::move(parts);
    for (const auto& part : parts_)
        Wire(*part);
    URL = state->URL;
    ContentLength = state->ContentLength;
    // A state of one part (a host that ignored the ranges) leaves the count
    // a later start afresh splits into.
    if (state->PartCount >= 2)
        PartCount = static_cast<std::int32_t>(state->PartCount);
    ReceivedCount = received;
    return true;
}

} // namespace brelisko
