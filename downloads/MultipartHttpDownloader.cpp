#include "MultipartHttpDownloader.h"

#include "IniFile.h"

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
    ContentLength = 0;
    ReceivedCount = 0;
    started_.start();
    ReleaseParts();

    auto probe = std::make_unique<TMyHttpCli>(multi_, 0);
    probe->URL = URL;
    probe->OnHeaderEnd = [this] { ProbeHeaders(); };
    probe->OnRequestDone = [this](int error, int) { ProbeDone(error); };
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

void TMultipartHttpDownloader::ProbeDone(int error)
{
    if (ContentLength > 0) {
        // The split runs from the event loop, after the probe's request has
        // fully ended.
        QMetaObject::invokeMethod(
            this, [this] { SplitAndStart(); }, Qt::QueuedConnection);
    } else if (error != 0) {
        StatusText = "Error " + std::to_string(error & 0xFFFF);
    }
}

void TMultipartHttpDownloader::SplitAndStart()
{
    if (parts_.empty() || ContentLength <= 0 || paused_ || aborted_)
        return;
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
    if (size < 1 || paused_ || !FileStream)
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
        // The file cannot take the bytes (a full disk, say): stop every part
        // and say so in the row.
        aborted_ = true;
        for (const auto& other : parts_)
            other->Abort();
        StatusText = "Error 23";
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
    QTimer::singleShot(delay, this, [this, &part] {
        if (!paused_ && !aborted_ && !part.Done && !part.Busy())
            part.Get();
    });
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
    Tick();
    if (paused_)
        WriteStateFile();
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
        if (FileStream) {
            FileStream->close();
            FileStream.reset();
        }
        if (ReceivedCount == ContentLength && ContentLength > 0) {
            StatusText = "done";
            if (OnWorkEnd)
                OnWorkEnd(*this);
        }
    }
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
    if (!ReadStateFile())
        return; // an unusable state leaves the task as it was
    paused_ = false;
    aborted_ = false;
    if (!started_.isValid())
        started_.start();
    for (const auto& part : parts_)
        part->SetRange(part->StartOffset + part->DataCount, part->EndOffset);
    for (const auto& part : parts_) {
        if (!part->Done)
            part->Get();
    }
    tick_.start();
    CompletionCheck();
    if (StatusText != "done")
        StatusText = "played";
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
    state.SetValue("GLOBAL", "ContentLength", std::to_string(ContentLength));
    state.SetValue("GLOBAL", "PartCount", std::to_string(parts_.size()));
    for (const auto& part : parts_) {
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
