#include "Tasks.h"

#include "DisplayFormat.h"
#include "TaskFile.h"
#include "Windows1251.h"

#include <stdexcept>

namespace brelisko {
namespace {

// Row images of the image list.
constexpr int kDoneImage = 7;
constexpr int kPlayedImage = 8;
constexpr int kPausedImage = 6;
constexpr int kFailedImage = 10;

enum Column { kSizeColumn = 0, kSpeedColumn = 1, kTimeLeftColumn = 3 };

// The image for a status; -1 leaves the row's image as it is. Later tests
// win, as in a chain of ifs.
int StatusImage(const std::string& status)
{
    int image = -1;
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
    std::unique_ptr<TMultipartHttpDownloader> downloader;
    std::unique_ptr<TTaskIndicator> indicator;
};

TTasks::TTasks(TTasksView& view) : view_(view)
{
}

TTasks::~TTasks() = default;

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

void TTasks::AddTask(const std::string& folder, const std::string& name, const std::string& url)
{
    std::unique_ptr<QFile> file = CreateTaskFile(folder, name);
    auto task = std::make_unique<Task>();
    task->downloader = std::make_unique<TMultipartHttpDownloader>();
    TMultipartHttpDownloader& downloader = *task->downloader;
    downloader.FileStream = std::move(file);
    downloader.URL = url;
    downloader.PartCount = 2;
    downloader.SetStateFileName(DiskPath(folder + name) + ".stat");
    downloader.OnWorkEnd = [this](TMultipartHttpDownloader& sender) { TaskDone(sender); };
    task->indicator = view_.CreateIndicator(NextTop, kIndicatorHeight);
    tasks_.push_back(std::move(task));
    ++Count;
    ++ActiveCount;
    NextTop += kRowStep;
}

void TTasks::StartAll()
{
    for (const auto& task : tasks_)
        task->downloader->Start();
    view_.SetTimerEnabled(true);
}

void TTasks::ClearTasks()
{
    // The downloaders end their transfers and close their files as they
    // go; the indicators leave the list.
    tasks_.clear();
    NextTop = kFirstTop;
    Count = 0;
    ActiveCount = 0;
}

void TTasks::PauseTask(int index)
{
    TMultipartHttpDownloader& downloader = *At(index).downloader;
    downloader.Pause();
    downloader.CloseFile();
}

void TTasks::ResumeTask(const std::string& folder, const std::string& name, int index)
{
    TMultipartHttpDownloader& downloader = *At(index).downloader;
    // A task that has stopped (its first request refused, say) may still
    // hold its file; a transferring one keeps it, and the open fails.
    if (downloader.AllPartsDone())
        downloader.CloseFile();
    std::unique_ptr<QFile> file = OpenTaskFile(folder, name);
    // Still open only when the folder has changed since: the old file.
    downloader.CloseFile();
    downloader.FileStream = std::move(file);
    downloader.SetStateFileName(DiskPath(folder + name) + ".stat");
    downloader.Resume();
}

void TTasks::AbortTask(int index)
{
    TMultipartHttpDownloader& downloader = *At(index).downloader;
    downloader.Abort();
    downloader.CloseFile();
}

const std::string& TTasks::TaskStatus(int index) const
{
    return At(index).downloader->StatusText;
}

void TTasks::UpdateProgress()
{
    // Every task's step writes the same count, and nothing else writes the
    // panel between them: once is enough.
    if (Count > 0)
        view_.SetStatusText(std::string(w1251<" Активных загрузок: ">) + std::to_string(ActiveCount));
    for (int i = 0; i < Count; ++i) {
        const Task& task = *tasks_[static_cast<std::size_t>(i)];
        const TMultipartHttpDownloader& downloader = *task.downloader;
        // The indicator takes 32-bit figures; a download stays below 2 GiB.
        task.indicator->SetMax(static_cast<std::int32_t>(downloader.ContentLength));
        task.indicator->SetPosition(static_cast<std::int32_t>(downloader.ReceivedCount));
        view_.SetSubItem(i, kSizeColumn, FormatSizePair(downloader.ContentLength, downloader.ReceivedCount));
        view_.SetSubItem(i, kSpeedColumn, FormatSpeed(downloader.CurrentSpeed));
        view_.SetSubItem(i, kTimeLeftColumn, FormatDuration(downloader.TimeLeft, true));
        if (const int image = StatusImage(downloader.StatusText); image >= 0)
            view_.SetImageIndex(i, image);
    }
    if (ActiveCount == 0) {
        view_.SetTimerEnabled(false);
        view_.SetStatusText(std::string(w1251<" Все загрузки завершены">));
    }
}

void TTasks::AlignIndicators()
{
    const int left = view_.ColumnWidth(0) + view_.ColumnWidth(1) + view_.ColumnWidth(2);
    for (const auto& task : tasks_)
        task->indicator->SetLeft(left);
}

void TTasks::TaskDone(TMultipartHttpDownloader&)
{
    --ActiveCount;
}

} // namespace brelisko
