#pragma once

// TTasks: the download task list. Turns ticked tracks into tasks, each a
// segmented downloader with its own file and a progress indicator over its
// row, starts them together and refreshes their rows, indicators and the
// count of unfinished tasks once a second while any is left.
//
// It draws through TTasksView, so it needs no widgets: the downloads tab
// gives it the list's rows and indicators, status panel 0 and Timer1; tests
// and benchmarks give it a view of their own. Owned by the main window for
// the whole run; owns the downloaders, their files and the indicators. UI
// thread; the downloaders' events arrive on its event loop.

#include "MultipartHttpDownloader.h"

#include <cstdint>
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
    // A new indicator shown inside the list at this top, as high as given
    // and as wide as the "%" column is now, at the list's left edge.
    virtual std::unique_ptr<TTaskIndicator> CreateIndicator(int top, int height) = 0;
    virtual int ColumnWidth(int column) const = 0;
    virtual void SetSubItem(int row, int subItem, const std::string& text) = 0;
    virtual void SetImageIndex(int row, int imageIndex) = 0;
    // Status bar panel 0.
    virtual void SetStatusText(const std::string& text) = 0;
    // Timer1, which calls the refresh once a second while enabled.
    virtual void SetTimerEnabled(bool enabled) = 0;
};

class TTasks {
public:
    explicit TTasks(TTasksView& view);
    ~TTasks();
    TTasks(const TTasks&) = delete;
    TTasks& operator=(const TTasks&) = delete;

    // Appends a task for folder + name, fetched from url, its file created
    // anew (TaskFile.h says how it fails; nothing is added then).
    void AddTask(const std::string& folder, const std::string& name, const std::string& url);
    void StartAll();
    // Ends every transfer and closes every file; what was written stays.
    void ClearTasks();
    void PauseTask(int index);
    // Reopens folder + name for the task and resumes it.
    void ResumeTask(const std::string& folder, const std::string& name, int index);
    void AbortTask(int index);
    const std::string& TaskStatus(int index) const;
    void UpdateProgress();
    void AlignIndicators();
    void TaskDone(TMultipartHttpDownloader& sender);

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
    std::vector<std::unique_ptr<Task>> tasks_;
};

} // namespace brelisko
