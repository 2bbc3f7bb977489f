// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The file that keeps the download list from one run of the program to the
// next: one line a task, with its folder (as the file system names it), its
// file name (Windows-1251), its URL, the figures its row shows and how it
// stood: paused, failed, or queued to start when a place is free. Written whole through a temporary file
// renamed over the old one (ReplaceFile, TaskFile.h), so a reader finds the old list or the new one, never
// half of one, even after a power cut. Plain functions; the task list calls them on the UI thread.

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace brelisko {

struct SavedTask {
    std::filesystem::path folder;
    std::string name;
    std::string url;
    std::int64_t contentLength = 0;
    std::int64_t receivedCount = 0;
    bool failed = false;
    // Waiting for a place among the transfers (a version without the queue
    // reads such a list as damaged).
    bool queued = false;
    // The track's, as its row showed them (empty in a list of an older
    // version).
    std::string performer;
    std::string title;
    // Bytes its file keeps before the served ones, room for the tag (0 in a
    // list of an older version, whose files have none).
    std::int64_t roomBefore = 0;
};

// A list file that is not one this program wrote.
class TaskListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// $XDG_STATE_HOME/brelisko/downloads.list, or
// ~/.local/state/brelisko/downloads.list.
std::filesystem::path TaskListFilePath();

// Throws TaskListError when the file cannot be written.
void SaveTaskList(const std::filesystem::path& file, const std::vector<SavedTask>& tasks);
// A missing file is an empty list. Throws TaskListError, naming what is
// wrong, for a file that cannot be read or is damaged: a line that is no
// task of this program. A task whose place is unsafe is still read, for
// CheckTaskPlace to judge on its own.
std::vector<SavedTask> LoadTaskList(const std::filesystem::path& file);

// The program never writes a task that reaches outside its folder, but a
// damaged or planted list might: throws TaskListError saying why when the
// name is not one file name of the folder (empty, ".", "..", or holding "/"
// or NUL) or the folder is not an absolute path.
void CheckTaskPlace(const SavedTask& task);

} // namespace brelisko
