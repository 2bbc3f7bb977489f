// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tasks.h"

#include "DisplayFormat.h"
#include "DownloadSettings.h"
#include "TaskFile.h"
#include "TaskListFile.h"
#include "TrackTags.h"
#include "Windows1251.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <set>
#include <stdexcept>

namespace brelisko {
namespace {

// The folder as the file system resolves it, so that every spelling of one
// folder (a link to it, a "/" at its end) is the same folder; as given when
// it cannot be resolved, for the claim to name it with the reason.
std::filesystem::path Resolved(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(folder.empty() ? "." : folder, error);
    return error ? folder : resolved;
}

// A name from a list as one line of stderr, whatever a damaged list holds.
std::string Printable(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, '?');
    return text;
}

// Row images of the image list.
constexpr int kNewImage = 0;
constexpr int kDoneImage = 7;
constexpr int kPlayedImage = 8;
constexpr int kPausedImage = 6;
constexpr int kFailedImage = 10;

enum Column { kSizeColumn = 0, kSpeedColumn = 1, kTimeLeftColumn = 3 };

// What the receive buffers of all parts of a batch may hold together, and
// the bounds of one.
constexpr long kReceiveBudget = 4L << 20;
constexpr long kMinBlockSize = 16L << 10;
constexpr long kMaxBlockSize = 256L << 10;

// The image for a status; -1 leaves the row's image as it is. Later tests
// win, as in a chain of ifs.
int StatusImage(const std::string& status)
{
    int image = -1;
    // Waits as a row that has not started yet.
    if (status == "queued")
        image = kNewImage;
    if (status == "done")
        image = kDoneImage;
    if (status == "played")
        image = kPlayedImage;
    if (status == "paused")
        image = kPausedImage;
    if (status == "aborted")
        image = kFailedImage;
    if (status.find("Error") != std::string::npos)
        image = kFailedImage;
    return image;
}

} // namespace

struct TTasks::Task {
    std::filesystem::path folder;
    std::string name;
    // The track's, as its row showed them.
    std::string performer;
    std::string title;
    // Bytes its file keeps before the served ones, room for the tag.
    std::int64_t roomBefore = 0;
    // Known by this while its file is being tagged, whatever becomes of
    // the list meanwhile.
    std::uint64_t id = 0;
    bool tagging = false;
    // Its file was there from an earlier download: nothing was fetched.
    bool savedBefore = false;
    // It transferred once (in this run or an earlier one): it goes on from
    // its state file rather than afresh.
    bool ranBefore = false;
    // Starts in a row that found no descriptor for its file.
    int openFailures = 0;
    std::unique_ptr<TMultipartHttpDownloader> downloader;
    std::unique_ptr<TTaskIndicator> indicator;
};

TTasks::TTasks(TTasksView& view) : view_(view), maxActive_(DownloadSettings::kDefaultMaxActive)
{
    retryQueue_.setSingleShot(true);
    QObject::connect(&retryQueue_, &QTimer::timeout, [this] { StartQueued(); });
}

TTasks::~TTasks()
{
    // Every file done is tagged and recorded before the list goes.
    tagWriter_.Finish();
}

TTasks::Task& TTasks::At(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= tasks_.size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return *tasks_[static_cast<std::size_t>(index)];
}

TMultipartHttpDownloader& TTasks::Downloader(int index) const
{
    return *At(index).downloader;
}

long TTasks::BlockSizeFor(std::size_t tasks)
{
    // The parts' receive buffers share one budget: large blocks for a few
    // downloads, smaller ones for a batch of hundreds.
    return std::clamp<long>(
        kReceiveBudget / (2 * static_cast<long>(tasks) + 1), kMinBlockSize, kMaxBlockSize);
}

