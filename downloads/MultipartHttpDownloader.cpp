#include "MultipartHttpDownloader.h"

#include "IniFile.h"

#include <QFileDevice>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <stdexcept>

namespace brelisko {
namespace {

constexpr int kMaxParts = 64;

std::int64_t NumberOr(const std::optional<std::string>& text, std::int64_t fallback)
{
    if (!text)
        return fallback;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    return error == std::errc() && end == text->data() + text->size() && !text->empty() ? value : 0;
}

} // namespace

TMultipartHttpDownloader::TMultipartHttpDownloader(QObject* parent) : QObject(parent)
{
    tick_.setInterval(1000);
    connect(&tick_, &QTimer::timeout, this, [this] { Tick(); });
}

TMultipartHttpDownloader::~TMultipartHttpDownloader()
{
    // Releasing the parts ends their transfers; FileStream stays the owner's.
    parts_.clear();
}

void TMultipartHttpDownloader::SetStateFileName(const std::string& name)
{
    stateFileName_ = std::filesystem::path(name).has_parent_path() || name.empty() ? name : "./" + name;
}

void TMultipartHttpDownloader::ReleaseParts()
{
    parts_.clear();
    failuresInARow_.clear();
}

void TMultipartHttpDownloader::Start()
{
    if (PartCount < 2)
        throw std::out_of_range("PartCount must be positive");
    paused_ = false;
    aborted_ = false;
    split_ = false;
    workEnded_ = false;
    ++run_;
    ContentLength = 0;
    ReceivedCount = 0;
    started_.start();
    ReleaseParts();

    auto probe = std::make_unique<TMyHttpCli>(multi_, 0);
    probe->URL = URL;
    probe->OnHeaderEnd = [this] { ProbeHeaders(); };
    probe->OnRequestDone = [this](int error, int status) { ProbeDone(error, status); };
    parts_.push_back(std::move(probe));
    failuresInARow_.assign(1, 0);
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
    if (aborted_ || paused_) {
        // Stopped before the parts existed: "aborted" stays, a pause saves
        // a state that says so.
        CompletionCheck();
    } else if (ContentLength > 0) {
        // The split runs from the event loop, after the probe's request has
        // fully ended.
        QMetaObject::invokeMethod(
            this, [this, run = run_] { SplitAndStart(run); }, Qt::QueuedConnection);
    } else if ((error & 0xFFFF) != 0) {
        StatusText = "Error " + std::to_string(error & 0xFFFF);
    } else {
        // A missing or expired track: the row shows it failed rather than
        // a transfer that never moves.
        StatusText = "Error " + std::to_string(status);
    }
}

void TMultipartHttpDownloader::SplitAndStart(std::uint64_t run)
{
    if (run != run_ || split_ || parts_.empty() || ContentLength <= 0 || paused_ || aborted_)
        return;
    split_ = true;
    const std::int64_t length = ContentLength / PartCount;
    std::int64_t position = 0;
    parts_.resize(1);
    for (int i = 1; i < PartCount; ++i)
        parts_.push_back(std::make_unique<TMyHttpCli>(multi_, i));
    failuresInARow_.assign(parts_.size(), 0);
    for (int i = 0; i < PartCount; ++i) {
        TMyHttpCli& part = *parts_[static_cast<std::size_t>(i)];
        part.OnHeaderEnd = nullptr;
        part.StartOffset = position;
        part.EndOffset = i + 1 < PartCount ? position + length : ContentLength;
        position += length + 1;
        part.SetRange(part.StartOffset, part.EndOffset);
        part.DataCount = 0;
        part.Done = false;
        part.URL = URL;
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

void TMultipartHttpDownloader::PartData(TMyHttpCli& part, const char* data, std::size_t size)
{
    if (size < 1 || paused_ || aborted_ || !FileStream)
        return;
    // Only a ranged answer belongs at the part's offsets: a server that
    // ignores the range sends the whole resource, which would overwrite the
    // other parts. Such a part is fetched again when its request ends.
    if (part.StatusCode() != 206)
        return;
    // Never past the part's own bytes, whatever a server sends.
    const std::int64_t n = std::min(static_cast<std::int64_t>(size), PartBytes(part) - part.DataCount);
    if (n <= 0)
        return;
    if (!FileStream->seek(part.StartOffset + part.DataCount) || FileStream->write(data, n) != n) {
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

void TMultipartHttpDownloader::PartDone(TMyHttpCli& part, int error, int status)
{
    part.Done = true;
    if (aborted_) {
        CompletionCheck();
    } else if (paused_) {
        StatusText = "paused";
        CompletionCheck();
    } else if ((error & 0xFFFF) != 0 || status != 206 || part.DataCount < PartBytes(part)) {
        RestartPart(part);
    } else {
        failuresInARow_[static_cast<std::size_t>(part.Index)] = 0;
        CompletionCheck();
    }
}

void TMultipartHttpDownloader::RestartPart(TMyHttpCli& part)
{
    part.SetRange(part.StartOffset, part.EndOffset);
    ReceivedCount -= part.DataCount;
    part.DataCount = 0;
    part.Done = false;
    // Fetched again without limit, but never in a tight loop against a dead
    // server: each failure in a row doubles the pause before the next try.
    int& failures = failuresInARow_[static_cast<std::size_t>(part.Index)];
    const int delay
        = failures == 0 ? 0 : std::min(kMaxRetryDelayMs, kFirstRetryDelayMs << std::min(failures - 1, 10));
    ++failures;
    part.GetAfter(delay);
}

// Stops every part and shows the error; the parts end as after an abort.
void TMultipartHttpDownloader::Fail(int error)
{
    aborted_ = true;
    for (const auto& part : parts_)
        part->Abort();
    StatusText = "Error " + std::to_string(error);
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
    if (alive.expired() || !paused_ || StatusText.starts_with("Error"))
        return;
    // Called from the parts' events: a state file that cannot be written
    // (a full disk, a folder made read-only) is the task's error, and the
    // old state file stays as it was.
    try {
        WriteStateFile();
    } catch (const std::exception&) {
        StatusText = "Error " + std::to_string(kWriteError);
    }
}

void TMultipartHttpDownloader::Tick()
{
    const bool allDone = AllPartsDone();
    const std::int64_t seconds = started_.isValid() ? started_.elapsed() / 1000 : 0;
    if (ReceivedCount > 0 && seconds > 0)
        CurrentSpeed = ReceivedCount / seconds;
    if (ContentLength - ReceivedCount > 0 && CurrentSpeed > 0)
        TimeLeft = static_cast<std::uint32_t>((ContentLength - ReceivedCount) / CurrentSpeed * 1000);
    if (allDone) {
        tick_.stop();
        TimeLeft = 0;
        if (!CloseFileStream()) {
            // Bytes that never reached the file: neither "done" nor a state
            // that would count them.
            StatusText = "Error " + std::to_string(kWriteError);
            return;
        }
        if (ReceivedCount == ContentLength && ContentLength > 0) {
            StatusText = "done";
            // Once a download: a pause or resume after the end finds it
            // done again, but the owner counted it already.
            if (workEnded_)
                return;
            workEnded_ = true;
            // A copy: the handler may destroy this downloader.
            if (const auto handler = OnWorkEnd)
                handler(*this);
        }
    }
}

void TMultipartHttpDownloader::CloseFile()
{
    if (!CloseFileStream())
        StatusText = "Error " + std::to_string(kWriteError);
}

// Closes and releases FileStream; whether every byte written reached the
// file (the last buffered block is written by the close).
bool TMultipartHttpDownloader::CloseFileStream()
{
    if (!FileStream)
        return true;
    auto* file = qobject_cast<QFileDevice*>(FileStream.get());
    const bool flushed = file == nullptr || file->flush();
    FileStream->close();
    const bool closed = file == nullptr || file->error() == QFileDevice::NoError;
    FileStream.reset();
    return flushed && closed;
}

void TMultipartHttpDownloader::Pause()
{
    tick_.stop();
    StatusText = "paused";
    if (stateFileName_.empty())
        throw std::runtime_error("TMultipartHttpDownloader.Pause: No file name specified");
    paused_ = true;
    for (const auto& part : parts_)
        part->Abort();
    // Parts that were not transferring report nothing; if none is left
    // running the state is complete now.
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

void TMultipartHttpDownloader::Abort()
{
    aborted_ = true;
    for (const auto& part : parts_)
        part->Abort();
    StatusText = "aborted";
}

void TMultipartHttpDownloader::Resume()
{
    if (stateFileName_.empty())
        throw std::runtime_error("TMultipartHttpDownloader.Resume: No file name specified");
    // A pause whose parts are still stopping has not saved yet; no block is
    // written after a pause, so its counts are final and can be saved now.
    if (paused_ && !AllPartsDone() && StatusText == "paused")
        WriteStateFile();
    if (!ReadStateFile()) {
        // Nothing to continue from: a download that is not transferring
        // starts afresh into the same file, which it writes from the first
        // byte; without a URL or a file it stays as it was.
        const bool transferring = !paused_ && !aborted_ && !parts_.empty() && !AllPartsDone();
        if (!transferring && !URL.empty() && FileStream)
            Start();
        return;
    }
    paused_ = false;
    aborted_ = false;
    split_ = true;
    ++run_;
    if (!started_.isValid())
        started_.start();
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
    IniFile state = IniFile::Load(stateFileName_);
    for (const std::string& section : state.Sections()) {
        if (section.size() >= 5
            && std::equal(section.begin(), section.begin() + 5, "PART_",
                [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; }))
            state.RemoveSection(section);
    }
    state.RemoveSection("GLOBAL");
    state.SetValue("GLOBAL", "Url", URL);
    // Paused before the split: nothing of the resource is in the file yet,
    // and a state without length or parts makes the resume start afresh
    // (rather than continue from an older pause's counts).
    state.SetValue("GLOBAL", "ContentLength", std::to_string(split_ ? ContentLength : 0));
    state.SetValue("GLOBAL", "PartCount", std::to_string(split_ ? parts_.size() : std::size_t(PartCount)));
    for (const auto& part : parts_) {
        if (!split_)
            break;
        const std::string section = "PART_" + std::to_string(part->Index);
        state.SetValue(section, "StartOffset", std::to_string(part->StartOffset));
        state.SetValue(section, "EndOffset", std::to_string(part->EndOffset));
        state.SetValue(section, "DataCount", std::to_string(part->DataCount));
        state.SetValue(section, "URL", part->URL);
    }
    state.Save(stateFileName_);
}

// Reads the state into new parts. Gives false, changing nothing, when the
// file is missing or its figures cannot describe a download of this
// resource: every part from 0 to PartCount - 1 present, ranges inside the
// resource, counts within their ranges.
bool TMultipartHttpDownloader::ReadStateFile()
{
    if (!std::filesystem::exists(stateFileName_))
        return false;
    const IniFile state = IniFile::Load(stateFileName_);
    const std::int64_t contentLength = NumberOr(state.Value("GLOBAL", "ContentLength"), 0);
    const std::int64_t partCount = NumberOr(state.Value("GLOBAL", "PartCount"), 1);
    if (contentLength <= 0 || partCount < 1 || partCount > kMaxParts)
        return false;

    std::vector<std::unique_ptr<TMyHttpCli>> parts(static_cast<std::size_t>(partCount));
    std::int64_t received = 0;
    for (const std::string& section : state.Sections()) {
        if (section.size() <= 5 || section.size() > 13 || !section.starts_with("PART_"))
            continue;
        std::int64_t index = -1;
        const auto [end, error] = std::from_chars(section.data() + 5, section.data() + section.size(), index);
        if (error != std::errc() || end != section.data() + section.size() || index < 0 || index >= partCount)
            continue;
        auto part = std::make_unique<TMyHttpCli>(multi_, static_cast<int>(index));
        part->StartOffset = NumberOr(state.Value(section, "StartOffset"), 0);
        part->EndOffset = NumberOr(state.Value(section, "EndOffset"), 0);
        part->DataCount = NumberOr(state.Value(section, "DataCount"), 0);
        part->URL = state.Value(section, "URL").value_or("");
        parts[static_cast<std::size_t>(index)] = std::move(part);
    }
    for (const auto& part : parts) {
        if (!part || part->StartOffset < 0 || part->StartOffset >= contentLength
            || part->EndOffset < part->StartOffset || part->URL.empty())
            return false;
        const std::int64_t bytes = std::min(part->EndOffset, contentLength - 1) - part->StartOffset + 1;
        if (part->DataCount < 0 || part->DataCount > bytes)
            return false;
        part->Done = part->DataCount >= bytes;
        received += part->DataCount;
    }

    ReleaseParts();
    parts_ = std::move(parts);
    failuresInARow_.assign(parts_.size(), 0);
    for (const auto& part : parts_)
        Wire(*part);
    URL = state.Value("GLOBAL", "Url").value_or("");
    ContentLength = contentLength;
    PartCount = static_cast<std::int32_t>(partCount);
    ReceivedCount = received;
    return true;
}

} // namespace brelisko
