#pragma once

// TTasks: the download task list. Turns ticked tracks into tasks, each a
// segmented downloader with its own file and a progress indicator over its
// row, starts them together and refreshes their rows, indicators and the
// count of unfinished tasks once a second until every task has stopped.
//
// It draws through TTasksView, so it needs no widgets: the downloads tab
// gives it the list's rows and indicators, status panel 0 and Timer1; tests
// and benchmarks give it a view of their own. Owned by the main window for
// the whole run; owns the downloaders, their files and the indicators. UI
// thread; the downloaders' events arrive on its event loop.

#include "MultipartHttpDownloader.h"
#include "TaskFileName.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace brelisko {

// What the task list needs of a progress indicator.
class TTaskIndicator {
public:
    virtual ~TTaskIndicator() = default;
    virtual void SetMax(std::int32_t max) = 0;
    virtual void SetPosition(std::int32_t position) = 0;
    virtual void SetLeft(int left) = 0;
};

// What the task list draws on. Rows are those of the download list; texts
// are Windows-1251.
class TTasksView {
public:
    virtual ~TTasksView() = default;
    // Appends a row: the caption, "???" in the four sub-items, image 0.
    virtual void AddRow(const std::string& caption) = 0;
    virtual void ClearRows() = 0;
    // A new indicator over the "%" cell of `row`, as high as given and as
    // wide as the "%" column is now; it stays over its row wherever the
    // list scrolls.
    virtual std::unique_ptr<TTaskIndicator> CreateIndicator(int row, int height) = 0;
    virtual int ColumnWidth(int column) const = 0;
    virtual void SetSubItem(int row, int subItem, const std::string& text) = 0;
    virtual void SetImageIndex(int row, int imageIndex) = 0;
    // Status bar panel 0.
    virtual void SetStatusText(const std::string& text) = 0;
    // Timer1, which calls the refresh once a second while enabled.
    virtual void SetTimerEnabled(bool enabled) = 0;
    // Around a refresh of every row: the view may show the changes once,
    // at the end, rather than row by row.
    virtual void BeginUpdate() { }
    virtual void EndUpdate() { }
};

// A ticked track as a batch queues it.
struct QueuedTrack : NamedTrack {
    std::string url;
};

class TTasks {
public:
    explicit TTasks(TTasksView& view);
    ~TTasks();
    TTasks(const TTasks&) = delete;
    TTasks& operator=(const TTasks&) = delete;

    // Appends a task and a row for each track, in order, saved in `folder`
    // under a file name of its own (TaskFileName.h; a name another task of
    // the list has in that folder counts as used). Every name is settled
    // and every file held before any task is added; a file that existed
    // keeps its bytes until its download receives data. Throws
    // TaskFileError (TaskFile.h) and adds nothing when one file cannot be
    // had.
    void AddTasks(const std::filesystem::path& folder, const std::vector<QueuedTrack>& tracks);
    void StartAll();
    // Ends every transfer, closes every file and removes the rows; what was
    // written stays.
    void ClearTasks();
    void PauseTask(int index);
    // Reopens the task's own file and resumes it; Timer1 runs again.
    void ResumeTask(int index);
    void AbortTask(int index);
    const std::string& TaskStatus(int index) const;
    // Where the task saves: its folder (as the file system names it) and
    // its file name (Windows-1251, the row's caption).
    const std::filesystem::path& TaskFolder(int index) const;
    const std::string& TaskName(int index) const;
    void UpdateProgress();
    void AlignIndicators();
    void TaskDone(TMultipartHttpDownloader& sender);
    // Every task has stopped: done, failed or aborted, with its transfers
    // ended. True for an empty list.
    bool Stopped() const;

    std::int32_t Count = 0;
    std::int32_t NextTop = 20;
    std::int32_t ActiveCount = 0;

    TMultipartHttpDownloader& Downloader(int index) const;

    static constexpr int kFirstTop = 20;
    static constexpr int kRowStep = 17;
    static constexpr int kIndicatorHeight = 16;

private:
    struct Task;
    Task& At(int index) const;

    TTasksView& view_;
    // Runs the requests of every task's downloader.
    CurlMulti transfers_;
    std::vector<std::unique_ptr<Task>> tasks_;
};

} // namespace brelisko