TMultipartHttpDownloader& TTasks::Append(
    const std::filesystem::path& folder, const std::string& name, const QueuedTrack& track, long blockSize)
{
    auto task = std::make_unique<Task>();
    task->id = ++lastTaskId_;
    task->folder = folder;
    task->name = name;
    task->performer = track.performer;
    task->title = track.title;
    task->downloader = std::make_unique<TMultipartHttpDownloader>(nullptr, &transfers_);
    TMultipartHttpDownloader& downloader = *task->downloader;
    downloader.URL = track.url;
    downloader.PartCount = 2;
    downloader.BlockSize = blockSize;
    downloader.SetStateFileName(TaskFilePath(folder, name).string() + ".stat");
    downloader.OnWorkEnd = [this](TMultipartHttpDownloader& sender) { TaskDone(sender); };
    downloader.OnStopped = [this](TMultipartHttpDownloader&) { StartQueued(); };
    downloader.OnMeasured = [this, raw = task.get()](TMultipartHttpDownloader& sender) {
        return FoundSavedBefore(*raw, sender.ContentLength);
    };
    view_.AddRow(task->name);
    task->indicator = view_.CreateIndicator(Count, kIndicatorHeight);
    tasks_.push_back(std::move(task));
    ++Count;
    ++ActiveCount;
    NextTop += kRowStep;
    return downloader;
}

void TTasks::AppendSavedBefore(const SavedTrack& saved, const QueuedTrack& track)
{
    const std::filesystem::path file = saved.file;
    TMultipartHttpDownloader& downloader
        = Append(file.parent_path(), Utf8ToWindows1251(file.filename().native()), track, kMinBlockSize);
    tasks_.back()->savedBefore = true;
    downloader.StatusText = "done";
    downloader.ContentLength = saved.size;
    downloader.ReceivedCount = saved.size;
    // Done as it appears: the batch does not wait for it.
    --ActiveCount;
}

bool TTasks::FoundSavedBefore(Task& task, std::int64_t size)
{
    if (!skipSaved_)
        return false;
    // Only a file this task has not written to yet gives way: a download
    // begun in an earlier run keeps its bytes.
    const std::filesystem::path claimed = TaskFilePath(task.folder, task.name);
    std::error_code error;
    const std::uintmax_t written = std::filesystem::file_size(claimed, error);
    if (error || (written != 0 && written != static_cast<std::uintmax_t>(task.roomBefore)))
        return false;
    const std::optional<SavedTrack> saved = savedTracks_.FindByTrack(task.performer, task.title, size);
    if (!saved)
        return false;
    // Known by this link from now on: the next batch needs not ask.
    savedTracks_.Add(task.downloader->URL, task.performer, task.title, saved->file, saved->served);
    // The empty file claimed for it goes; the row names the one the user has.
    task.downloader->CloseFile();
    std::filesystem::remove(claimed, error);
    const std::filesystem::path file = saved->file;
    task.folder = file.parent_path();
    task.name = Utf8ToWindows1251(file.filename().native());
    task.savedBefore = true;
    view_.SetCaption(IndexOf(task), task.name);
    // Its work ends here, and the list no longer keeps it.
    --ActiveCount;
    listChanged_ = true;
    return true;
}

int TTasks::IndexOf(const Task& task) const
{
    const auto at = std::find_if(
        tasks_.begin(), tasks_.end(), [&task](const auto& each) { return each.get() == &task; });
    return static_cast<int>(at - tasks_.begin());
}

void TTasks::AddTasks(const std::filesystem::path& folder, const std::vector<QueuedTrack>& tracks)
{
    const std::filesystem::path resolved = Resolved(folder);
    // The tracks the user has already are left out before any file is
    // claimed.
    std::vector<std::optional<SavedTrack>> saved(tracks.size());
    std::vector<NamedTrack> fetched;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (skipSaved_)
            saved[i] = savedTracks_.FindByUrl(tracks[i].url);
        if (saved[i])
            continue;
        // Numbered among every row of the batch, saved before or not.
        NamedTrack track = tracks[i];
        track.number = static_cast<int>(i) + 1;
        track.count = static_cast<int>(tracks.size());
        fetched.push_back(std::move(track));
    }
    std::set<std::filesystem::path> taken;
    for (const auto& task : tasks_)
        taken.insert(TaskFilePath(task->folder, task->name));
    std::vector<ClaimedFile> files = ClaimTaskFiles(resolved, fetched, fileNames_, taken);
    const long blockSize = BlockSizeFor(tasks_.size() + files.size());
    std::size_t claimed = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (saved[i]) {
            AppendSavedBefore(*saved[i], tracks[i]);
            continue;
        }
        const ClaimedFile& file = files[claimed++];
        Append(file.folder, file.name, tracks[i], blockSize);
        tasks_.back()->roomBefore = writeTags_ ? kTagRoom : 0;
    }
    SaveList();
}

