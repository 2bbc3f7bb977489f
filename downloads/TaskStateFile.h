// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The state file a paused or failed download leaves beside its data file
// ("<file>.stat"): an INI file (IniFile) with a section GLOBAL (Url,
// ContentLength, PartCount and the data file's identity FileSize,
// FileModified, FileId) and one section PART_<n> a part (StartOffset,
// EndOffset, DataCount, URL). Section and key names compare without regard
// to case, as in every INI file of the program. Written whole through a
// temporary file renamed over the old one (ReplaceFile, TaskFile.h). Plain
// functions; the downloader calls them on the UI thread.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brelisko {

// One byte range of the resource and how much of it is in the data file.
struct TaskStatePart {
    std::int64_t StartOffset = 0;
    // The range's last byte; the last part's may be one past the resource.
    std::int64_t EndOffset = 0;
    std::int64_t DataCount = 0;
    std::string URL;
    bool operator==(const TaskStatePart&) const = default;
};

struct TaskState {
    std::string URL;
    // 0 for a pause before the resource was measured: such a state holds no
    // parts and is never used.
    std::int64_t ContentLength = 0;
    std::int64_t PartCount = 1;
    // The data file as it was when the state was written: "<device>:<inode>",
    // its size and its modification time in nanoseconds. None in a state of
    // an older version, which named no file.
    std::optional<std::string> FileId;
    std::int64_t FileSize = -1;
    std::int64_t FileModified = -1;
    // Part n at position n.
    std::vector<TaskStatePart> Parts;
    bool operator==(const TaskState&) const = default;
};

// A state that cannot describe a download: the file is damaged, or was
// written by someone else.
class TaskStateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most parts a state may hold; a larger count is damage.
constexpr std::int64_t kMaxTaskStateParts = 64;

// Makes `file` hold `state`. Sections of the old file other than GLOBAL and
// the parts' are kept, before the new ones. Throws TaskFileError when the
// file cannot be written, leaving the old one as it was.
void SaveTaskState(const std::filesystem::path& file, const TaskState& state);
// The text SaveTaskState writes over a file that held `old`.
std::string TaskStateText(const TaskState& state, std::string_view old = {});

// None for a missing file. Throws TaskStateError, naming what is wrong, for
// a file that cannot be read or whose state CheckTaskState refuses.
std::optional<TaskState> LoadTaskState(const std::filesystem::path& file);
TaskState ParseTaskState(std::string_view text);

// Throws TaskStateError unless the figures can describe a download: a
// length, a part count from 1 to kMaxTaskStateParts, every part from 0 to
// PartCount - 1 with a URL, the parts' ranges one after another from the
// resource's first byte to its last, and every count within its range.
void CheckTaskState(const TaskState& state);

} // namespace brelisko
