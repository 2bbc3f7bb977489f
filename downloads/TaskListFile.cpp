// SPDX-License-Identifier: GPL-3.0-or-later

#include "TaskListFile.h"

#include "TabFields.h"
#include "TaskFile.h"

#include <charconv>
#include <cstdlib>
#include <fstream>

namespace brelisko {
namespace {

// Turns the download list into text and back: a header line, then one line of tab-separated fields
// a task. Saving builds the whole text in memory before it replaces the file, and always writes
// the longest form of a line. Loading takes three lengths of line and throws at the first bad one,
// so a caller gets the full list or none of it. The place of a task is judged apart from loading,
// so that one bad place need not cost the other tasks.
constexpr std::string_view kHeader = "# Brelisko download list 1";
// The longer forms only add fields at the end, so a field keeps its index in all three.
constexpr std::size_t kFields = 6;
constexpr std::size_t kFieldsWithTrack = 8;
constexpr std::size_t kFieldsWithRoom = 9;
// No tag takes more room than this.
constexpr std::int64_t kMaxRoom = 1 << 20;

std::int64_t Count(const std::string& text, std::size_t number)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the field: "12x" stops at the "x" and is refused, as are "-1" and a
    // figure past 64 bits.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || value < 0)
        throw TaskListError("line " + std::to_string(number) + " holds no byte count: \"" + text + "\"");
    return value;
}

} // namespace

std::filesystem::path TaskListFilePath()
{
    // A variable that is set but empty counts as unset.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0')
        return std::filesystem::path(state) / "brelisko" / "downloads.list";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "state" / "brelisko"
        / "downloads.list";
}

void SaveTaskList(const std::filesystem::path& file, const std::vector<SavedTask>& tasks)
{
    std::string text(kHeader);
    text += '\n';
    for (const SavedTask& task : tasks) {
        // "failed" wins over "queued", and a task that is neither, even one still transferring, is
        // written as paused.
        text += task.failed ? "failed\t" : task.queued ? "queued\t" : "paused\t";
        text += std::to_string(task.contentLength) + '\t' + std::to_string(task.receivedCount) + '\t';
        AppendField(text, task.folder.native());
        text += '\t';
        AppendField(text, task.name);
        text += '\t';
        AppendField(text, task.url);
        // The track's performer and title, which a version before the
        // record of saved tracks did not keep.
        text += '\t';
        AppendField(text, task.performer);
        text += '\t';
        AppendField(text, task.title);
        // The room before the served bytes, which a version before the tags
        // did not keep.
        text += '\t' + std::to_string(task.roomBefore);
        text += '\n';
    }
    try {
        // Callers such as TTasks::SaveList catch only TaskListError, so the write's own error is
        // turned into one.
        ReplaceFile(file, text);
    } catch (const TaskFileError& error) {
        throw TaskListError(std::string("Cannot write the download list: ") + error.what());
    }
}

std::vector<SavedTask> LoadTaskList(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (!std::filesystem::exists(file))
            return {};
        throw TaskListError("cannot read it");
    }
    std::string line;
    if (!std::getline(in, line) || line != kHeader)
        throw TaskListError("it is not a download list of this program");
    std::vector<SavedTask> tasks;
    for (std::size_t number = 2; std::getline(in, line); ++number) {
        std::vector<std::string> fields;
        try {
            fields = SplitFields(line);
        } catch (const TabFieldsError& error) {
            throw TaskListError("line " + std::to_string(number) + " " + error.what());
        }
        // The count is tested first, so fields[0] is read only when it exists.
        if ((fields.size() != kFields && fields.size() != kFieldsWithTrack
                && fields.size() != kFieldsWithRoom)
            || (fields[0] != "paused" && fields[0] != "failed" && fields[0] != "queued"))
            throw TaskListError("line " + std::to_string(number) + " is no task");
        SavedTask task;
        task.failed = fields[0] == "failed";
        task.queued = fields[0] == "queued";
        task.contentLength = Count(fields[1], number);
        task.receivedCount = Count(fields[2], number);
        task.folder = fields[3];
        task.name = fields[4];
        task.url = fields[5];
        // A line of six fields leaves both texts empty and the room 0, the defaults of SavedTask.
        if (fields.size() >= kFieldsWithTrack) {
            task.performer = fields[6];
            task.title = fields[7];
        }
        if (fields.size() == kFieldsWithRoom) {
            task.roomBefore = Count(fields[8], number);
            if (task.roomBefore > kMaxRoom)
                throw TaskListError("line " + std::to_string(number) + " keeps more room than any tag takes");
        }
        if (task.url.empty())
            throw TaskListError("line " + std::to_string(number) + " names no URL");
        tasks.push_back(std::move(task));
    }
    return tasks;
}

void CheckTaskPlace(const SavedTask& task)
{
    const std::string& name = task.name;
    // The length 2 puts the NUL into the set; without it the literal would end there and only "/"
    // be searched for. Only the whole names "." and ".." are refused, so "..a.mp3" passes.
    if (name.empty() || name == "." || name == ".."
        || name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        throw TaskListError("a name that reaches outside its folder");
    if (!task.folder.is_absolute() || task.folder.native().find('\0') != std::string::npos)
        throw TaskListError("a folder that is not an absolute path");
}

} // namespace brelisko