void TTasks::StartAll()
{
    // Tasks kept from an earlier batch go on as they are.
    for (const auto& task : tasks_) {
        if (task->downloader->StatusText.empty())
            task->downloader->StatusText = "queued";
    }
    StartQueued();
    view_.SetTimerEnabled(true);
}

void TTasks::SetMaxActive(int maxActive)
{
    maxActive_ = std::clamp(maxActive, DownloadSettings::kMinMaxActive, DownloadSettings::kMaxMaxActive);
    // A larger queue takes queued tasks at once; under a smaller one the
    // transfers under way finish, and none starts until fewer run.
    StartQueued();
}

void TTasks::SetSavedTracksFile(std::filesystem::path file)
{
    savedTracks_ = SavedTracks(std::move(file));
}

void TTasks::SetSkipSaved(bool skip)
{
    skipSaved_ = skip;
}

void TTasks::SetFileNames(FileNameTemplate names)
{
    fileNames_ = std::move(names);
}

void TTasks::SetWriteTags(bool writeTags)
{
    writeTags_ = writeTags;
}

bool TTasks::SavedBefore(int index) const
{
    return At(index).savedBefore;
}

void TTasks::SetMaxSpeed(int maxSpeedKiB)
{
    transfers_.SetMaxReceiveSpeed(
        std::int64_t{std::clamp(maxSpeedKiB, 0, DownloadSettings::kMaxMaxSpeedKiB)} * 1024);
}

bool TTasks::Transferring(const Task& task)
{
    // A task that was paused or failed holds its connections until its
    // parts have stopped; a queued one holds none. A running one counts
    // also between its first request and its parts, when no request of it
    // is out for a moment.
    const std::string& status = task.downloader->StatusText;
    return status == "played" || (status != "queued" && !task.downloader->AllPartsDone());
}

int TTasks::TransferringCount() const
{
    return static_cast<int>(
        std::count_if(tasks_.begin(), tasks_.end(), [](const auto& task) { return Transferring(*task); }));
}

int TTasks::QueuedCount() const
{
    return static_cast<int>(std::count_if(tasks_.begin(), tasks_.end(),
        [](const auto& task) { return task->downloader->StatusText == "queued"; }));
}

// Called from the downloaders' events as each stops: nothing may leave it.
void TTasks::StartQueued()
{
    if (suspending_ || startingQueued_ || retryQueue_.isActive())
        return;
    startingQueued_ = true;
    int transferring = TransferringCount();
    for (const auto& task : tasks_) {
        if (transferring >= maxActive_)
            break;
        if (task->downloader->StatusText != "queued")
            continue;
        if (!Launch(*task)) {
            // The next start would find no descriptor either, until some
            // have closed.
            const int failures = task->openFailures;
            retryQueue_.start(std::min<std::int64_t>(TMultipartHttpDownloader::kMaxRetryDelayMs,
                std::int64_t{TMultipartHttpDownloader::kFirstRetryDelayMs} << std::min(failures - 1, 16)));
            break;
        }
        transferring += Transferring(*task) ? 1 : 0;
    }
    startingQueued_ = false;
}

bool TTasks::Launch(Task& task)
{
    TMultipartHttpDownloader& downloader = *task.downloader;
    try {
        downloader.CloseFile();
        downloader.FileStream = OpenTaskFile(task.folder, task.name, task.roomBefore);
    } catch (const TaskFileError& error) {
        if (error.OutOfDescriptors() && ++task.openFailures < TMultipartHttpDownloader::kMaxTries)
            return false;
        // The file went, or became another's, while the task waited.
        std::cerr << "brelisko: " << error.what() << "\n";
        task.openFailures = 0;
        downloader.StatusText = "Error " + std::to_string(TMultipartHttpDownloader::kWriteError);
        return true;
    }
    task.openFailures = 0;
    if (task.ranBefore) {
        downloader.Resume();
    } else {
        task.ranBefore = true;
        downloader.Start();
    }
    return true;
}

