// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// TTasks: the download task list. Turns ticked tracks into tasks, each a
// segmented downloader with its own file and a progress indicator over its
// row, queues them, lets at most MaxActive of them transfer at once (the
// next in row order starts as one stops), and refreshes their rows,
// indicators and the count of unfinished tasks once a second until every
// task has stopped. A queued task holds no connection and no open file: a
// batch of a thousand tracks would otherwise run out of descriptors, and a
// storage host bans a client that opens a thousand connections.
//
// It draws through TTasksView, so it needs no widgets: the downloads tab
// gives it the list's rows and indicators, status panel 0 and Timer1; tests
// and benchmarks give it a view of their own. Owned by the main window for
// the whole run; owns the downloaders, their files and the indicators. UI
// thread; the downloaders' events arrive on its event loop.

#include "MultipartHttpDownloader.h"
#include "SavedTracks.h"
#include "TagWriter.h"
#include "TaskFileName.h"
#include "TaskListFile.h"

#include <QFile>
#include <QTimer>

#include <chrono>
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
    virtual void RemoveRow(int row) = 0;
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
    // What a screen reader says of the row beside its texts ("в очереди"
    // while it waits), empty for nothing.
    virtual void SetRowDescription(int, const std::string&) { }
    // The row's caption, the task's file name, once it names another file.
    virtual void SetCaption(int, const std::string&) { }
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

    // Appends a task and a row for each track, in order, %n% counting them
    // from 1. A track the user has already (SkipSaved; SavedTracks.h: the
    // same URL, its file there as it was saved) is not fetched: its row
    // names that file and shows it done at once, "уже сохранён". Every
    // other is saved in `folder` (or the subfolder of it the file name
    // template names) under a file name of its own (TaskFileName.h; a file
    // another task of the list has counts as used, whatever spelling of the
    // folder either was given: the tasks keep it as the file system
    // resolves it, through links, without "." or "..", or a "/" at its end).
    // Every name is settled and every file claimed before any task is
    // added; a file already in the folder is never one of them. The files
    // are opened as their tasks start. Throws TaskFileError (TaskFile.h)
    // and adds nothing when one file cannot be had.
    void AddTasks(const std::filesystem::path& folder, const std::vector<QueuedTrack>& tracks);
    // Queues every task that has not run yet, in row order, and starts as
    // many queued tasks as MaxActive lets; Timer1 runs. A queued task whose
    // file cannot be opened for want of descriptors stays queued and is
    // tried again, kMaxTries times in all, with the downloads' back-off.
    void StartAll();
    // How many tasks may transfer at once (DownloadSettings.h). A larger
    // number starts queued tasks at once; under a smaller one the running
    // tasks finish and the next starts only when fewer than it run.
    void SetMaxActive(int maxActive);
    // Where the record of saved tracks is kept (SavedTracks.h); in memory
    // only by default. Every task that ends "done" is recorded there.
    void SetSavedTracksFile(std::filesystem::path file);
    // Whether a track saved before is left out of a batch (on by default).
    // A task whose first answer gives the length of a track of the same
    // performer and title saved before (its link changed since) stops
    // there too, before any byte of it is fetched.
    void SetSkipSaved(bool skip);
    // How the files of the tracks added from now on are named and foldered
    // under the download folder (TaskFileName.h); the default template by
    // default.
    void SetFileNames(FileNameTemplate names);
    // Whether a task's file, once it ends "done", gets the row's performer
    // and title in an ID3v2.4 tag (TrackTags.h; on by default). Off, every
    // file stays as served.
    void SetWriteTags(bool writeTags);
    // The task's file was saved before and not fetched again.
    bool SavedBefore(int index) const;
    // The most KiB a second every task's requests receive together, 0 for
    // no limit (DownloadSettings.h); running transfers keep to it at once.
    void SetMaxSpeed(int maxSpeedKiB);
    // Tasks whose transfers run (a pausing one until its parts have
    // stopped), and tasks waiting in the queue.
    int TransferringCount() const;
    int QueuedCount() const;
    // Removes the done and aborted tasks with their rows; the tasks that
    // transfer, are paused or failed stay where they are, as they are.
    void ClearTasks();
    // A queued task just leaves the queue, paused.
    void PauseTask(int index);
    // Reopens the task's own file and resumes it when a place is free (or
    // the task still holds its own), otherwise queues it; Timer1 runs again.
    void ResumeTask(int index);
    void AbortTask(int index);
    const std::string& TaskStatus(int index) const;
    // Where the task saves: its folder (the canonical path the file system
    // resolved when the task was queued or restored) and its file name
    // (Windows-1251, the row's caption).
    const std::filesystem::path& TaskFolder(int index) const;
    const std::string& TaskName(int index) const;
    void UpdateProgress();
    void AlignIndicators();
    void TaskDone(TMultipartHttpDownloader& sender);
    // Every task has stopped: done, failed or aborted, with its transfers
    // ended. True for an empty list.
    bool Stopped() const;

    // Where the list is kept for the next start (TaskListFile.h); none by
    // default. Once set, the list is written whenever tasks come or go
    // (added, aborted, cleared), by Suspend, and by the refresh after tasks
    // are done: each write waits for the disk, and a batch of hundreds
    // ending task by task would otherwise wait for it hundreds of times.
    void SetListFile(std::filesystem::path file);
    // Appends the tasks the list file keeps, each paused or queued in its
    // row as it was, with the figures it had, ready for ResumeTask; with
    // `resume` every one is queued and they start, MaxActive at once.
    // Without it the queued ones wait for the queue to move: a batch
    // started, a task resumed or a transfer ending. A task whose file has gone, whose place reaches
    // outside its folder (CheckTaskPlace) or whose file another task has
    // already is dropped alone, and a damaged list gives none; each with a
    // line on stderr.
    void Restore(bool resume);
    // For the program's end: pauses every transferring task, waits at most
    // `limit` for their transfers to stop and their states to be written,
    // tries again the states that could not be written when their tasks
    // stopped, and writes the list.
    void Suspend(std::chrono::milliseconds limit);
    // Writes the list file now (the list does so itself on every change).
    void SaveList() const;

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
    static long BlockSizeFor(std::size_t tasks);
    TMultipartHttpDownloader& Append(const std::filesystem::path& folder, const std::string& name,
        const QueuedTrack& track, long blockSize);
    void AppendSavedBefore(const SavedTrack& saved, const QueuedTrack& track);
    // The task's first answer measured `size` bytes: true when that track
    // is saved already, and the task now names that file.
    bool FoundSavedBefore(Task& task, std::int64_t size);
    int IndexOf(const Task& task) const;
    std::vector<SavedTask> Saved() const;
    static bool Transferring(const Task& task);
    void StartQueued();
    // Opens the task's file and starts it; false when the process has no
    // descriptor left for it, which leaves it queued.
    bool Launch(Task& task);

    TTasksView& view_;
    // Runs the requests of every task's downloader, and holds them
    // together to the speed limit.
    CurlMulti transfers_;
    std::vector<std::unique_ptr<Task>> tasks_;
    std::filesystem::path listFile_;
    // Tasks were done since the list was last written.
    bool listChanged_ = false;
    int maxActive_ = 3;
    SavedTracks savedTracks_;
    bool skipSaved_ = true;
    FileNameTemplate fileNames_;
    bool writeTags_ = true;
    // The program ends: nothing new starts.
    bool suspending_ = false;
    bool startingQueued_ = false;
    // Tries the queue again after a start that found no descriptor free.
    QTimer retryQueue_;
    // Tags the files of tasks done; a task counts as active until its file
    // is tagged. Last: it finishes its jobs, which tell the list, first.
    std::uint64_t lastTaskId_ = 0;
    TTagWriter tagWriter_;
};

} // namespace brelisko
