// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The files of download tasks. A task's file lies in its folder, held as the
// file system names it (whatever its letters), under its name, which is
// Windows-1251 like all text of the program and UTF-8 on disk, so that a
// Cyrillic performer gives a name a file manager shows in Cyrillic. A file a
// task holds is locked for it alone: no other task and no other running copy
// of the program can open it while the task's stream is open. Streams are
// unbuffered, so a write that returns has reached the file system. The small
// files kept about tasks (the download list, the state beside a paused file)
// are replaced whole, never written in place. UI thread.

#include "TaskFileName.h"

#include <QFile>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brelisko {

// A file that cannot be had. Its text is UTF-8, not Windows-1251: it names
// the path as the file system does.
class TaskFileError : public std::runtime_error {
public:
    explicit TaskFileError(const std::string& what, int error = 0) : std::runtime_error(what), error_(error)
    {
    }
    // The errno of the failed call, 0 when none gave the reason.
    int Errno() const { return error_; }
    // No descriptor was left (EMFILE, ENFILE): the same open may work once
    // other files have closed.
    bool OutOfDescriptors() const;

private:
    int error_;
};

// Where folder + name lies on disk; an empty folder is the current directory.
std::filesystem::path TaskFilePath(const std::filesystem::path& folder, const std::string& name);

// A file claimed for a new task: created empty by the claim. It is not held
// open: a batch of a thousand tracks would need a descriptor for each while
// it waits; the task opens it with OpenTaskFile when it starts.
struct ClaimedFile {
    // The download folder, or the subfolder of it the template names.
    std::filesystem::path folder;
    std::string name; // Windows-1251
};

// Claims one file for each track, in order, at the place `names` gives it
// under `folder` (its subfolders made as needed), each under the first name
// of the numbering rule that no earlier track of the call, no file in
// `taken` (as TaskFilePath gives it) and nothing in its folder has: a file
// already there (the user's own, or another download's), a folder and a
// link of that name are passed over, so that no file the program did not
// create is ever written. The caller keeps the files it was given as taken
// from then on. When one cannot be had, throws TaskFileError naming the
// folder ("Cannot save into the folder ...") or the file ("Cannot create
// file ..."), after removing every file and folder it made: nothing on
// disk is left changed.
std::vector<ClaimedFile> ClaimTaskFiles(const std::filesystem::path& folder,
    const std::vector<NamedTrack>& tracks, const FileNameTemplate& names = FileNameTemplate(),
    const std::set<std::filesystem::path>& taken = {});

// Opens the existing folder + name for writing, as it is. Throws
// TaskFileError "Cannot open file \"<path>\". <reason>" when it cannot, the
// file being held by another task (or by this one, while it transfers)
// included. A link in the file's place is refused: a task's file is one the
// program made there.
// With `roomBefore`, the file keeps that many bytes before what the stream
// holds, room for a tag (TrackTags.h): the stream's offsets, size and
// resizes are those of the bytes after the room, and a file shorter than
// the room (one just claimed) gets TagRoom(roomBefore) first.
std::unique_ptr<QFile> OpenTaskFile(
    const std::filesystem::path& folder, const std::string& name, std::int64_t roomBefore = 0);

// Makes `path` hold `text`, so that a crash or a power cut leaves the old
// file or the new one, never a mix: the text goes into a temporary file of
// its own beside it ("<path>.XXXXXX", so two writers never share one; see
// kLongestSuffix), which is synced and renamed over `path`, and then the
// folder is synced. A missing folder is created. On any failure the
// temporary file is removed and `path` stays as it was; throws TaskFileError
// "Cannot write file \"<path>\". <reason>".
void ReplaceFile(const std::filesystem::path& path, std::string_view text);

} // namespace brelisko