void TTasks::ClearTasks()
{
    // Done and aborted tasks leave with their rows; their downloaders have
    // ended and closed their files. The others keep going, and every task
    // left is unfinished.
    for (int i = Count - 1; i >= 0; --i) {
        const std::string& status = tasks_[static_cast<std::size_t>(i)]->downloader->StatusText;
        if (status != "done" && status != "aborted")
            continue;
        tasks_.erase(tasks_.begin() + i);
        view_.RemoveRow(i);
    }
    Count = static_cast<std::int32_t>(tasks_.size());
    NextTop = kFirstTop + kRowStep * Count;
    ActiveCount = Count;
    SaveList();
}

void TTasks::SetListFile(std::filesystem::path file)
{
    listFile_ = std::move(file);
}

std::vector<SavedTask> TTasks::Saved() const
{
    std::vector<SavedTask> saved;
    saved.reserve(tasks_.size());
    for (const auto& task : tasks_) {
        const TMultipartHttpDownloader& downloader = *task->downloader;
        const std::string& status = downloader.StatusText;
        if (status == "done" || status == "aborted")
            continue;
        saved.push_back({task->folder, task->name, downloader.URL, downloader.ContentLength,
            downloader.ReceivedCount, status.starts_with("Error"), status == "queued", task->performer,
            task->title, task->roomBefore});
    }
    return saved;
}

void TTasks::SaveList() const
{
    if (listFile_.empty())
        return;
    try {
        SaveTaskList(listFile_, Saved());
    } catch (const TaskListError& error) {
        // The downloads go on; only the next start will not find them.
        std::cerr << "brelisko: " << error.what() << "\n";
    }
}

void TTasks::Restore(bool resume)
{
    if (listFile_.empty())
        return;
    std::error_code missing;
    if (!std::filesystem::exists(listFile_, missing)
        && std::filesystem::is_directory(listFile_.parent_path(), missing)) {
        // Its folder is there, so an earlier run kept a list that has gone
        // since; on a first start there is neither, and nothing to say.
        std::cerr << "brelisko: the download list \"" << listFile_.string()
                  << "\" is missing; starting with an empty list\n";
        return;
    }
    std::vector<SavedTask> saved;
    try {
        saved = LoadTaskList(listFile_);
    } catch (const TaskListError& error) {
        std::cerr << "brelisko: the download list \"" << listFile_.string() << "\" is damaged ("
                  << error.what() << "); starting with an empty list\n";
        return;
    }
    const long blockSize = BlockSizeFor(tasks_.size() + saved.size());
    std::set<std::filesystem::path> files;
    for (const auto& task : tasks_)
        files.insert(TaskFilePath(task->folder, task->name));
    bool changed = false;
    for (const SavedTask& task : saved) {
        try {
            CheckTaskPlace(task);
        } catch (const TaskListError& error) {
            std::cerr << "brelisko: the download list \"" << listFile_.string() << "\" names \""
                      << Printable(Windows1251ToUtf8(task.name)) << "\" in \""
                      << Printable(task.folder.string()) << "\", " << error.what()
                      << "; its download is dropped from the list\n";
            changed = true;
            continue;
        }
        const std::filesystem::path folder = Resolved(task.folder);
        const std::filesystem::path file = TaskFilePath(folder, task.name);
        std::error_code error;
        if (!std::filesystem::is_regular_file(file, error)) {
            std::cerr << "brelisko: \"" << TaskFilePath(task.folder, task.name).string()
                      << "\" is gone; its download is dropped from the list\n";
            changed = true;
            continue;
        }
        // Two lines for one file (another spelling of its folder, kept by an
        // earlier version): the file has one task.
        if (!files.insert(file).second) {
            std::cerr << "brelisko: \"" << file.string()
                      << "\" is another download's file; this download is dropped from the list\n";
            changed = true;
            continue;
        }
        changed = changed || folder != task.folder;
        QueuedTrack track;
        track.performer = task.performer;
        track.title = task.title;
        track.url = task.url;
        TMultipartHttpDownloader& downloader = Append(folder, task.name, track, blockSize);
        tasks_.back()->ranBefore = true;
        tasks_.back()->roomBefore = task.roomBefore;
        // Shown as it stopped, ready to be resumed from its state file.
        downloader.StatusText = task.queued ? "queued" : "paused";
        downloader.ContentLength = task.contentLength;
        downloader.ReceivedCount = task.receivedCount;
    }
    if (Count > 0)
        UpdateProgress();
    if (changed)
        SaveList();
    if (!resume)
        return;
    for (const auto& task : tasks_) {
        if (task->downloader->StatusText == "paused")
            task->downloader->StatusText = "queued";
    }
    StartQueued();
    view_.SetTimerEnabled(true);
}

void TTasks::Suspend(std::chrono::milliseconds limit)
{
    // The queued tasks stay queued for the next start.
    suspending_ = true;
    retryQueue_.stop();
    for (int i = 0; i < Count; ++i) {
        if (TaskStatus(i) == "played")
            PauseTask(i);
    }
    // The parts stop from the event loop, and each writes its task's state
    // once they have; a full minute of disk trouble is not waited out. The
    // events are taken by hand: an application told to end runs no new
    // event loop, and this runs as it ends.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QTimer wake; // so that the wait below never outlasts the deadline
    wake.start(10);
    while (std::chrono::steady_clock::now() < deadline
        && !std::all_of(
            tasks_.begin(), tasks_.end(), [](const auto& task) { return task->downloader->AllPartsDone(); }))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The files done are tagged and recorded before the program ends.
    tagWriter_.Finish();
    // The space a full disk refused may be free by now.
    for (const auto& task : tasks_)
        task->downloader->RetryStateFile();
    SaveList();
}

void TTasks::PauseTask(int index)
{
    TMultipartHttpDownloader& downloader = *At(index).downloader;
    if (downloader.StatusText == "queued") {
        // It never ran in this run: a pause now would write a state over
        // the one an earlier run left.
        downloader.StatusText = "paused";
        SaveList();
        return;
    }
    downloader.Pause();
    downloader.CloseFile();
}

void TTasks::ResumeTask(int index)
{
    Task& task = At(index);
    TMultipartHttpDownloader& downloader = *task.downloader;
    if (downloader.StatusText == "queued")
        return;
    // A task whose parts still stop holds its place among the transfers.
    if (!Transferring(task) && TransferringCount() >= maxActive_) {
        downloader.StatusText = "queued";
        SaveList();
        view_.SetTimerEnabled(true);
        return;
    }
    // A task that has stopped (its first request refused, say) may still
    // hold its file; a transferring one keeps it, and the open fails.
    if (downloader.AllPartsDone())
        downloader.CloseFile();
    std::unique_ptr<QFile> file;
    try {
        file = OpenTaskFile(task.folder, task.name, task.roomBefore);
    } catch (const TaskFileError& error) {
        if (!error.OutOfDescriptors())
            throw;
        // Tried again later, as any start of the queue that found none.
        downloader.StatusText = "queued";
        StartQueued();
        view_.SetTimerEnabled(true);
        return;
    }
    downloader.CloseFile();
    downloader.FileStream = std::move(file);
    task.ranBefore = true;
    downloader.Resume();
    // A batch that had ended is watched again.
    view_.SetTimerEnabled(true);
}

void TTasks::AbortTask(int index)
{
    TMultipartHttpDownloader& downloader = *At(index).downloader;
    downloader.Abort();
    downloader.CloseFile();
    SaveList();
}

const std::string& TTasks::TaskStatus(int index) const
{
    return At(index).downloader->StatusText;
}

const std::filesystem::path& TTasks::TaskFolder(int index) const
{
    return At(index).folder;
}

const std::string& TTasks::TaskName(int index) const
{
    return At(index).name;
}

bool TTasks::Stopped() const
{
    return std::all_of(tasks_.begin(), tasks_.end(), [](const auto& task) {
        const TMultipartHttpDownloader& downloader = *task->downloader;
        const std::string& status = downloader.StatusText;
        return (status == "done" || status == "aborted" || status.starts_with("Error"))
            && downloader.AllPartsDone() && !task->tagging;
    });
}

void TTasks::UpdateProgress()
{
    if (listChanged_) {
        listChanged_ = false;
        SaveList();
    }
    // Every task's step writes the same count, and nothing else writes the
    // panel between them: once is enough. While tasks wait, the count is of
    // those that transfer, beside those that wait.
    if (const int queued = QueuedCount(); queued > 0)
        view_.SetStatusText(std::string(w1251<" Активных загрузок: ">) + std::to_string(TransferringCount())
            + std::string(w1251<", в очереди: ">) + std::to_string(queued));
    else if (Count > 0)
        view_.SetStatusText(std::string(w1251<" Активных загрузок: ">) + std::to_string(ActiveCount));
    int done = 0;
    int failed = 0;
    int aborted = 0;
    view_.BeginUpdate();
    for (int i = 0; i < Count; ++i) {
        const Task& task = *tasks_[static_cast<std::size_t>(i)];
        const TMultipartHttpDownloader& downloader = *task.downloader;
        // The indicator takes 32-bit figures; a download stays below 2 GiB.
        task.indicator->SetMax(static_cast<std::int32_t>(downloader.ContentLength));
        task.indicator->SetPosition(static_cast<std::int32_t>(downloader.ReceivedCount));
        view_.SetSubItem(i, kSizeColumn, FormatSizePair(downloader.ContentLength, downloader.ReceivedCount));
        const std::string& status = downloader.StatusText;
        // A waiting task has no speed to show: its place says it waits, or
        // that nothing was fetched for it.
        const std::string state = task.savedBefore ? std::string(w1251<"уже сохранён">)
            : status == "queued"                   ? std::string(w1251<"в очереди">)
                                                   : std::string();
        view_.SetSubItem(i, kSpeedColumn, state.empty() ? FormatSpeed(downloader.CurrentSpeed) : state);
        view_.SetSubItem(i, kTimeLeftColumn, FormatDuration(downloader.TimeLeft, true));
        view_.SetRowDescription(i, state);
        if (const int image = StatusImage(status); image >= 0)
            view_.SetImageIndex(i, image);
        done += status == "done" ? 1 : 0;
        aborted += status == "aborted" ? 1 : 0;
        failed += status.starts_with("Error") ? 1 : 0;
    }
    view_.EndUpdate();
    // A batch ends when every task has stopped, however it stopped: only
    // the tasks that were saved count as done.
    if (ActiveCount == 0 || Stopped()) {
        view_.SetTimerEnabled(false);
        view_.SetStatusText(ActiveCount == 0
                ? std::string(w1251<" Все загрузки завершены">)
                : std::string(w1251<" Готово: ">) + std::to_string(done) + std::string(w1251<", с ошибкой: ">)
                    + std::to_string(failed) + std::string(w1251<", прервано: ">) + std::to_string(aborted));
    }
}

void TTasks::AlignIndicators()
{
    const int left = view_.ColumnWidth(0) + view_.ColumnWidth(1) + view_.ColumnWidth(2);
    for (const auto& task : tasks_)
        task->indicator->SetLeft(left);
}

void TTasks::TaskDone(TMultipartHttpDownloader& sender)
{
    listChanged_ = true;
    const auto found = std::find_if(tasks_.begin(), tasks_.end(),
        [&sender](const auto& each) { return each->downloader.get() == &sender; });
    if (found == tasks_.end() || sender.StatusText != "done") {
        --ActiveCount;
        return;
    }
    Task& task = **found;
    const std::filesystem::path file = TaskFilePath(task.folder, task.name);
    const auto record
        = [this, file, url = sender.URL, performer = task.performer, title = task.title,
              served = sender.ContentLength] { savedTracks_.Add(url, performer, title, file, served); };
    if (!writeTags_ && task.roomBefore == 0) {
        --ActiveCount;
        record();
        return;
    }
    // Tagged before it is recorded, so that the record describes the file
    // the user keeps, and away from this thread, so that the other
    // transfers go on meanwhile. A tag that cannot be written leaves the
    // file as served, without the room kept for it: the track is saved all
    // the same.
    task.tagging = true;
    tagWriter_.Add({file, task.performer, task.title, task.roomBefore, writeTags_},
        [this, record, id = task.id](const std::vector<std::string>& errors) {
            for (const std::string& error : errors)
                std::cerr << "brelisko: " << error << "\n";
            record();
            // A list cleared meanwhile counts its tasks afresh.
            const auto still = std::find_if(
                tasks_.begin(), tasks_.end(), [id](const auto& each) { return each->id == id; });
            if (still != tasks_.end() && (*still)->tagging) {
                (*still)->tagging = false;
                --ActiveCount;
            }
        });
}

} // namespace brelisko
